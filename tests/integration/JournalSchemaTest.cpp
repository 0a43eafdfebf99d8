// The journal file's schema: a journal of the first version is brought up to date in place
// with its rows kept, and every query the tools make reads by an index.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <set>
#include <string>

#include "journal/JournalReader.h"
#include "journal/JournalSql.h"
#include "journal/SqliteRunJournal.h"
#include "tests/model/TestDb.h"

namespace {

// A journal as the first version wrote it: tables, their three indexes, user_version 1, and
// two runs of one part, the second with a function, a step, a measurement and a diagnosis.
const char* const FIRST_VERSION_JOURNAL = R"SQL(
CREATE TABLE runs (id INTEGER PRIMARY KEY, start TEXT NOT NULL, end TEXT, host TEXT NOT NULL,
  test TEXT NOT NULL, part TEXT NOT NULL, department TEXT NOT NULL, scan TEXT NOT NULL,
  result INTEGER, verdict TEXT, complete INTEGER NOT NULL DEFAULT 0);
CREATE TABLE functions (run INTEGER NOT NULL REFERENCES runs(id), ord INTEGER NOT NULL,
  name TEXT NOT NULL, result INTEGER NOT NULL, response TEXT NOT NULL);
CREATE TABLE steps (id INTEGER PRIMARY KEY, run INTEGER NOT NULL REFERENCES runs(id),
  function INTEGER NOT NULL, step INTEGER NOT NULL, type INTEGER NOT NULL, prompt TEXT NOT NULL,
  result INTEGER NOT NULL, duration_ms INTEGER NOT NULL, repeats INTEGER NOT NULL,
  skips INTEGER NOT NULL, keys INTEGER NOT NULL);
CREATE TABLE measurements (step INTEGER NOT NULL REFERENCES steps(id), channel INTEGER NOT NULL,
  cavity TEXT NOT NULL, circuit TEXT NOT NULL, volts REAL, lower REAL, upper REAL, value REAL,
  target REAL);
CREATE TABLE diagnoses (run INTEGER NOT NULL REFERENCES runs(id), function INTEGER NOT NULL,
  step INTEGER NOT NULL, kind TEXT NOT NULL, pin TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX steps_of_run ON steps(run);
CREATE INDEX measurements_of_step ON measurements(step);
CREATE INDEX diagnoses_of_run ON diagnoses(run);
INSERT INTO runs VALUES (1, '2026-03-01 08:00:00.000', '2026-03-01 08:01:00.000', 'bench', 'DEMO',
  '', '', 'SN1', 2, 'TEST FAILED', 1);
INSERT INTO runs VALUES (2, '2026-03-01 08:05:00.000', '2026-03-01 08:06:00.000', 'bench', 'DEMO',
  '', '', 'SN1', 4, 'TEST PASSED', 1);
INSERT INTO functions VALUES (2, 1, 'CONTINUITY', 4, 'PASS');
INSERT INTO steps VALUES (1, 2, 1, 7, 2, 'CHECK SIG-A CIRCUIT', 8, 120, 0, 0, 0);
INSERT INTO measurements VALUES (1, 8, 'A8', 'SIGA3', 1.9, 1.6, 2.2, NULL, NULL);
INSERT INTO diagnoses VALUES (1, 1, 7, 'OPEN', 'A8 SIGA3', 'OPEN A8 SIGA3');
PRAGMA user_version = 1;
)SQL";

// What the second version added: its indexes and the scan suffixes of the runs there were.
const char* const SECOND_VERSION_ADDITIONS = R"SQL(
CREATE INDEX functions_of_run ON functions(run);
CREATE INDEX runs_by_scan ON runs(scan, complete);
CREATE INDEX runs_for_yield ON runs(complete, test, start, result, scan);
CREATE INDEX functions_by_name ON functions(name, result);
CREATE INDEX steps_by_place ON steps(function, step, prompt, result);
CREATE INDEX diagnoses_by_pin ON diagnoses(pin, run);
CREATE TABLE scan_suffixes (suffix TEXT NOT NULL, run INTEGER NOT NULL REFERENCES runs(id),
  PRIMARY KEY (suffix, run)) WITHOUT ROWID;
INSERT INTO scan_suffixes VALUES ('SN1', 1), ('N1', 1), ('1', 1), ('SN1', 2), ('N1', 2), ('1', 2);
PRAGMA user_version = 2;
)SQL";

void WriteFirstVersionJournal(const std::string& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    JournalExecute(db, FIRST_VERSION_JOURNAL);
    sqlite3_close(db);
}

