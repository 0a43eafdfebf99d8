// The journal's store and forward on the real scratch server: every complete run reaches the
// line once, whole and in run order, through an outage, a stop mid-forward and two stations at
// once; the archive move keeps what the line has not yet had.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "journal/JournalArchive.h"
#include "journal/JournalSql.h"
#include "journal/RunRecord.h"
#include "journal/SqliteRunJournal.h"
#include "line/LineForward.h"
#include "line/LineSchema.h"
#include "tests/line/LineServer.h"
#include "tests/model/TestDb.h"

namespace {

/// Complete runs, each with a function, two steps (three channels read, one of them a
/// resistance) and a diagnosis naming two pins; starts in month ("YYYY-MM").
void MakeRuns(const std::string& journal, int count, const std::string& month = "2026-05")
{
    // Any fault the journal reports fails the calling test, so a run that could not be written
    // never goes unnoticed.
    tSqliteRunJournal j(journal, [](const std::string& why) { ADD_FAILURE() << why; });
    for (int i = 0; i < count; ++i) {
        char at[32];
        // For example, month "2026-05" and i = 2 give "2026-05-01 08:02:00.000", a start text with
        // no offset. The minute is i % 60, so a batch of more than 60 runs repeats start times.
        std::snprintf(at, sizeof at, "%s-01 08:%02d:00.000", month.c_str(), i % 60);
        // Each run gets its own serial, "SN" plus its index, and leaves the four trailing fields
        // empty.
        j.BeginRun({at, "host", "T1", "PART", "DEP", "SCAN", "SN" + std::to_string(i), {}, {}, {}, {}});
        // The prompt carries quotes, a backslash and braces, and the first reading has seventeen
        // significant digits. The outage test later checks that both reach the line unchanged.
        j.AddStep(
            {1,
             1,
             30,
             "CHECK \"A\"\\B {x,y}",
             0,
             12,
             0,
             0,
             0,
             {{1, "X1", "C1", 1.2345678901234567, 1.0, 2.0, false, 0}, {2, "X2", "C2", 0.5, 0.1, 0.9, false, 0}}});
        // The second step reads one channel with its flag set, which makes three channels over the
        // two steps.
        j.AddStep({1, 2, 40, "RES", 4, 7, 1, 0, 2, {{3, "X3", "C3", 12.5, 10, 15, true, 12}}});
        j.AddFunction({1, "F1", 4, "FAIL"});
        j.AddDiagnosis({1, 2, "OPEN", {"X1 C1", "X2 C2"}, "OPEN X1-X2"});
        // The run ends at the same text it started with, so its duration is zero.
        j.EndRun(4, "FAIL", at);
    }
}

// Returns -1 if the count query gives no row. The table name is pasted into the SQL, so a caller
// can append a WHERE clause, as in "forwarded WHERE through = 4".
int64_t LocalCount(const std::string& journal, const std::string& table)
{
    sqlite3* db = nullptr;
    sqlite3_open(journal.c_str(), &db);
    int64_t count = -1;
    {
        // The inner scope finalizes the statement before sqlite3_close runs. SQLite refuses to
        // close a connection that still has unfinalized statements.
        tJournalStatement q(db, "SELECT count(*) FROM " + table);
        if (q.Step())
            count = q.Int(0);
    }
    sqlite3_close(db);
    return count;
}

// Opens a new connection for each call and returns the first column of the first row. It gives ""
// when there are no rows and "NULL" for an SQL null.
std::string ServerValue(const std::string& url, const std::string& sql, const std::string& station)
{
    tPgConnection server(url);
    const tPgRows rows = server.Exec(sql, {station});
    return rows.Rows.empty() ? "" : rows.Rows[0][0].value_or("NULL");
}

/// The station's runs as the line received them (in commit order).
std::string RunsInArrivalOrder(const std::string& url, const std::string& station)
{
    // Rows written in one transaction share an xmin, so ordering by xmin groups them by
    // transaction and the run number breaks ties inside one.
    return ServerValue(url,
                       "SELECT string_agg(run::text, ',' ORDER BY xmin::text::bigint, run) FROM line_runs "
                       "WHERE station = $1",
                       station);
}

/// Every table of the line's journal holds exactly the station's rows of the journal file.
void ExpectTheSameRows(const std::string& url, const std::string& station, const std::string& journal)
{
    // Each pair maps a journal-file table to its line table.
    const std::pair<const char*, const char*> tables[] = {{"runs", "line_runs"},
                                                          {"functions", "line_functions"},
                                                          {"steps", "line_steps"},
                                                          {"measurements", "line_measurements"},
                                                          {"diagnoses", "line_diagnoses"}};
    // Only row counts are compared. The line side is filtered by station but the file side is not,
    // so each journal passed here must belong to that one station.
    for (const auto& [local, line] : tables)
        EXPECT_EQ(ServerValue(url, std::string("SELECT count(*) FROM ") + line + " WHERE station = $1", station),
                  std::to_string(LocalCount(journal, local)))
            << line;
}

// Creates the named database, lays out the line's tables, closes its own connection and returns
// the url.
std::string LineDatabase(const std::string& name)
{
    const std::string url = FreshLineDatabase(name);
    tPgConnection server(url);
    InitLine(server);
    return url;
}

}  // namespace

