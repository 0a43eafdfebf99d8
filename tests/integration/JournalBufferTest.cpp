// The journal never loses a run: a file that fails on demand (opening or writing), a reader's
// lock held past the busy time-out on the real file, the bound on what waits, a verdict
// corrected after the run's end, and a journal path that is a symbolic link.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "journal/BufferedRunJournal.h"
#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "tests/model/TestDb.h"

namespace {

/// What the fake file is told to do, and what reached it.
struct tFileState {
    // When set, the factory reports a fault and returns nullptr instead of a file.
    bool OpenFails = false;
    // When set, every live record and every whole-run write reports a fault instead of being
    // stored.
    bool WritesFail = false;
    int Opens = 0;
    std::vector<std::string> Live;  ///< records taken one by one: "begin S", "step N", "end V"
    // Runs that reached the file in one piece through WriteRun, that is, runs that had waited.
    std::vector<tJournalRunRecord> Whole;
};

// Failures are reported through the callback the buffered journal handed to the factory, never by
// throwing, so the buffer learns of each failure only through that callback.
class tFakeFile : public IRunJournal, public IWholeRunWriter {
public:
    tFakeFile(tFileState& state, tJournalFault fault) : S(state), Fault(std::move(fault)) {}
    void BeginRun(const tJournalRun& run) override { Take("begin " + run.Start); }
    void AddStep(const tJournalStep& step) override { Take("step " + std::to_string(step.Step)); }
    void AddFunction(const tJournalFunction& f) override { Take("function " + f.Name); }
    void AddDiagnosis(const tJournalDiagnosis& d) override { Take("diagnosis " + d.Text); }
    // Only the verdict is recorded, which is enough to see a correction arrive as a second "end"
    // record.
    void EndRun(int, const std::string& verdict, const std::string&) override { Take("end " + verdict); }
    void WriteRun(const tJournalRunRecord& run) override
    {
        if (S.WritesFail)
            Fault("run: disk full");
        else
            S.Whole.push_back(run);
    }

private:
    void Take(const std::string& record)
    {
        if (S.WritesFail)
            Fault(record + ": disk full");
        else
            S.Live.push_back(record);
    }
    tFileState& S;
    tJournalFault Fault;
};

/// A buffered journal over the fake file, with what it told.
struct tBufferRig {
    // File, Faults and Waiting are declared before Journal, so they are constructed before any
    // callback Journal might make during its own construction. Each factory call counts an open
    // and then fails or hands out a fake file over the same shared state.
    explicit tBufferRig(size_t limit = MAX_WAITING_RUNS)
            : Journal(
                  [this](const std::string&, tJournalFault fault) -> std::unique_ptr<IRunJournal> {
                      ++File.Opens;
                      if (File.OpenFails) {
                          fault("open: no such folder");
                          return nullptr;
                      }
                      return std::make_unique<tFakeFile>(File, std::move(fault));
                  },
                  "journal.db", [this](const std::string& reason) { Faults.push_back(reason); },
                  [this](size_t n) { Waiting.push_back(n); }, limit)
    {}

    // A complete run of five records: begin, steps 1 and 2, one function, and the end with result
    // 4.
    void Run(const std::string& start, const std::string& verdict = "TEST PASSED")
    {
        Journal.BeginRun({start, "host", "T1", "", "", "", ""});
        Journal.AddStep({1, 1, 7, "A", 4, 10, 0, 0, 0, {}});
        Journal.AddStep({1, 2, 7, "B", 4, 10, 0, 0, 0, {}});
        Journal.AddFunction({1, "CONT", 4, "PASS"});
        Journal.EndRun(4, verdict, start + "+1");
    }

    tFileState File;
    std::vector<std::string> Faults;
    std::vector<size_t> Waiting;
    tBufferedRunJournal Journal;
};

// Each run as start, an optional "(not ended)" mark and its step count, e.g. "r2 2", so order and
// completeness compare in one vector.
std::vector<std::string> Starts(const std::vector<tJournalRunRecord>& runs)
{
    std::vector<std::string> starts;
    for (const tJournalRunRecord& r : runs)
        starts.push_back(r.Run.Start + (r.Ended ? "" : " (not ended)") + " " + std::to_string(r.Steps.size()));
    return starts;
}

}  // namespace

