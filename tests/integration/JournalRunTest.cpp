// The run journal and the fault diagnosis on the demo test, run by the real station against
// the simulator's demo parts: what a passing and a failing run leave in journal.db, which pins
// each faulty part is diagnosed with, a station killed mid-run, and a journal that cannot be
// written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "platform/StationLog.h"
#include "tests/shell/RunRig.h"

namespace {

constexpr double HOLD_MS = 5000;       ///< how long a faulty part is left on the fixture
constexpr double GIVE_UP_MS = 120000;  ///< a run still going by then holds where it should not
constexpr size_t DEMO_STEP_COUNT = 30;

std::string PartFile(const std::string& name)
{
    return std::string(SIM_PARTS_DIR) + "/" + name;
}

/// The demo station on the simulator with a part model. A part that holds is taken off after
/// HOLD_MS, with the failed-step loop off, so that the held step fails its function.
class tJournalRig {
public:
    explicit tJournalRig(const std::string& part, bool holds = false)
            : Rig(
                  [holds](TestDb& db) {
                      db.demo();
                      if (holds)
                          db.sql("UPDATE tOptions SET F_TestOptions_U_Options=0;");
                  },
                  true, tRigBoards::SIMULATOR)
    {
        EXPECT_EQ(Rig.Control("load " + PartFile(part)), "OK");
        Rig.Services.OpenJournal = OpenSqliteRunJournal;
        Rig.Start();
        if (!holds)
            return;
        Rig.Pump.AtDo(Rig.In(HOLD_MS), [this] {
            HeldDiagnosis = Rig.Screen["lblDiagnosis"].Caption;
            HeldDiagnosisShown = Rig.Screen["lblDiagnosis"].Visible;
            HeldPrompt = Rig.Screen["lblPrompt"].Caption;
            Rig.Control("part remove");
        });
        Rig.Pump.AtDo(Rig.In(GIVE_UP_MS), [this] { Rig.Control("part remove"); });
    }

    tJournalRunDetail LastRun()
    {
        tJournalReader reader(Rig.Folder.Path() + "journal.db");
        const std::vector<tJournalRunRow> runs = reader.Runs(1, "");
        EXPECT_EQ(runs.size(), 1u);
        return runs.empty() ? tJournalRunDetail{} : reader.Run(runs[0].Id);
    }

    tRunRig Rig;
    std::string HeldDiagnosis;
    bool HeldDiagnosisShown = false;
    std::string HeldPrompt;
};

const tJournalStep* StepNamed(const tJournalRunDetail& run, const std::string& prompt)
{
    for (const tJournalStep& s : run.Steps)
        if (s.Prompt == prompt)
            return &s;
    return nullptr;
}

std::vector<std::string> DiagnosisTexts(const tJournalRunDetail& run)
{
    std::vector<std::string> texts;
    for (const tJournalDiagnosis& d : run.Diagnoses)
        texts.push_back(d.Text);
    return texts;
}

}  // namespace

TEST(RunJournal, APassingRunIsWrittenWholeWithItsMeasurements)
{
    tJournalRig demo("demo-good.json");
    demo.Rig.Form->RunTest();
    ASSERT_EQ(demo.Rig.Form->GlobaltestResult, trPASS);

    const tJournalRunDetail run = demo.LastRun();
    EXPECT_TRUE(run.Row.Complete);
    EXPECT_EQ(run.Row.Result, trPASS);
    EXPECT_EQ(run.Row.Verdict, "TEST PASSED") << "the verdict, not the stamp text after it";
    EXPECT_EQ(run.Row.Run.Test, "DEMO");
    EXPECT_LT(run.Row.Run.Start, run.Row.End);
    EXPECT_EQ(run.Steps.size(), DEMO_STEP_COUNT);
    ASSERT_EQ(run.Functions.size(), 6u);
    EXPECT_EQ(run.Functions[0].Name, "CONTINUITY");
    for (const tJournalFunction& f : run.Functions)
        EXPECT_EQ(f.Result, trPASS) << f.Name;
    EXPECT_TRUE(run.Diagnoses.empty());

    // The BATT check's channels with their names, last readings inside their windows.
    const tJournalStep* batt = StepNamed(run, "CHECK BATT CIRCUIT");
    ASSERT_NE(batt, nullptr);
    EXPECT_EQ(batt->Function, 1);
    EXPECT_EQ(batt->Step, 2);
    EXPECT_EQ(batt->Result, trNOTCOMPLETE);
    ASSERT_EQ(batt->Measurements.size(), 3u);
    const char* const CAVITIES[] = {"A1", "A2", "A3"};
    const char* const CIRCUITS[] = {"BATT1", "BATT2", "BATT3"};
    for (size_t k = 0; k < 3; ++k) {
        const tJournalMeasurement& m = batt->Measurements[k];
        EXPECT_EQ(m.Channel, static_cast<int>(k) + 1);
        EXPECT_EQ(m.Cavity, CAVITIES[k]);
        EXPECT_EQ(m.Circuit, CIRCUITS[k]);
        EXPECT_GE(m.Volts, m.Lower);
        EXPECT_LE(m.Volts, m.Upper);
    }
    // A four-wire step keeps its value and target.
    const tJournalStep* shunt = StepNamed(run, "MEASURE SHUNT RS1");
    ASSERT_NE(shunt, nullptr);
    ASSERT_EQ(shunt->Measurements.size(), 1u);
    EXPECT_TRUE(shunt->Measurements[0].Resistance);
    EXPECT_DOUBLE_EQ(shunt->Measurements[0].Target, 47);
}

