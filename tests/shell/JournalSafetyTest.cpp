// The station's journal and files when something outside gets in the way: a journal locked
// by a reader through a run (the run waits, is counted on the screen beside the verdict and
// is written once the lock goes), a journal setting that names the test database, a results
// scratch file planted as a link, and a database lock at the run's end (one verdict everywhere).
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "platform/StationLog.h"
#include "tests/shell/RunRig.h"

namespace {
/// A passing test of one function of two steps, with the station's journal file.
struct tJournalledRig {
    // RestoreSelection defaults to 1; the database-lock test passes 0.
    explicit tJournalledRig(int restoreSelection = 1)
            : Rig([restoreSelection](TestDb& db) {
                  HarnessBase(db).options({{"RestoreSelection", restoreSelection}});
                  AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}, {"B", 7, 0, 0}});
              })
    {
        // Echo is off and earlier lines are dropped, so Contains sees only this test's log.
        StationLog().SetEcho(false);
        StationLog().ClearRecent();
        // The real SQLite journal is used, so lock and file behaviour come from SQLite itself.
        Rig.Services.OpenJournal = OpenSqliteRunJournal;
        Rig.Start();
        // Every step passes unless a test changes the outcome.
        Rig.Script([](const tStep&) -> tScriptedStep { return {trPASS, "PASS"}; });
    }

    std::string JournalPath() const { return Rig.Folder.Path() + "journal.db"; }

    // Reads back every run row from the journal file as a separate reader.
    std::vector<tJournalRunRow> Runs()
    {
        tJournalReader reader(JournalPath());
        return reader.Runs(0, "");
    }

    tRunRig Rig;
};

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(JournalSafety, RunsUnderAReadersLockWaitAreCountedAndWrittenWhenItGoes)
{
    tJournalledRig station;
    tRunRig& rig = station.Rig;
    // One run is journalled before the lock is taken, so three rows are expected at the end: this
    // one and the two that wait.
    rig.Form->RunTest();  // makes the file
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(station.JournalPath().c_str(), &reader), SQLITE_OK);
    // BEGIN IMMEDIATE holds the write lock until ROLLBACK, so every journal write in between
    // fails.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    for (int run = 0; run < 2; ++run)
        rig.Form->RunTest();
    EXPECT_EQ(rig.Screen["lblPrompt"].Caption, "TEST PASSED") << "the verdict is not hidden";
    EXPECT_EQ(rig.Screen["lblJournal"].Caption, "JOURNAL: 2 RUNS WAITING");
    EXPECT_TRUE(rig.Screen["lblJournal"].Visible);
    EXPECT_TRUE(StationLog().Contains("JOURNAL NOT WRITTEN: "));

    // Still locked at the idle turn: nothing is lost; once the reader lets go the idle turn writes.
    rig.Clock.Pause(6000);
    rig.Form->Driver.JournalIdle();
    EXPECT_EQ(rig.Screen["lblJournal"].Caption, "JOURNAL: 2 RUNS WAITING");
    sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    // Straight after the lock goes, the retry is not due yet; only after another 6000 ms do both
    // waiting runs get written and the label hide.
    rig.Form->Driver.JournalIdle();
    EXPECT_EQ(rig.Screen["lblJournal"].Caption, "JOURNAL: 2 RUNS WAITING") << "at most every few seconds";
    rig.Clock.Pause(6000);
    rig.Form->Driver.JournalIdle();
    EXPECT_FALSE(rig.Screen["lblJournal"].Visible);
    const std::vector<tJournalRunRow> runs = station.Runs();
    ASSERT_EQ(runs.size(), 3u);
    for (const tJournalRunRow& row : runs) {
        EXPECT_TRUE(row.Complete);
        EXPECT_EQ(row.Verdict, "TEST PASSED");
    }
}