TEST(JournalBuffer, AFileThatFailsOnDemandLosesNoRunAndSaysHowManyWait)
{
    tBufferRig rig;
    rig.Run("r1");
    EXPECT_EQ(rig.File.Live,
              (std::vector<std::string>{"begin r1", "step 1", "step 2", "function CONT", "end TEST PASSED"}))
        << "a healthy file takes the run as it goes";

    // Writes fail from the second step of r2 on; r3 waits behind r2.
    rig.File.Live.clear();
    rig.Journal.BeginRun({"r2", "host", "T1", "", "", "", ""});
    rig.Journal.AddStep({1, 1, 7, "A", 4, 10, 0, 0, 0, {}});
    // Step 1 of r2 has already reached the file. From here on the file fails.
    rig.File.WritesFail = true;
    rig.Journal.AddStep({1, 2, 7, "B", 4, 10, 0, 0, 0, {}});
    rig.Journal.AddDiagnosis({1, 2, "OPEN", {"A8 SIGA3"}, "OPEN A8 SIGA3"});
    rig.Journal.EndRun(8, "TEST FAILED", "r2+1");
    EXPECT_EQ(rig.File.Live, (std::vector<std::string>{"begin r2", "step 1"})) << "after a failure the run is kept";
    rig.Run("r3");
    // r2 and r3 are both held, and r3 is not written live while r2 is still waiting.
    EXPECT_EQ(rig.Journal.Waiting(), 2u);
    // The count is reported each time a run starts waiting: 1 for r2, then 2 for r3.
    EXPECT_EQ(rig.Waiting, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(rig.Faults.size(), 1u) << "one spell of failures is told once";

    // The file comes back: the next run's start writes what waits, oldest first, each whole.
    rig.File.WritesFail = false;
    rig.File.Live.clear();
    rig.Run("r4");
    // "r2 2" has both steps, so the whole record carries the step 1 that was already written live,
    // along with the rest.
    EXPECT_EQ(Starts(rig.File.Whole), (std::vector<std::string>{"r2 2", "r3 2"}));
    ASSERT_EQ(rig.File.Whole.size(), 2u);
    EXPECT_EQ(rig.File.Whole[0].Verdict, "TEST FAILED");
    EXPECT_EQ(rig.File.Whole[0].Diagnoses.size(), 1u);
    EXPECT_EQ(rig.File.Live.front(), "begin r4") << "the new run goes live once nothing waits";
    EXPECT_EQ(rig.Waiting.back(), 0u);

    // A new spell of failures is told again; the idle timer's flush writes the run.
    rig.File.WritesFail = true;
    rig.Run("r5");
    EXPECT_EQ(rig.Faults.size(), 2u);
    // A flush while the file still fails keeps the run and loses nothing.
    rig.Journal.Flush();
    EXPECT_EQ(rig.Journal.Waiting(), 1u) << "still failing: the run keeps waiting";
    rig.File.WritesFail = false;
    rig.Journal.Flush();
    EXPECT_EQ(rig.Journal.Waiting(), 0u);
    EXPECT_EQ(Starts(rig.File.Whole).back(), "r5 2");
}

TEST(JournalBuffer, BeyondItsBoundTheOldestRunsAreDroppedAndSaidSo)
{
    // Room for three waiting runs while every open fails. r4 and r5 each push out the oldest run,
    // so r1 and r2 are lost and r3 to r5 remain.
    tBufferRig rig(3);
    rig.File.OpenFails = true;
    for (const char* start : {"r1", "r2", "r3", "r4", "r5"})
        rig.Run(start);
    EXPECT_EQ(rig.Journal.Waiting(), 3u);
    ASSERT_FALSE(rig.Faults.empty());
    EXPECT_NE(rig.Faults.back().find("1 OLDEST RUN(S) DROPPED"), std::string::npos) << rig.Faults.back();
    rig.File.OpenFails = false;
    rig.Journal.Flush();
    EXPECT_EQ(Starts(rig.File.Whole), (std::vector<std::string>{"r3 2", "r4 2", "r5 2"}));
}

TEST(JournalBuffer, ASecondEndCorrectsTheVerdictWhereverTheRunIs)
{
    tBufferRig rig;
    rig.Run("r1");
    // A second end after the run is written goes to the file as another live end record.
    rig.Journal.EndRun(1, "TEST ABORTED", "r1+2");
    EXPECT_EQ(rig.File.Live.back(), "end TEST ABORTED") << "written: corrected in the file";

    rig.File.WritesFail = true;
    rig.Run("r2");
    // r2 is still waiting when corrected, so the correction changes the held record instead of
    // adding a record.
    rig.Journal.EndRun(1, "TEST ABORTED", "r2+2");
    rig.File.WritesFail = false;
    rig.Journal.Flush();
    ASSERT_EQ(rig.File.Whole.size(), 1u);
    EXPECT_EQ(rig.File.Whole[0].Verdict, "TEST ABORTED") << "waiting: written with the corrected verdict";
}

// The real file, with another program holding its write lock for longer than the busy time-out.
TEST(JournalBuffer, AReadersLockOnTheFileLosesNoRunAndLeavesNoHalfRun)
{
    TempFolder folder("journal-lock");
    const std::string path = folder.Path() + "journal.db";
    std::vector<std::string> faults;
    // A null waiting callback is accepted; this test does not watch the count.
    tBufferedRunJournal journal(
        OpenSqliteRunJournal, path, [&](const std::string& r) { faults.push_back(r); }, nullptr);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on a second connection. The journal's writes then wait
    // out the busy time-out and fail.
    auto lock = [&] { ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK); };
    auto unlock = [&] { sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr); };

    // The run starts and writes a step; the lock is taken in the middle of it.
    journal.BeginRun({"2026-03-01 08:00:00.000", "bench", "DEMO", "P1", "D1", "SN1", ""});
    journal.AddStep({1, 1, 7, "A", 0, 10, 0, 0, 0, {{3, "A3", "SIG", 1.9, 1.6, 2.2, false, 0}}});
    // The lock comes after step 1, so the file holds a half-written first run.
    lock();
    journal.AddStep({1, 2, 7, "B", 0, 10, 0, 0, 0, {}});
    journal.AddFunction({1, "CONT", 4, "PASS"});
    journal.EndRun(4, "TEST PASSED", "2026-03-01 08:01:00.000");
    // A whole run under the lock.
    journal.BeginRun({"2026-03-01 08:02:00.000", "bench", "DEMO", "P1", "D1", "SN2", ""});
    journal.AddStep({1, 1, 7, "A", 0, 10, 0, 0, 0, {}});
    journal.EndRun(8, "TEST FAILED", "2026-03-01 08:03:00.000");
    // Both runs wait: the first from its second step on, the second whole.
    EXPECT_EQ(journal.Waiting(), 2u);
    EXPECT_EQ(faults.size(), 1u);
    unlock();

    // With the lock gone, the flush writes both runs whole.
    journal.Flush();
    EXPECT_EQ(journal.Waiting(), 0u);
    tJournalReader reader(path);
    const std::vector<tJournalRunRow> runs = reader.Runs(0, "");
    ASSERT_EQ(runs.size(), 2u) << "the half-written first run is replaced, not doubled";
    for (const tJournalRunRow& row : runs)
        EXPECT_TRUE(row.Complete) << row.Run.Scan;
    // The listing order is not checked, so the SN1 run is chosen by its scan.
    const tJournalRunDetail first = reader.Run(runs[0].Run.Scan == "SN1" ? runs[0].Id : runs[1].Id);
    EXPECT_EQ(first.Row.Verdict, "TEST PASSED");
    ASSERT_EQ(first.Steps.size(), 2u);
    EXPECT_EQ(first.Steps[0].Measurements.size(), 1u);
    EXPECT_EQ(first.Functions.size(), 1u);
    EXPECT_EQ(reader.Runs(0, "SN1").size(), 1u) << "its scan is found once";
    sqlite3_close(other);
}

TEST(JournalBuffer, TheJournalIsNeverOpenedThroughALinkAndIsNotWorldWritable)
{
    TempFolder folder("journal-link");
    const std::string victim = folder.Path() + "victim";
    std::ofstream(victim) << "keep";
    const std::string path = folder.Path() + "journal.db";
    // journal.db is a symbolic link to another file, whose contents must survive the open attempt.
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    std::vector<std::string> faults;
    {
        tSqliteRunJournal journal(path, [&](const std::string& r) { faults.push_back(r); });
        // The journal refuses the link, reports one fault and leaves the target unchanged.
        EXPECT_FALSE(journal.Healthy());
    }
    ASSERT_EQ(faults.size(), 1u);
    std::ifstream in(victim);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "keep");

    ::unlink(path.c_str());
    // With umask 0 nothing is masked off, so the 0644 checked below comes from the mode the
    // journal itself creates the file with.
    const mode_t old = ::umask(0);
    {
        tSqliteRunJournal journal(path, nullptr);
        journal.BeginRun({"2026-03-01 08:00:00.000", "bench", "DEMO", "", "", "", ""});
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