// Each faulty part of the simulator: the held or failed step's diagnosis names the right pins,
// on the screen while it holds, in the station log and in the journal, and the run's verdict.
TEST(RunJournal, EachFaultyPartIsDiagnosedByItsPins)
{
    const struct {
        const char* Part;
        const char* Step;
        const char* Diagnosis;
        bool Holds;
    } CASES[] = {
        {"demo-open-wire.json", "CHECK SIG-A CIRCUIT", "OPEN A8 SIGA3", true},
        {"demo-swapped-pins.json", "CHECK SIG-B CIRCUIT", "SWAPPED B2 SIGB1 - B8 SNS1", true},
        {"demo-resistor-out.json", "CHECK LAMP RESISTOR R1", "VALUE B5 LAMP2 7.49 V, WINDOW 8.32-8.81 V", true},
        {"demo-short.json", "CHECK BATT CIRCUIT", "SHORT A1 BATT1 - B2 SIGB1", false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Part);
        tJournalRig demo(c.Part, c.Holds);
        demo.Rig.Form->RunTest();
        EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trFAILED);
        if (c.Holds) {
            EXPECT_EQ(demo.HeldPrompt, c.Step);
            EXPECT_EQ(demo.HeldDiagnosis, c.Diagnosis);
            EXPECT_TRUE(demo.HeldDiagnosisShown);
        }
        EXPECT_TRUE(StationLog().Contains(std::string("DIAGNOSIS: ") + c.Step + ": " + c.Diagnosis));

        const tJournalRunDetail run = demo.LastRun();
        EXPECT_TRUE(run.Row.Complete);
        EXPECT_EQ(run.Row.Result, trFAILED);
        EXPECT_EQ(run.Row.Verdict.rfind("TEST FAILED", 0), 0u) << run.Row.Verdict;
        EXPECT_EQ(DiagnosisTexts(run), std::vector<std::string>{c.Diagnosis});
        const tJournalStep* failed = StepNamed(run, c.Step);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->Result, trFAILED);
    }
}

TEST(RunJournal, AJournalThatCannotBeWrittenNeverFailsARun)
{
    tJournalRig demo("demo-good.json");
    demo.Rig.Form->Settings.JournalFile = demo.Rig.Folder.Path() + "no-such-folder/journal.db";
    demo.Rig.Form->RunTest();
    EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trPASS);
    EXPECT_TRUE(StationLog().Contains("PROMPT: TEST PASSED"));
    size_t reports = 0;
    for (const std::string& line : StationLog().Recent())
        reports += line.rfind("JOURNAL NOT WRITTEN: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reports, 1u) << "reported once, not once per step";
    EXPECT_TRUE(StationLog().Contains("STATUS: JOURNAL NOT WRITTEN"));
}

// The station runs in a child process and holds at the open wire's step; the child is killed
// there. The journal keeps the steps that ended and the run stays marked incomplete.
TEST(RunJournal, AStationKilledMidRunLeavesItsFinishedStepsAndAnIncompleteRun)
{
    TempFolder folder("journal-kill");
    const std::string journal = folder.Path() + "journal.db";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tJournalRig demo("demo-open-wire.json", true);
        demo.Rig.Form->Settings.JournalFile = journal;
        // Once the held step is diagnosed the station stops there, to be killed.
        for (double at = 100; at < HOLD_MS; at += 100)
            demo.Rig.Pump.AtDo(demo.Rig.In(at), [] {
                if (StationLog().Contains("DIAGNOSIS: "))
                    pause();
            });
        demo.Rig.Form->RunTest();
        _exit(0);
    }
    // The open wire holds at the seventh step of CONTINUITY: six steps end before it, and the
    // held step's diagnosis is written while it holds. Wait for both, however loaded the machine.
    size_t steps = 0;
    bool diagnosed = false;
    for (int wait = 0; wait < 600 && !(steps >= 6 && diagnosed); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        try {
            tJournalReader reader(journal);
            const std::vector<tJournalRunRow> runs = reader.Runs(1, "");
            if (runs.empty())
                continue;
            const tJournalRunDetail run = reader.Run(runs[0].Id);
            steps = run.Steps.size();
            diagnosed = !DiagnosisTexts(run).empty();
        } catch (const std::exception&) {
            // not made yet
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    tJournalReader reader(journal);
    const std::vector<tJournalRunRow> runs = reader.Runs(0, "");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].Complete);
    EXPECT_EQ(runs[0].Result, -1);
    const tJournalRunDetail run = reader.Run(runs[0].Id);
    ASSERT_EQ(run.Steps.size(), 6u);
    EXPECT_EQ(run.Steps.back().Prompt, "CHECK IGN CIRCUIT");
    for (const tJournalStep& s : run.Steps)
        EXPECT_EQ(s.Result, trNOTCOMPLETE) << s.Prompt;
    EXPECT_EQ(DiagnosisTexts(run), std::vector<std::string>{"OPEN A8 SIGA3"}) << "written at once while it held";
}