TEST(LineForward, AfterAnOutageEveryRunArrivesOnceWholeAndInOrder)
{
    const std::string url = LineDatabase("forward_outage");
    TempFolder folder("forward-outage");
    const std::string journal = folder.Path() + "journal.db";
    MakeRuns(journal, 3);
    // With connections refused, every forwarding attempt fails until the test allows them again.
    AllowConnections("forward_outage", false);

    std::vector<std::string> log;
    std::mutex logLock;
    tLineForwarder forwarder(Quick(url, "s1", journal), [&](const std::string& line) {
        std::lock_guard<std::mutex> g(logLock);
        log.push_back(line);
    });
    // The backlog still counts all three runs while the server is unreachable.
    ASSERT_TRUE(Eventually([&] { return forwarder.Backlog().Waiting == 3; }));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(logLock);
        return !log.empty();
    }));
    // The wait covers several refused tries, so the single log line below shows that repeated
    // failures are reported once per spell, not once per try.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several tries, each refused
    {
        std::lock_guard<std::mutex> g(logLock);
        ASSERT_EQ(log.size(), 1u) << "one line per spell of failures";
        EXPECT_EQ(log[0].rfind("LINE: RUNS NOT FORWARDED (line server 127.0.0.1:", 0), 0u) << log[0];
    }
    // The oldest waiting run is run 0 of the first batch, and its start text is reported as
    // written.
    EXPECT_EQ(forwarder.Backlog().OldestStart, "2026-05-01 08:00:00.000");

    // Two more runs are added during the outage, so five are waiting when connections return.
    MakeRuns(journal, 2);
    forwarder.RunsSettled();
    AllowConnections("forward_outage", true);
    ASSERT_TRUE(Eventually([&] { return forwarder.Delivered() == 5 && forwarder.Backlog().Waiting == 0; }));
    // The three runs queued before the outage and the two added during it arrive as one sequence
    // in run order.
    EXPECT_EQ(RunsInArrivalOrder(url, "s1"), "1,2,3,4,5");
    ExpectTheSameRows(url, "s1", journal);
    // Values arrive as they were: every digit of a reading, quotes, backslashes and braces of a text.
    EXPECT_EQ(
        ServerValue(url, "SELECT volts::text FROM line_measurements WHERE station = $1 AND channel = 1 LIMIT 1", "s1"),
        "1.2345678901234567");
    EXPECT_EQ(ServerValue(url, "SELECT prompt FROM line_steps WHERE station = $1 AND step = 1 LIMIT 1", "s1"),
              "CHECK \"A\"\\B {x,y}");
    // After delivery the line's station row shows an empty backlog.
    EXPECT_EQ(ServerValue(url, "SELECT count(*) FROM line_station WHERE station = $1 AND backlog = 0", "s1"), "1");
    std::lock_guard<std::mutex> g(logLock);
    EXPECT_EQ(log.back(), "LINE: RUNS FORWARDED AGAIN");
}

