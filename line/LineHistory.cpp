/*
 * Compares two states of the line's programs and records the result as the line's history, or
 * reads it back. Each tProgramSnapshot copies the server's program tables into a SQLite file under
 * its own temporary folder, which is removed again with the object. ProgramChanges reduces both
 * snapshots to one text per test and, for each test whose text differs, words the netlist
 * differences. RecordHistory stores a version's changes on the server in sequence, and ReadHistory
 * reads versions newest first with their changes, optionally only those touching one test.
 */
#include "line/LineHistory.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "generated/db/StationSql.h"
#include "line/LineCopy.h"
#include "line/LineSchema.h"
#include "program/ChannelNames.h"
#include "program/NetlistDiff.h"
#include "program/StationProgramDb.h"
#include "testdb/SqliteDatabase.h"
#include "testdb/SqliteTestDatabase.h"

namespace fs = std::filesystem;

namespace {
/// The most bytes of who pushed that are kept.
constexpr size_t PUSHED_BY_MAX = 200;

std::string SnapshotFile(const std::string& folder)
{
    return (fs::path(folder) / tSqliteTestDatabase::DATABASE_FOLDER / tSqliteTestDatabase::DATABASE_FILE).string();
}

/// Each test's own rows (its tTest row, tXTstFnc rows, its functions' tFunc and tCompile
/// rows) as one text a test, by test name: two tests with the same text have the same program.
const char* const TEST_ROWS_SQL[] = {
    "SELECT t.S_Test_U_Name, 'tTest', t.* FROM tTest t WHERE t.F_Test_U_Deleted = 0",
    "SELECT t.S_Test_U_Name, 'tXTstFnc', x.* FROM tTest t JOIN tXTstFnc x ON x.I_Test_ID = t.I_Test_ID "
    "WHERE t.F_Test_U_Deleted = 0",
    "SELECT t.S_Test_U_Name, 'tFunc', f.* FROM tTest t JOIN tXTstFnc x ON x.I_Test_ID = t.I_Test_ID "
    "JOIN tFunc f ON f.I_Function_ID = x.I_Function_ID WHERE t.F_Test_U_Deleted = 0",
    "SELECT t.S_Test_U_Name, 'tCompile', c.* FROM tTest t JOIN tXTstFnc x ON x.I_Test_ID = t.I_Test_ID "
    "JOIN tCompile c ON c.i_Function_ID = x.I_Function_ID WHERE t.F_Test_U_Deleted = 0",
};

// Each row becomes its values from the table tag on, joined by \x1f, with \x01 standing for NULL
// so that NULL and empty text differ. A test's rows are sorted and joined by \x1e, so the order
// the queries return rows in never makes two equal tests differ.
std::map<std::string, std::string> TestRows(const tProgramSnapshot& snapshot)
{
    tSqliteDatabase db(SnapshotFile(snapshot.Folder()), tSqliteDatabase::tMode::READ_ONLY);
    std::map<std::string, std::vector<std::string>> rows;
    for (const char* const sql : TEST_ROWS_SQL) {
        tSqliteStatement q = db.Prepare(sql);
        while (q.Step()) {
            std::string row;
            // Starting at column 1 skips the test name but keeps the table tag, so equal values
            // from two tables stay distinct.
            for (int c = 1; c < q.ColumnCount(); ++c)
                row += (q.IsNull(c) ? std::string("\x01") : q.Text(c)) + '\x1f';
            rows[q.Text(0)].push_back(row);
        }
    }
    std::map<std::string, std::string> tests;
    for (auto& [name, lines] : rows) {
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines)
            tests[name] += line + '\x1e';
    }
    return tests;
}

/// The part the test's first function is for, as the netlist reader takes it; "" (the
/// station's first part) when none is found.
std::string PartOfTest(const tProgramSnapshot& snapshot, const std::string& test)
{
    // Any failure opening or reading the snapshot gives "", the same as a test without functions.
    try {
        const std::unique_ptr<tSqliteDatabase> db = OpenStationDatabase(snapshot.Folder(), false);
        // The first function is the one with the lowest function-type order, then the lowest id;
        // the left join keeps a function with no type row, and SQLite sorts its NULL order first.
        tSqliteStatement q = db->Prepare("SELECT f.I_Part_ID FROM tTest t JOIN tXTstFnc x ON x.I_Test_ID = t.I_Test_ID "
                                         "JOIN tFunc f ON f.I_Function_ID = x.I_Function_ID "
                                         "LEFT JOIN tFncType ft ON ft.I_FunctionType_ID = f.I_FunctionType_ID "
                                         "WHERE t.S_Test_U_Name = ? AND t.F_Test_U_Deleted = 0 "
                                         "ORDER BY ft.I_FunctionType_U_Order, f.I_Function_ID LIMIT 1");
        q.Bind(1, test);
        return q.Step() ? PartById(*db, q.Int(0)).Name : std::string();
    } catch (const std::exception&) {
        return "";
    }
}