void WriteSecondVersionJournal(const std::string& path)
{
    WriteFirstVersionJournal(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    JournalExecute(db, SECOND_VERSION_ADDITIONS);
    sqlite3_close(db);
}

std::set<std::string> IndexNames(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::set<std::string> names;
    {
        tJournalStatement q(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
        while (q.Step())
            names.insert(q.Text(0));
    }
    sqlite3_close(db);
    return names;
}

/// The plan lines of sql that read a table whole without an index ("SCAN runs"), or make
/// an index of their own for the query.
std::vector<std::string> UnindexedReads(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> bad;
    tJournalStatement plan(db, "EXPLAIN QUERY PLAN " + sql);
    while (plan.Step()) {
        const std::string line = plan.Text(3);
        const bool wholeTable = line.rfind("SCAN ", 0) == 0 && line.find(" USING ") == std::string::npos &&
                                line.rfind("SCAN (", 0) != 0 && line != "SCAN CONSTANT ROW";
        if (wholeTable || line.find("AUTOMATIC") != std::string::npos)
            bad.push_back(line);
    }
    return bad;
}

}  // namespace

TEST(JournalSchema, AFirstVersionJournalIsUpgradedWithItsRowsKept)
{
    TempFolder folder("journal-upgrade");
    const std::string path = folder.Path() + "journal.db";
    WriteFirstVersionJournal(path);
    EXPECT_EQ(IndexNames(path).count("runs_by_scan"), 0u);
    EXPECT_EQ(tJournalReader(path).Runs(0, "N1").size(), 2u) << "the tools read a journal not yet upgraded";

    {
        tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
        ASSERT_TRUE(journal.Healthy());
        // The upgraded file takes new runs after the old ones.
        journal.BeginRun({"2026-03-02 09:00:00.000", "bench", "DEMO", "", "", "SN2", ""});
        journal.EndRun(4, "TEST PASSED", "2026-03-02 09:01:00.000");
    }

    const std::set<std::string> indexes = IndexNames(path);
    for (const char* name :
         {"steps_of_run", "measurements_of_step", "diagnoses_of_run", "functions_of_run", "runs_by_scan",
          "runs_for_yield", "functions_by_name", "steps_by_place", "diagnoses_by_pin"})
        EXPECT_EQ(indexes.count(name), 1u) << name;

    tJournalReader reader(path);
    const std::vector<tJournalRunRow> runs = reader.Runs(0, "");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].Id, 1);
    EXPECT_EQ(runs[2].Diagnosis, "OPEN A8 SIGA3");
    EXPECT_EQ(runs[0].Run.Scan, "SN2");
    // A serial is found anywhere in the scan text, case and all, on old rows and new.
    const struct {
        const char* Serial;
        size_t Runs;
    } SERIALS[] = {{"SN1", 2}, {"N2", 1}, {"SN", 3}, {"2", 1}, {"sn1", 0}, {"SN12", 0}, {"XSN1", 0}};
    for (const auto& c : SERIALS)
        EXPECT_EQ(reader.Runs(0, c.Serial).size(), c.Runs) << c.Serial;
    const tJournalRunDetail second = reader.Run(2);
    ASSERT_EQ(second.Functions.size(), 1u);
    EXPECT_EQ(second.Functions[0].Name, "CONTINUITY");
    ASSERT_EQ(second.Steps.size(), 1u);
    ASSERT_EQ(second.Steps[0].Measurements.size(), 1u);
    EXPECT_DOUBLE_EQ(second.Steps[0].Measurements[0].Volts, 1.9);
    // The first version kept no serial and no part's presence: its scan texts SN1, SN1 and SN2
    // are three parts, of which two passed (a shared scan text is no part).
    const std::vector<tJournalCount> yield = reader.YieldByTest();
    ASSERT_EQ(yield.size(), 1u);
    EXPECT_EQ(yield[0].Runs, 3);
    EXPECT_EQ(yield[0].Passed, 2);
}