TEST(LineForward, AStationStoppedMidForwardDeliversNoDuplicateWhenItStartsAgain)
{
    const std::string url = LineDatabase("forward_stopped");
    TempFolder folder("forward-stopped");
    const std::string journal = folder.Path() + "journal.db";
    MakeRuns(journal, 4);
    {
        tPgConnection server(url);
        // The limit of 2 stops the forward after two runs, and the call returns how many it sent.
        EXPECT_EQ(ForwardJournal(server, journal, "s1", 2), 2) << "stopped after two runs";
    }
    // Killed after the line's commit of run 2 and before the file noted it.
    {
        sqlite3* db = nullptr;
        sqlite3_open(journal.c_str(), &db);
        // Moving the mark back to 1 makes the file look as if run 2 never reached the line, so the
        // next forwarder sends it again.
        JournalExecute(db, "UPDATE forwarded SET through = 1");
        sqlite3_close(db);
    }
    {
        tLineForwarder forwarder(Quick(url, "s1", journal));
        ASSERT_TRUE(Eventually([&] { return RunsInArrivalOrder(url, "s1") == "1,2,3,4"; }));
        // The mark reaching 4 shows the file has recorded delivery through the last run.
        ASSERT_TRUE(Eventually([&] { return LocalCount(journal, "forwarded WHERE through = 4") == 1; }));
        // Only runs 3 and 4 count as delivered: sending run 2 again adds no row.
        EXPECT_EQ(forwarder.Delivered(), 2) << "run 2 again changes nothing";
    }
    ExpectTheSameRows(url, "s1", journal);

    // A forwarder stopped at once, whatever it was doing, and another after it.
    MakeRuns(journal, 3);
    {
        // This forwarder is destroyed right after it is built. Stopping it at any point must leave
        // nothing half-sent and no run to be sent twice by the next one.
        tLineForwarder stoppedAtOnce(Quick(url, "s1", journal));
    }
    tLineForwarder forwarder(Quick(url, "s1", journal));
    // Runs 5 to 7 follow the first four, each exactly once.
    ASSERT_TRUE(Eventually([&] { return RunsInArrivalOrder(url, "s1") == "1,2,3,4,5,6,7"; }));
    ExpectTheSameRows(url, "s1", journal);
}

TEST(LineForward, TwoStationsForwardAtOnceEachUnderItsName)
{
    const std::string url = LineDatabase("forward_two");
    TempFolder one("forward-one");
    TempFolder two("forward-two");
    MakeRuns(one.Path() + "journal.db", 20);
    MakeRuns(two.Path() + "journal.db", 20);
    tLineForwarder first(Quick(url, "s1", one.Path() + "journal.db"));
    tLineForwarder second(Quick(url, "s2", two.Path() + "journal.db"));
    ASSERT_TRUE(Eventually([&] { return first.Delivered() == 20 && second.Delivered() == 20; }));
    for (const auto& [station, folder] : {std::pair<std::string, std::string>{"s1", one.Path()}, {"s2", two.Path()}}) {
        EXPECT_EQ(ServerValue(url, "SELECT count(*) FROM line_runs WHERE station = $1", station), "20");
        // lead pairs each run with the one the line received after it. bool_and is "true" only if
        // every such pair rises, which shows each station's runs stayed in order even while the
        // two stations' transactions interleaved.
        EXPECT_EQ(ServerValue(url,
                              "SELECT bool_and(a < b)::text FROM (SELECT run AS a, lead(run) OVER (ORDER BY "
                              "xmin::text::bigint, run) AS b FROM line_runs WHERE station = $1) x WHERE b IS NOT NULL",
                              station),
                  "true")
            << station;
        ExpectTheSameRows(url, station, folder + "journal.db");
    }
}

TEST(LineForward, ALineWithoutJournalTablesIsRefusedByName)
{
    const std::string url = LineDatabase("forward_old");
    {
        tPgConnection server(url);
        // Setting the line's schema back to version 1 makes it older than the station expects.
        server.Exec("UPDATE line_meta SET schema_version = 1");
    }
    TempFolder folder("forward-old");
    MakeRuns(folder.Path() + "journal.db", 1);
    tPgConnection server(url);
    try {
        ForwardJournal(server, folder.Path() + "journal.db", "s1");
        // Reaching this line means the forward did not throw.
        ADD_FAILURE() << "forwarded to a line without journal tables";
    } catch (const tLineError& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 1 are older than this station's"), std::string::npos)
            << e.what();
    }
}