TEST(JournalSafety, AJournalSettingThatNamesTheTestDatabaseIsRefused)
{
    tJournalledRig station;
    tRunRig& rig = station.Rig;
    // Spelled another way than the database's own path, through the folder's "..".
    rig.Form->Settings.JournalFile = "DataBase/../DataBase/station.db";
    rig.Form->RunTest();
    // Refusing the journal does not change the run's verdict.
    EXPECT_EQ(rig.Form->GlobaltestResult, trPASS);
    EXPECT_TRUE(StationLog().Contains("JOURNAL NOT WRITTEN: JournalFile DataBase/../DataBase/station.db is the test "
                                      "database; the station runs without a journal"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((rig.Folder.Path() + "DataBase/station.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // The prepare fails because no runs table was created, so the test database was not written
    // to.
    EXPECT_NE(sqlite3_prepare_v2(db, "SELECT 1 FROM runs", -1, &q, nullptr), SQLITE_OK) << "no journal table in it";
    sqlite3_finalize(q);
    sqlite3_close(db);
}

TEST(JournalSafety, APlantedResultsScratchLinkIsNeverWrittenThrough)
{
    tJournalledRig station;
    tRunRig& rig = station.Rig;
    const std::string victim = rig.Folder.Path() + "victim";
    std::ofstream(victim) << "keep";
    const std::string results = rig.Form->HandOff.ResultsPath();
    // The scratch name is a link to victim; after the run and the hand-off, victim still reads
    // "keep" while the results file holds the real verdict.
    ASSERT_EQ(::symlink(victim.c_str(), (results + ".tmp").c_str()), 0);
    rig.Form->RunTest();
    rig.Form->TestPassed(rig.Form->GlobaltestResult);
    EXPECT_EQ(Read(victim), "keep");
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\nPASS\r\n");
}

TEST(JournalSafety, ADatabaseLockAtTheRunsEndGivesOneVerdictEverywhere)
{
    tJournalledRig station(0);
    tRunRig& rig = station.Rig;
    rig.Form->RunTest();
    // The test database is locked while the verdict is handed off, and the run ends up aborted on
    // screen, in the results file and in the journal alike.
    rig.Db.sql("BEGIN IMMEDIATE;");
    rig.Form->TestPassed(rig.Form->GlobaltestResult);
    rig.Db.sql("ROLLBACK;");
    EXPECT_EQ(rig.Screen["lblPrompt"].Caption, "TEST ABORTED");
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\nABORT\r\n");
    const std::vector<tJournalRunRow> runs = station.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Result, trAbort);
    EXPECT_EQ(runs[0].Verdict, "TEST ABORTED");
}

TEST(JournalSafety, TheIdleLoopMovesOldMonthsInBatchesAtMostOnceADay)
{
    // The station's clock stands in December 2025: keeping two months keeps November on.
    std::vector<std::string> calls;
    // The fake reports more runs left while batchesLeft-- > 0, which holds at 2 and 1 and fails at
    // 0, so the first three turns archive a batch of 50 runs and the last two do nothing.
    int batchesLeft = 2;
    tRunRig rig([](TestDb& db) { HarnessBase(db); });
    rig.StationIni = "[Journal]\nKeepMonths=2\n";
    rig.Services.ArchiveJournal = [&](const std::string& path, const std::string& firstKept, int runs, bool) {
        calls.push_back(path.substr(path.rfind('/') + 1) + " " + firstKept + " " + std::to_string(runs));
        return tArchiveBatch{runs, batchesLeft-- > 0};
    };
    rig.Start();
    for (int turn = 0; turn < 5; ++turn)
        rig.Form->Driver.JournalIdle();
    EXPECT_EQ(calls, std::vector<std::string>(3, "journal.db 2025-11 50")) << "one batch a turn until none is left";
    // 23 hours later archiving does not run again; after 2 more hours (25 in all) it runs once
    // more.
    rig.Clock.Pause(23 * 3600 * 1000.0);
    rig.Form->Driver.JournalIdle();
    EXPECT_EQ(calls.size(), 3u) << "not again the same day";
    rig.Clock.Pause(2 * 3600 * 1000.0);
    rig.Form->Driver.JournalIdle();
    EXPECT_EQ(calls.size(), 4u);
}

TEST(JournalSafety, ARetentionThatIsNoNumberOfMonthsKeepsEveryRun)
{
    // Zero, a negative number and a word are all refused, the log names the 1 to 1200 range, and
    // the archive hook is never called.
    for (const char* bad : {"0", "-3", "six"}) {
        StationLog().SetEcho(false);
        StationLog().ClearRecent();
        bool called = false;
        tRunRig rig([](TestDb& db) { HarnessBase(db); });
        rig.StationIni = std::string("[Journal]\nKeepMonths=") + bad + "\n";
        rig.Services.ArchiveJournal = [&](const std::string&, const std::string&, int, bool) {
            called = true;
            return tArchiveBatch{};
        };
        rig.Start();
        rig.Form->Driver.JournalIdle();
        EXPECT_FALSE(called) << bad;
        EXPECT_TRUE(StationLog().Contains(std::string("station.ini: [Journal] KeepMonths=\"") + bad +
                                          "\" is not a number of months (1 to 1200); the journal keeps every run"))
            << bad;
    }
}
