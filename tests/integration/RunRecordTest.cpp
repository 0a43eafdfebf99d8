// The run record: the journal's tables are those its one definition gives, times are instants
// with their offset, and each run's outcome and first-run flag are decided when it ends.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "journal/JournalReader.h"
#include "journal/JournalSql.h"
#include "journal/RunRecord.h"
#include "journal/SqliteRunJournal.h"
#include "tests/model/TestDb.h"

namespace {

/// Central European time with its summer time, spelled out so that no zone files are needed.
const char* const CET = "CET-1CEST,M3.5.0,M10.5.0/3";

/// Sets the process's time zone for one test and puts the old one back.
class tZone {
public:
    explicit tZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        FHad = old != nullptr;
        FOld = FHad ? old : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~tZone()
    {
        if (FHad)
            setenv("TZ", FOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    tZone(const tZone&) = delete;
    tZone& operator=(const tZone&) = delete;

private:
    bool FHad = false;
    std::string FOld;
};

/// The tables of a journal of the first schema version, without rows.
const char* const FIRST_VERSION_TABLES =
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, start TEXT NOT NULL, end TEXT, host TEXT "
    "NOT NULL, test TEXT NOT NULL, part TEXT NOT NULL, department TEXT NOT NULL, scan "
    "TEXT NOT NULL, result INTEGER, verdict TEXT, complete INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE functions (run INTEGER NOT NULL, ord INTEGER NOT NULL, name TEXT NOT "
    "NULL, result INTEGER NOT NULL, response TEXT NOT NULL);"
    "CREATE TABLE steps (id INTEGER PRIMARY KEY, run INTEGER NOT NULL, function INTEGER "
    "NOT NULL, step INTEGER NOT NULL, type INTEGER NOT NULL, prompt TEXT NOT NULL, result "
    "INTEGER NOT NULL, duration_ms INTEGER NOT NULL, repeats INTEGER NOT NULL, skips "
    "INTEGER NOT NULL, keys INTEGER NOT NULL);"
    "CREATE TABLE measurements (step INTEGER NOT NULL, channel INTEGER NOT NULL, cavity "
    "TEXT NOT NULL, circuit TEXT NOT NULL, volts REAL, lower REAL, upper REAL, value "
    "REAL, target REAL);"
    "CREATE TABLE diagnoses (run INTEGER NOT NULL, function INTEGER NOT NULL, step "
    "INTEGER NOT NULL, kind TEXT NOT NULL, pin TEXT NOT NULL, text TEXT NOT NULL);";

/// A UTC time as the station's clock gives it: days since 1899-12-30.
double UtcDays(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return 25569.0 + static_cast<double>(timegm(&t)) / 86400.0;
}

/// A table's columns as the file has them, in order.
std::vector<std::string> ColumnsOf(sqlite3* db, const std::string& table)
{
    std::vector<std::string> columns;
    tJournalStatement q(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    for (q.Bind(1, table); q.Step();)
        columns.push_back(q.Text(0));
    return columns;
}

/// The columns the definition puts in a journal table: the first schema's, then each later
/// version's in turn, as the upgrades add them.
std::vector<std::string> DefinedColumns(const tRecordTable& table)
{
    std::vector<std::string> columns;
    for (int version = 1; version <= JOURNAL_SCHEMA_VERSION; ++version)
        for (const tRecordColumn& c : table.Columns)
            if (c.Since == version && c.Role != tLineRole::LINE_ONLY && c.Role != tLineRole::INSTANT)
                columns.emplace_back(c.Name);
    return columns;
}

struct tSqlite {
    explicit tSqlite(const std::string& path) { sqlite3_open(path.c_str(), &Db); }
    ~tSqlite() { sqlite3_close(Db); }
    tSqlite(const tSqlite&) = delete;
    tSqlite& operator=(const tSqlite&) = delete;
    sqlite3* Db = nullptr;
};

void ExpectTablesAsDefined(const std::string& path)
{
    tSqlite file(path);
    for (const tRecordTable& table : RunRecordTables())
        EXPECT_EQ(ColumnsOf(file.Db, table.Name), DefinedColumns(table)) << path << " " << table.Name;
}

tJournalRun RunOf(const std::string& start, const std::string& scan, const std::string& serial)
{
    tJournalRun run;
    run.Start = start;
    run.Host = "bench";
    run.Test = "DEMO";
    run.Scan = scan;
    run.Serial = serial;
    run.Station = "ST1";
    run.Program = "sha256:0123456789abcdef";
    run.Operator = "none";
    run.Software = "1.0";
    return run;
}

}  // namespace

TEST(RunRecord, NewAndUpgradedJournalsHaveTheDefinedColumnsInOneOrder)
{
    TempFolder folder("run-record-columns");
    const std::string fresh = folder.Path() + "new.db";
    const std::string old = folder.Path() + "old.db";
    {
        tSqlite file(old);
        JournalExecute(file.Db, std::string(FIRST_VERSION_TABLES) + "PRAGMA user_version = 1;");
    }
    for (const std::string& path : {fresh, old}) {
        tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
        ASSERT_TRUE(journal.Healthy());
    }
    ExpectTablesAsDefined(fresh);
    ExpectTablesAsDefined(old);
}

TEST(RunRecord, TimesAreLocalWithTheirOffsetAcrossTheClockChanges)
{
    const tZone zone(CET);
    const struct {
        double Utc;
        const char* Text;
    } TIMES[] = {
        {UtcDays(2026, 1, 15, 12, 0), "2026-01-15T13:00:00.000+01:00"},
        {UtcDays(2026, 7, 15, 12, 0), "2026-07-15T14:00:00.000+02:00"},
        // The autumn change: 02:30 local comes twice, an hour apart.
        {UtcDays(2026, 10, 25, 0, 30), "2026-10-25T02:30:00.000+02:00"},
        {UtcDays(2026, 10, 25, 1, 30), "2026-10-25T02:30:00.000+01:00"},
        // Late evening local is the next UTC day's start: the text keeps the local day.
        {UtcDays(2026, 12, 31, 23, 30), "2027-01-01T00:30:00.000+01:00"},
    };
    for (const auto& t : TIMES)
        EXPECT_EQ(JournalTime(t.Utc), t.Text);
    // SQLite reads the offset: the two 02:30s are an hour apart in the right order.
    tSqlite db(":memory:");
    tJournalStatement q(db.Db, "SELECT round((julianday(?2) - julianday(?1)) * 24, 3)");
    q.Bind(1, std::string(TIMES[2].Text)).Bind(2, std::string(TIMES[3].Text));
    ASSERT_TRUE(q.Step());
    EXPECT_DOUBLE_EQ(q.Real(0), 1.0);
    const tZone west("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(JournalTime(UtcDays(2026, 1, 15, 12, 0)), "2026-01-15T07:00:00.000-05:00");
}

TEST(RunRecord, AnOlderJournalsRunsBecomeInstantsWithOutcomesAndFirstRuns)
{
    const tZone zone(CET);
    TempFolder folder("run-record-upgrade");
    const std::string path = folder.Path() + "journal.db";
    {
        tSqlite file(path);
        JournalExecute(file.Db,
                       std::string(FIRST_VERSION_TABLES) +
                           "INSERT INTO runs VALUES (1, '2026-03-01 08:00:00.000', '2026-03-01 08:01:00.000', "
                           "'bench', 'DEMO', '', '', 'SN1', 2, 'TEST FAILED', 1);"
                           "INSERT INTO runs VALUES (2, '2026-07-01 08:05:00.000', '2026-07-01 08:06:00.000', "
                           "'bench', 'DEMO', '', '', 'SN1', 4, 'TEST PASSED', 1);"
                           "INSERT INTO runs VALUES (3, '2026-07-01 09:00:00.000', '2026-07-01 09:00:05.000', "
                           "'bench', 'DEMO', '', '', 'SN2', 6, 'TEST ABORTED', 1);"
                           "INSERT INTO runs VALUES (4, '2026-07-01 09:01:00.000', NULL, "
                           "'bench', 'DEMO', '', '', 'SN2', NULL, NULL, 0);"
                           "INSERT INTO runs VALUES (5, '2026-07-01 09:02:00.000', '2026-07-01 09:03:00.000', "
                           "'bench', 'DEMO', '', '', 'SN2', 4, 'TEST PASSED', 1);"
                           // A short named its two pins as two rows, and was found twice.
                           "INSERT INTO diagnoses VALUES (1, 1, 3, 'SHORT', 'A1 W01', 'SHORT A1 W01 - A11 W11'),"
                           "(1, 1, 3, 'SHORT', 'A11 W11', 'SHORT A1 W01 - A11 W11'),"
                           "(1, 1, 3, 'OPEN', 'A8 SIGA3', 'OPEN A8 SIGA3'),"
                           "(1, 1, 3, 'SHORT', 'A1 W01', 'SHORT A1 W01 - A11 W11'),"
                           "(1, 1, 3, 'SHORT', 'A11 W11', 'SHORT A1 W01 - A11 W11');"
                           "PRAGMA user_version = 1;");
    }
    {
        tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
    }
    {
        tJournalReader reader(path);
        const tJournalRunDetail failed = reader.Run(1);
        ASSERT_EQ(failed.Diagnoses.size(), 3u);
        EXPECT_EQ(failed.Diagnoses[0].Pins, (std::vector<std::string>{"A1 W01", "A11 W11"}));
        EXPECT_EQ(failed.Diagnoses[1].Pins, (std::vector<std::string>{"A8 SIGA3"}));
        EXPECT_EQ(failed.Diagnoses[2].Pins, (std::vector<std::string>{"A1 W01", "A11 W11"}));
        const std::vector<tJournalCount> pins = reader.MostFailingPins(0);
        ASSERT_EQ(pins.size(), 3u);
        EXPECT_EQ(pins[0].Failures, 2);
        EXPECT_EQ(pins[0].Runs, 1);
    }
    tSqlite file(path);
    tJournalStatement q(file.Db, "SELECT start, \"end\", outcome, first_run, first_pass FROM runs ORDER BY id");
    // The first version kept no serial and no part's presence: each judged run was a part's first.
    const struct {
        const char* Start;
        const char* End;
        const char* Outcome;
        int FirstRun;
        int FirstPass;
    } RUNS[] = {
        {"2026-03-01T08:00:00.000+01:00", "2026-03-01T08:01:00.000+01:00", "failed", 1, 0},
        {"2026-07-01T08:05:00.000+02:00", "2026-07-01T08:06:00.000+02:00", "passed", 1, 1},
        {"2026-07-01T09:00:00.000+02:00", "2026-07-01T09:00:05.000+02:00", "aborted", 0, 0},
        {"2026-07-01T09:01:00.000+02:00", "", "incomplete", 0, 0},
        {"2026-07-01T09:02:00.000+02:00", "2026-07-01T09:03:00.000+02:00", "passed", 1, 1},
    };
    for (const auto& r : RUNS) {
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Text(0), r.Start);
        EXPECT_EQ(q.Text(1), r.End);
        EXPECT_EQ(q.Text(2), r.Outcome) << r.Start;
        EXPECT_EQ(q.Int(3), r.FirstRun) << r.Start;
        EXPECT_EQ(q.Int(4), r.FirstPass) << r.Start;
    }
}

TEST(RunRecord, EachRunEndsWithItsOutcomeFirstRunAndTrace)
{
    TempFolder folder("run-record-outcome");
    const std::string path = folder.Path() + "journal.db";
    // A part is its serial; without one, a part of its own unless it stayed on the fixture since
    // its last judged run: a scan text that a batch of parts shares is no part. A pass after a
    // failed step was repeated (the part mended on the fixture) is no first pass.
    const struct {
        const char* Scan;
        const char* Serial;
        bool StayedOn;
        int Repeats;
        int Result;
        const char* Outcome;
        bool FirstRun;
        bool FirstPass;
    } RUNS[] = {
        {"#DEMO", "SN1", false, 0, 1, "failed", true, false},
        {"#DEMO", "SN1", false, 0, 4, "passed", false, false},
        {"#DEMO", "SN2", false, 0, 6, "aborted", false, false},
        {"#DEMO", "SN2", false, 0, 4, "passed", true, true},
        {"LOT7", "", false, 0, 4, "passed", true, true},
        {"LOT7", "", false, 0, 2, "failed", true, false},
        {"LOT7", "", true, 0, 4, "passed", false, false},
        {"", "", false, 1, 4, "passed", true, false},
        {"", "", false, 0, 4, "passed", true, true},
    };
    {
        tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
        int minute = 0;
        for (const auto& r : RUNS) {
            const std::string at = "2026-03-02T09:" + std::to_string(10 + minute++) + ":00.000+01:00";
            tJournalRun run = RunOf(at, r.Scan, r.Serial);
            run.PartStayedOn = r.StayedOn;
            journal.BeginRun(run);
            journal.AddStep({.Function = 1, .Step = 2, .Type = 2, .Result = 4, .Repeats = r.Repeats});
            journal.EndRun(r.Result, "VERDICT", at);
        }
        // A finding is written once per run: seen again from either side it adds nothing.
        journal.AddDiagnosis({1, 3, "SHORT", {"A1 W01", "A11 W11"}, "SHORT A1 W01 - A11 W11"});
        journal.AddDiagnosis({1, 4, "SHORT", {"A11 W11", "A1 W01"}, "SHORT A11 W11 - A1 W01"});
        journal.AddDiagnosis({1, 4, "BOARD", {}, "BIAS BOARD 2133 NOT ANSWERING"});
        journal.AddDiagnosis({1, 4, "BOARD", {}, "BIAS BOARD 2133 NOT ANSWERING"});
        journal.AddDiagnosis({1, 5, "OPEN", {"A8 SIGA3"}, "OPEN A8 SIGA3"});
        // A run that never ends stays incomplete and is nobody's first.
        journal.BeginRun(RunOf("2026-03-02T10:00:00.000+01:00", "#DEMO", "SN3"));
    }
    tJournalReader reader(path);
    std::vector<tJournalRunRow> rows = reader.Runs(0, "");
    ASSERT_EQ(rows.size(), std::size(RUNS) + 1);
    EXPECT_EQ(rows[0].Outcome, "incomplete");
    EXPECT_FALSE(rows[0].FirstRun);
    for (size_t k = 0; k < std::size(RUNS); ++k) {
        const tJournalRunRow& row = rows[std::size(RUNS) - k];
        EXPECT_EQ(row.Outcome, RUNS[k].Outcome) << k;
        EXPECT_EQ(row.FirstRun, RUNS[k].FirstRun) << k;
        EXPECT_EQ(row.FirstPass, RUNS[k].FirstPass) << k;
        EXPECT_EQ(row.Run.Station, "ST1");
        EXPECT_EQ(row.Run.Program, "sha256:0123456789abcdef");
        EXPECT_EQ(row.Run.Operator, "none");
        EXPECT_EQ(row.Run.Software, "1.0");
    }
    const tJournalRunDetail last = reader.Run(rows[1].Id);
    ASSERT_EQ(last.Diagnoses.size(), 3u);
    EXPECT_EQ(last.Diagnoses[0].Text, "SHORT A1 W01 - A11 W11");
    EXPECT_EQ(last.Diagnoses[0].Pins, (std::vector<std::string>{"A1 W01", "A11 W11"}));
    EXPECT_EQ(last.Diagnoses[1].Kind, "BOARD");
    EXPECT_EQ(last.Diagnoses[2].Pins, std::vector<std::string>{"A8 SIGA3"});
    // The shift line reads the same outcomes: 8 judged, 6 passed, 1 aborted; 6 first runs, 3 passed.
    const tJournalShift shift = reader.Shift("2026-03-02T00:00:00");
    EXPECT_EQ(shift.Tested, 8);
    EXPECT_EQ(shift.Passed, 6);
    EXPECT_EQ(shift.CutShort, 1);
    EXPECT_EQ(shift.FirstRuns, 6);
    EXPECT_EQ(shift.FirstPassed, 3);
}