TEST(LineForward, TheArchiveMoveKeepsTheRunsTheLineHasNotHad)
{
    const std::string url = LineDatabase("forward_archive");
    TempFolder folder("forward-archive");
    const std::string journal = folder.Path() + "journal.db";
    // Five runs in January and one in June give six runs in the file.
    MakeRuns(journal, 5, "2026-01");
    MakeRuns(journal, 1, "2026-06");
    // Nothing has reached the line yet, so nothing may be moved to the archive.
    EXPECT_EQ(ArchiveJournalBatch(journal, "2026-06", 50, {}, true).Moved, 0) << "nothing delivered yet";
    {
        tPgConnection server(url);
        ForwardJournal(server, journal, "s1", 2);
    }
    // Two runs were delivered, so two are moved out, leaving 6 − 2 = 4 in the file.
    EXPECT_EQ(ArchiveJournalBatch(journal, "2026-06", 50, {}, true).Moved, 2);
    EXPECT_EQ(LocalCount(journal, "runs"), 4);
    // The rest goes once delivered.
    {
        tPgConnection server(url);
        // The four left are the three January runs not yet delivered and the June run.
        EXPECT_EQ(ForwardJournal(server, journal, "s1"), 4);
    }
    // Only the three January runs move; the June run stays although it was delivered, and the line
    // still holds all six.
    EXPECT_EQ(ArchiveJournalBatch(journal, "2026-06", 50, {}, true).Moved, 3);
    EXPECT_EQ(ServerValue(url, "SELECT count(*) FROM line_runs WHERE station = $1", "s1"), "6");
}

TEST(LineForward, TheLineHoldsTheRecordAsDefinedWithItsInstantsAndTrace)
{
    const std::string url = LineDatabase("forward_record");
    {
        tPgConnection server(url);
        for (const tRecordTable& table : RunRecordTables()) {
            std::set<std::string> defined;
            for (const tRecordColumn& c : table.Columns)
                if (c.Role != tLineRole::LOCAL)
                    defined.insert(c.OnLine());
            std::set<std::string> held;
            for (const auto& row : server
                                       .Exec("SELECT column_name FROM information_schema.columns WHERE table_name = $1",
                                             {std::string(table.LineName)})
                                       .Rows)
                held.insert(row[0].value_or(""));
            EXPECT_EQ(held, defined) << table.LineName;
        }
    }
    TempFolder folder("forward-record");
    const std::string journal = folder.Path() + "journal.db";
    {
        // Across the autumn clock change: the second run's local text is earlier, its instant later.
        tSqliteRunJournal j(journal, [](const std::string& why) { ADD_FAILURE() << why; });
        // 02:30+02:00 is 00:30 UTC, and the second start, 02:10+01:00, is 01:10 UTC. So by instant
        // the second run comes 40 minutes, or 2400 s, after the first.
        tJournalRun run{"2026-10-25T02:30:00.000+02:00", "host", "T1", "PART", "DEP", "SCAN", "SN1"};
        run.Station = "s1";
        run.Program = "sha256:00aa11bb22cc33dd line v7";
        run.Operator = "BADGE 17";
        run.Software = "1.4.0 (abc123)";
        j.BeginRun(run);
        j.EndRun(1, "TEST FAILED", "2026-10-25T02:31:00.000+02:00");
        run.Start = "2026-10-25T02:10:00.000+01:00";
        j.BeginRun(run);
        j.EndRun(4, "TEST PASSED", "2026-10-25T02:11:00.000+01:00");
    }
    tLineForwarder forwarder(Quick(url, "s1", journal));
    ASSERT_TRUE(Eventually([&] { return forwarder.Delivered() == 2; }));
    EXPECT_EQ(ServerValue(
                  url, "SELECT string_agg(run::text, ',' ORDER BY started_at) FROM line_runs WHERE station = $1", "s1"),
              "1,2");
    EXPECT_EQ(ServerValue(url,
                          "SELECT (EXTRACT(EPOCH FROM max(started_at) - min(started_at)))::int::text FROM line_runs "
                          "WHERE station = $1",
                          "s1"),
              "2400");
    // Both runs share serial SN1, so only the first one, which failed, counts as the part's first
    // run.
    EXPECT_EQ(ServerValue(url,
                          "SELECT string_agg(concat_ws('|', program, operator, software, outcome, first_run), ';' "
                          "ORDER BY run) FROM line_runs WHERE station = $1",
                          "s1"),
              "sha256:00aa11bb22cc33dd line v7|BADGE 17|1.4.0 (abc123)|failed|1;"
              "sha256:00aa11bb22cc33dd line v7|BADGE 17|1.4.0 (abc123)|passed|0");
}
