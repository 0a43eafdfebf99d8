// A station of 2,000 tests brought across from Paradox tables: stationtool import-paradox (with
// the check of every test it makes), stationtool check-test alone, and a bare baseline of the
// same work (pxlib reads every record of the same tables, then a bare SQLite insert of the same
// rows in one transaction). Prints the times, whether the import stays under 10 s and check-test
// under 5 s, and the import over the baseline. Run by hand: build/bench/bench_import [TESTS [KEEP_DIR]];
// with KEEP_DIR the Paradox tables are also left there, for profiling the tool by hand.
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRows.h"
#include "import/ParadoxLib.h"
#include "tests/import/ParadoxWriter.h"
#include "tests/model/TestDb.h"

namespace fs = std::filesystem;

namespace {

constexpr int CHANNELS = 48;
constexpr int FUNCTIONS_PER_TEST = 7;
constexpr int STEPS_PER_FUNCTION = 16;
constexpr int TESTS_PER_PART = 8;
constexpr double IMPORT_LIMIT_S = 10;
constexpr double CHECK_LIMIT_S = 5;

/// The station: one connector, a part per few tests with a circuit per channel, and tests of
/// their own functions and steps.
void BuildStation(TestDb& db, int tests)
{
    // The whole station is built as one SQL script that opens with BEGIN and is run by a single
    // db.sql call with COMMIT appended, so every row goes in as one transaction.
    db.options({{"I_TestOptions_U_Duration", 20}}).connector(1, CHANNELS).column(1, "LINE");
    std::string script = "BEGIN;\n";
    for (int c = 1; c <= CHANNELS; ++c)
        script += "INSERT INTO tCavity VALUES (1," + std::to_string(c) + ",'CAV" + std::to_string(c) + "');\n";
    for (int t = 1; t <= FUNCTIONS_PER_TEST; ++t)
        script += "INSERT INTO tFncType VALUES (" + std::to_string(t) + "," + std::to_string(t) + ",'TYPE " +
                  std::to_string(t) + "');\n";
    // The part count rounds up, so a last part with fewer tests still gets its circuits: 2000
    // tests give 250 parts, and 2001 tests give 251.
    for (int p = 1; p <= (tests + TESTS_PER_PART - 1) / TESTS_PER_PART; ++p) {
        const std::string part = std::to_string(p);
        script += "INSERT INTO tPart VALUES (" + part + ",1,'HARNESS " + part + "');\n";
        for (int c = 1; c <= CHANNELS; ++c)
            script += "INSERT INTO tCircuit VALUES (" + part + "," + std::to_string(c) + ",'W" + part + "-" +
                      std::to_string(c) + "','');\n";
    }
    // The function id runs on across all tests, so ids are unique in the station: test 1 takes ids
    // 1 to 7, and test 2 starts at 8.
    int function = 0;
    for (int t = 1; t <= tests; ++t) {
        const std::string test = std::to_string(t);
        // Eight consecutive tests share a part: tests 1 to 8 map to part 1, and test 9 maps to
        // part 2.
        const std::string part = std::to_string((t - 1) / TESTS_PER_PART + 1);
        script += "INSERT INTO tTest VALUES (" + test + ",'HARNESS TEST " + test + "',1,0);\n";
        for (int f = 1; f <= FUNCTIONS_PER_TEST; ++f) {
            const std::string id = std::to_string(++function);
            script += "INSERT INTO tFunc VALUES (" + id + "," + std::to_string(f) + "," + part + ");\n";
            script += "INSERT INTO tXTstFnc VALUES (" + test + "," + id + ");\n";
            for (int s = 1; s <= STEPS_PER_FUNCTION; ++s)
                script += "INSERT INTO tCompile VALUES " + BenchStepValues(function, s, STEPS_PER_FUNCTION) + ";\n";
        }
    }
    db.sql(script + "COMMIT;\n");
}

// Uses the steady clock, so the figure is wall time in fractional seconds and is not moved by
// clock changes.
double SecondsOf(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the last non-empty line, which is an empty string when the file is missing or blank; it
// shows the tool's closing message next to its time.
std::string LastLine(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::string last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

/// stationtool with the arguments, its output into `output`; the wall time in seconds.
double TimedTool(const std::string& arguments, const std::string& output, int& exitCode)
{
    // The command goes through the shell, which sends stdout and stderr together into the output
    // file, so the measured time includes starting the shell.
    const std::string command = std::string(STATIONTOOL) + " " + arguments + " >" + output + " 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = SecondsOf(start);
    // A tool that did not exit normally, for example one killed by a signal, is reported with exit
    // code -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return seconds;
}

/// One table as pxlib reads it: its field types and every record's values.
struct tReadTable {
    // Named after the .DB file stem; BareInsert uses this as the SQLite table name.
    std::string Name;
    std::vector<int> Types;
    // Each record holds one pxval_t pointer per field, in the order of Types. The values stay
    // owned by pxlib and must be released through FreeRead.
    std::vector<std::vector<pxval_t*>> Records;
};

/// Every .DB file of the folder read through pxlib's record retrieval (memos from the .MB).
std::vector<tReadTable> BareRead(const std::string& folder, std::vector<pxdoc_t*>& docs)
{
    std::vector<tReadTable> tables;
    // Each .DB file pushes its doc and then its table, so tables[t] and docs[t] stay paired.
    // FreeRead depends on that pairing to free each value with the doc that made it.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".DB")
            continue;
        pxdoc_t* doc = PX_new();
        docs.push_back(doc);
        if (PX_open_file(doc, entry.path().c_str()) < 0)
            throw std::runtime_error("pxlib cannot open " + entry.path().string());
        // Text is converted to UTF-8 so that BareInsert can bind it directly as SQLite text.
        PX_set_parameter(doc, "targetencoding", "UTF-8");
        const fs::path memo = fs::path(entry.path()).replace_extension(".MB");
        if (fs::exists(memo))
            PX_set_blob_file(doc, memo.c_str());
        tReadTable table{entry.path().stem().string(), {}, {}};
        for (int k = 0; k < PX_get_num_fields(doc); ++k)
            table.Types.push_back(PX_get_field(doc, k)->px_ftype);
        for (int r = 0; r < PX_get_num_records(doc); ++r) {
            pxval_t** values = PX_retrieve_record(doc, r);
            // Copies the field pointers out of pxlib's array before that array is freed; the
            // values themselves are kept.
            table.Records.emplace_back(values, values + table.Types.size());
            doc->free(doc, values);
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

// Frees the string buffers of alpha and memo values before the value itself, then closes and
// deletes every doc. It must run only after BareInsert, because that function binds these buffers
// without copying them.
void FreeRead(std::vector<tReadTable>& tables, std::vector<pxdoc_t*>& docs)
{
    for (size_t t = 0; t < tables.size(); ++t)
        for (std::vector<pxval_t*>& record : tables[t].Records)
            for (pxval_t* value : record) {
                if (value && !value->isnull && (value->type == pxfAlpha || value->type == pxfMemoBLOb))
                    docs[t]->free(docs[t], value->value.str.val);
                docs[t]->free(docs[t], value);
            }
    for (pxdoc_t* doc : docs) {
        PX_close(doc);
        PX_delete(doc);
    }
}

void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    // The error text is copied before sqlite3_free releases it, and the message keeps only the
    // first 60 characters of the SQL.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "";
        sqlite3_free(error);
        throw std::runtime_error(sql.substr(0, 60) + ": " + message);
    }
}

/// The rows read, inserted with one prepared statement per table in one transaction into a new
/// file with the station's schema (taken from `schemaFrom`), synced once at the commit.
void BareInsert(const std::vector<tReadTable>& tables, const std::string& schemaFrom, const std::string& file)
{
    std::string schema;
    {
        sqlite3* source = nullptr;
        sqlite3_open_v2(schemaFrom.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* rows = nullptr;
        // The filter on non-null sql skips entries that have no creating statement.
        sqlite3_prepare_v2(source, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL", -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW)
            schema += reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)) + std::string(";\n");
        sqlite3_finalize(rows);
        sqlite3_close(source);
    }
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // Opening the transaction before the schema puts the table creation and every insert under the
    // one commit.
    Exec(db, "BEGIN");
    Exec(db, schema);
    for (const tReadTable& table : tables) {
        std::string marks;
        // Builds one placeholder per field, for example "?,?,?" for three fields. The insert
        // therefore relies on the Paradox field order matching the SQLite column order.
        for (size_t k = 0; k < table.Types.size(); ++k)
            marks += k == 0 ? "?" : ",?";
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db, ("INSERT INTO " + table.Name + " VALUES (" + marks + ")").c_str(), -1, &insert,
                               nullptr) != SQLITE_OK)
            throw std::runtime_error(table.Name + ": " + sqlite3_errmsg(db));
        for (const std::vector<pxval_t*>& record : table.Records) {
            for (size_t k = 0; k < record.size(); ++k) {
                const pxval_t* v = record[k];
                const int i = static_cast<int>(k + 1);
                if (!v || v->isnull)
                    sqlite3_bind_null(insert, i);
                else if (v->type == pxfAlpha || v->type == pxfMemoBLOb)
                    sqlite3_bind_text(insert, i, v->value.str.val, v->value.str.len, SQLITE_STATIC);
                else if (v->type == pxfNumber)
                    sqlite3_bind_double(insert, i, v->value.dval);
                else
                    sqlite3_bind_int64(insert, i, v->value.lval);
            }
            sqlite3_step(insert);
            // Every column is bound again for each record, so values left over from the previous
            // row after reset never carry into the next one.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering makes each result line appear as soon as it is printed, even when stdout is
    // piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A non-numeric or negative count yields zero or less and ends with the usage message and exit
    // code 2.
    const int tests = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (tests <= 0) {
        std::fprintf(stderr, "usage: bench_import [TESTS [KEEP_DIR]]\n");
        return 2;
    }
    try {
        TempFolder original("bench-import-sqlite");
        TempFolder paradox("bench-import-paradox");
        TempFolder station("bench-import-station");
        TempFolder scratch("bench-import-bare");
        TestDb db(original.Path());
        BuildStation(db, tests);
        // The tables written to the paradox folder are the import's input. When KEEP_DIR is given,
        // a second copy is written there.
        CopyToParadox(db.file(), paradox.Path());
        if (argc > 2)
            CopyToParadox(db.file(), argv[2]);
        std::printf("%d tests of %d functions of %d steps: %d compiled steps\n", tests, FUNCTIONS_PER_TEST,
                    STEPS_PER_FUNCTION, tests * FUNCTIONS_PER_TEST * STEPS_PER_FUNCTION);

        int importExit = 0;
        const std::string importOutput = scratch.Path() + "import.txt";
        // The import runs first, because check-test then works on the station folder that the
        // import filled.
        const double import =
            TimedTool("import-paradox " + paradox.Path() + " " + station.Path(), importOutput, importExit);
        std::printf("import-paradox (with its check): %7.2f s  exit %d, %s\n", import, importExit,
                    LastLine(importOutput).c_str());
        int checkExit = 0;
        const std::string checkOutput = scratch.Path() + "check.txt";
        const double check = TimedTool("check-test " + station.Path(), checkOutput, checkExit);
        std::printf("check-test alone:                %7.2f s  exit %d, %s\n", check, checkExit,
                    LastLine(checkOutput).c_str());

        std::vector<pxdoc_t*> docs;
        // The baseline is timed in two parts, and FreeRead is kept outside both measurements.
        auto start = std::chrono::steady_clock::now();
        std::vector<tReadTable> read = BareRead(paradox.Path(), docs);
        const double bareRead = SecondsOf(start);
        start = std::chrono::steady_clock::now();
        // The bare copy takes its schema from the SQLite station built at the start, so both
        // copies have the same tables.
        BareInsert(read, db.file(), scratch.Path() + "bare.db");
        const double bareInsert = SecondsOf(start);
        FreeRead(read, docs);
        std::printf("bare pxlib read:                 %7.2f s\n", bareRead);
        std::printf("bare SQLite insert:              %7.2f s\n", bareInsert);
        std::printf("import under %.0f s: %s; check-test under %.0f s: %s\n", IMPORT_LIMIT_S,
                    import < IMPORT_LIMIT_S ? "yes" : "no", CHECK_LIMIT_S, check < CHECK_LIMIT_S ? "yes" : "no");
        // For example, an import of 6 s against a 1 s read plus a 1 s insert gives 3.00, which is
        // not below the target.
        std::printf("headline ratio import / (bare read + bare insert): %.2f (target below 3)\n",
                    import / (bareRead + bareInsert));
        // Only the tools' exit codes decide the result; missing the time limits is printed but
        // does not fail the run.
        return importExit == 0 && checkExit == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
}