TEST(JournalSchema, EveryQueryOfTheToolsReadsByAnIndex)
{
    TempFolder folder("journal-plans");
    const std::string path = folder.Path() + "journal.db";
    WriteFirstVersionJournal(path);
    {
        tSqliteRunJournal upgrade(path, nullptr);
    }

    // Every statement the reader runs, as the tools call it.
    tJournalReader reader(path);
    std::set<std::string> statements;
    sqlite3_trace_v2(
        reader.Connection(), SQLITE_TRACE_STMT,
        [](unsigned, void* seen, void* stmt, void*) {
            static_cast<std::set<std::string>*>(seen)->insert(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            return 0;
        },
        &statements);
    reader.Runs(1, "");
    reader.Runs(0, "SN");
    reader.Run(2);
    reader.YieldByTest();
    reader.YieldByDay();
    reader.FailuresByFunction();
    reader.FailuresByStep();
    reader.MostFailingPins(10);
    reader.RunTimeByDay();
    reader.TimeByFunction();
    EXPECT_GE(statements.size(), 12u);

    for (const std::string& sql : statements) {
        if (sql.rfind("PRAGMA", 0) != 0) {
            EXPECT_EQ(UnindexedReads(reader.Connection(), sql), std::vector<std::string>{}) << sql;
        }
    }
}

TEST(JournalSchema, ASecondVersionJournalTakesSerialsWithItsRunsKeptAndTheYieldCountsSerials)
{
    TempFolder folder("journal-serial");
    const std::string path = folder.Path() + "journal.db";
    WriteSecondVersionJournal(path);
    EXPECT_EQ(tJournalReader(path).Runs(0, "SN1")[0].Run.Serial, "") << "the tools read it before the upgrade";

    {
        tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
        ASSERT_TRUE(journal.Healthy());
        // Three parts under one selecting scan: P1 fails, then passes; P2 passes.
        const struct {
            const char* Serial;
            int Result;
        } RUNS[] = {{"P1", 2}, {"P1", 4}, {"P2", 4}};
        for (const auto& r : RUNS) {
            journal.BeginRun({"2026-03-02 09:00:00.000", "bench", "DEMO", "HARNESS", "LINE", "T1", r.Serial});
            journal.EndRun(r.Result, r.Result == 4 ? "TEST PASSED" : "TEST FAILED", "2026-03-02 09:01:00.000");
        }
    }
    EXPECT_EQ(IndexNames(path).count("runs_by_serial"), 1u);

    tJournalReader reader(path);
    const std::vector<tJournalRunRow> runs = reader.Runs(0, "");
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[4].Id, 1);
    EXPECT_EQ(runs[4].Diagnosis, "OPEN A8 SIGA3");
    EXPECT_EQ(runs[3].Run.Scan, "SN1");
    EXPECT_EQ(runs[0].Run.Serial, "P2");
    EXPECT_EQ(runs[0].Run.Part, "HARNESS");
    EXPECT_EQ(runs[0].Run.Department, "LINE");
    EXPECT_EQ(reader.Runs(0, "P1").size(), 2u);
    EXPECT_EQ(reader.Runs(0, "SN1").size(), 2u) << "a text within the scan still finds the old runs";
    EXPECT_EQ(reader.Run(2).Functions.size(), 1u);
    // The old runs (scans SN1, SN1, SN2) are three parts, two passed; P1 failed first and
    // passed at its second try, P2 passed: four parts, two first passes, though the serials'
    // runs share one scan text.
    const std::vector<tJournalCount> yield = reader.YieldByTest();
    ASSERT_EQ(yield.size(), 1u);
    EXPECT_EQ(yield[0].Runs, 4);
    EXPECT_EQ(yield[0].Passed, 2);
    const std::vector<tJournalCount> byDay = reader.YieldByDay();
    ASSERT_EQ(byDay.size(), 2u);
    EXPECT_EQ(byDay[1].Runs, 2);
    EXPECT_EQ(byDay[1].Passed, 1);
}

TEST(JournalSchema, TheTimeByFunctionAddsEachCompleteRunsStepsUnderItsFunctionNames)
{
    TempFolder folder("journal-times");
    const std::string path = folder.Path() + "journal.db";
    {
        tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
        const auto step = [&](int function, int64_t ms) {
            tJournalStep s;
            s.Function = function;
            s.DurationMs = ms;
            journal.AddStep(s);
        };
        const auto run = [&](const std::vector<std::string>& names) {
            journal.BeginRun({"2026-03-02 09:00:00.000", "bench", "DEMO", "HARNESS", "LINE", "T1", ""});
            for (size_t i = 0; i < names.size(); ++i)
                journal.AddFunction({static_cast<int>(i + 1), names[i], 4, ""});
        };
        const auto end = [&] { journal.EndRun(4, "TEST PASSED", "2026-03-02 09:01:00.000"); };
        run({"CONT", "RES"});
        step(1, 100);
        step(1, 50);
        step(2, 30);
        end();
        // One name on two functions of a run: its time is both, the run is counted once.
        run({"CONT", "CONT"});
        step(1, 10);
        step(2, 20);
        end();
        // A function without a step has no time; a step without a function has no name.
        run({"IDLE"});
        step(3, 500);
        end();
        // An incomplete run counts for nothing.
        run({"CONT"});
        step(1, 1000);
    }
    const std::vector<tJournalTime> times = tJournalReader(path).TimeByFunction();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].Name, "CONT");
    EXPECT_EQ(times[0].Runs, 2);
    EXPECT_DOUBLE_EQ(times[0].TotalMs, 180);
    EXPECT_EQ(times[1].Name, "RES");
    EXPECT_EQ(times[1].Runs, 1);
    EXPECT_DOUBLE_EQ(times[1].TotalMs, 30);
}