std::map<int, tChannelName> NamesOfTest(const tProgramSnapshot& snapshot, const std::string& test)
{
    try {
        return ChannelNamesOf(snapshot.Folder(), PartOfTest(snapshot, test));
    } catch (const std::exception&) {
        return {};  // channels read "CH n"
    }
}

/// The test's netlist, or nothing when its steps give none (no steps, no part).
std::optional<tNetlist> NetlistOf(const tProgramSnapshot& snapshot, const std::string& test)
{
    try {
        return NetlistOfProgram(snapshot.Folder(), test);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The netlist differences of a test whose rows changed, as verify words them, bounded.
std::vector<std::string> TestDifferences(const tProgramSnapshot& before, const tProgramSnapshot& after,
                                         const std::string& test)
{
    // With no netlist on one side, that side takes the other side's channel count and has no
    // connections; with none on either side, both are empty netlists of 0 channels.
    std::optional<tNetlist> older = NetlistOf(before, test), newer = NetlistOf(after, test);
    // A side without a netlist counts as one that connects nothing.
    if (!older)
        older = tNetlist{newer ? newer->Channels : 0, {}, {}, {}};
    if (!newer)
        newer = tNetlist{older->Channels, {}, {}, {}};
    const std::vector<std::string> differences = NetlistDifferences(*older, *newer, NamesOfTest(after, test));
    if (differences.empty())
        return {"steps changed, same netlist"};
    std::vector<std::string> lines;
    // For example, were HISTORY_LINES_PER_TEST 10, 12 differences give ten bounded lines plus "...
    // and 2 more differences".
    for (size_t i = 0; i < differences.size() && i < HISTORY_LINES_PER_TEST; ++i)
        lines.push_back(Bounded(differences[i]));
    if (differences.size() > HISTORY_LINES_PER_TEST)
        lines.push_back("... and " + std::to_string(differences.size() - HISTORY_LINES_PER_TEST) + " more differences");
    return lines;
}
}  // namespace

// The result never exceeds max bytes: with max 10, a 15-byte ASCII text keeps 7 bytes plus "...".
std::string Bounded(const std::string& text, size_t max)
{
    const std::string more = "...";
    if (text.size() <= max)
        return text;
    // A max below 3 leaves no room for "...", so the text is simply cut.
    if (max < more.size())
        return text.substr(0, max);
    size_t cut = max - more.size();
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the kept part ends before a whole
    // character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 character
    return text.substr(0, cut) + more;
}

std::string OsUserName()
{
    // Falls back to "uid" and the numeric effective uid when the password entry is missing or has
    // an empty name.
    const passwd* user = getpwuid(geteuid());
    if (user != nullptr && user->pw_name != nullptr && user->pw_name[0] != '\0')
        return user->pw_name;
    return "uid " + std::to_string(geteuid());
}

tProgramSnapshot::tProgramSnapshot(tPgConnection& server)
{
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder, so two snapshots
    // never share one.
    std::string pattern = (fs::temp_directory_path() / "line-history-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw tLineError("line history: cannot make a folder under " + fs::temp_directory_path().string());
    FFolder = pattern + "/";
    // A constructor that throws leaves no object, so its destructor would not run; the folder is
    // removed here instead.
    try {
        fs::create_directories(fs::path(FFolder) / tSqliteTestDatabase::DATABASE_FOLDER);
        tSqliteDatabase copy(SnapshotFile(FFolder), tSqliteDatabase::tMode::CREATE);
        // The file's writes are committed only after every table has been copied.
        tSqliteTransaction transaction(copy);
        copy.ExecuteScript(STATION_SCHEMA_SQL);
        for (const std::string& table : LineProgramTables())
            CopyLineTable(server, copy, table);
        transaction.Commit();
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(pattern, ignored);
        throw;
    }
}

tProgramSnapshot::~tProgramSnapshot()
{
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
}

std::vector<tHistoryChange> ProgramChanges(const tProgramSnapshot& before, const tProgramSnapshot& after)
{
    // Names come from both snapshots, and std::set visits them sorted, so changes come out in
    // test-name order; a test present in both with equal text adds nothing.
    const std::map<std::string, std::string> older = TestRows(before), newer = TestRows(after);
    std::set<std::string> names;
    for (const auto& [name, rows] : older)
        names.insert(name);
    for (const auto& [name, rows] : newer)
        names.insert(name);
    std::vector<tHistoryChange> changes;
    for (const std::string& name : names) {
        const auto was = older.find(name), is = newer.find(name);
        // Only the reported name is bounded; lookups and netlists use the full name.
        const std::string test = Bounded(name);
        if (was == older.end())
            changes.push_back({test, "new test"});
        else if (is == newer.end())
            changes.push_back({test, "removed test"});
        else if (was->second != is->second)
            for (const std::string& line : TestDifferences(before, after, name))
                changes.push_back({test, line});
    }
    return changes;
}

bool LineKeepsHistory(tPgConnection& server)
{
    // to_regclass gives NULL for a missing table, so this PostgreSQL boolean reads "t" only when
    // line_history_change exists.
    const tPgRows exists = server.Exec("SELECT to_regclass('line_history_change') IS NOT NULL");
    return !exists.Rows.empty() && exists.Rows[0][0] == std::optional<std::string>("t");
}

void RecordHistory(tPgConnection& server, int version, const std::string& stationDir, const std::string& pushedBy,
                   const std::vector<tHistoryChange>& changes)
{
    const std::string v = std::to_string(version);
    // The version row goes in first, then one row per change, with seq counting from 1 in the
    // changes' order, which ReadHistory sorts by; texts are bounded before they are stored.
    server.Exec("INSERT INTO line_history (version, pushed_at, station_dir, pushed_by) VALUES ($1, now(), $2, $3)",
                {v, Bounded(stationDir), Bounded(pushedBy, PUSHED_BY_MAX)});
    for (size_t i = 0; i < changes.size(); ++i)
        server.Exec("INSERT INTO line_history_change (version, seq, test, change) VALUES ($1, $2, $3, $4)",
                    {v, std::to_string(i + 1), Bounded(changes[i].Test), Bounded(changes[i].Text)});
}

std::vector<tHistoryVersion> ReadHistory(tPgConnection& server, const std::string& test, int last)
{
    if (!LineKeepsHistory(server))
        throw tLineError(server.Name() + ": no history tables (stationtool line init makes them)");
    // An empty test selects every version, and a last of 0 or below binds NULL to LIMIT, which
    // PostgreSQL takes as no limit; pushed_at comes back as whole seconds since the epoch.
    const tPgRows rows = server.Exec(
        "SELECT version, floor(extract(epoch FROM pushed_at))::bigint, station_dir, pushed_by FROM line_history "
        "WHERE $1::text = '' OR version IN (SELECT version FROM line_history_change WHERE test = $1::text) "
        "ORDER BY version DESC LIMIT $2::bigint",
        {test, last > 0 ? std::optional<std::string>(std::to_string(last)) : std::nullopt});
    std::vector<tHistoryVersion> versions;
    std::map<int, size_t> index;
    // ids collects the versions read as an array literal, such as {7,5,2}, and index maps each
    // version to its place in versions so its changes can be attached.
    std::string ids = "{";
    for (const auto& row : rows.Rows) {
        tHistoryVersion v{std::stoi(row[0].value_or("0")),
                          std::stoll(row[1].value_or("0")),
                          row[2].value_or(""),
                          row[3].value_or(""),
                          {}};
        ids += (versions.empty() ? "" : ",") + std::to_string(v.Version);
        index[v.Version] = versions.size();
        versions.push_back(std::move(v));
    }
    // Changes are fetched only for the versions read and, when a test is given, only for that
    // test; ordering by seq keeps each version's changes as recorded, and with no versions the
    // array is {} and nothing is added.
    const tPgRows changes = server.Exec("SELECT version, test, change FROM line_history_change "
                                        "WHERE version = ANY($1::integer[]) AND ($2::text = '' OR test = $2::text) "
                                        "ORDER BY version DESC, seq",
                                        {ids + "}", test});
    for (const auto& row : changes.Rows)
        versions[index.at(std::stoi(row[0].value_or("0")))].Changes.push_back(
            {row[1].value_or(""), row[2].value_or("")});
    return versions;
}
