// What the operator does at the station, tried on the simulator with the demo test: a skipped
// step never lets a run pass, a scan during a run waits for the verdict, the station a scan
// restarts says what became of the scan, and a part gets one verdict per connection when the
// collector restarts the station after each verdict.
#include <gtest/gtest.h>

#include <filesystem>

#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "platform/StationLog.h"
#include "tests/shell/RunRig.h"

namespace {

constexpr double HOLD_MS = 5000;       ///< how long the held step holds before the operator acts
constexpr double GIVE_UP_MS = 120000;  ///< a station still going by then waits where it should not
const char* const HELD_STEP = "MEASURE SHUNT RS1";

std::string PartFile(const std::string& name)
{
    return std::string(SIM_PARTS_DIR) + "/" + name;
}

/// The demo station on the simulator with a part model on the fixture and a journal.
class tScanRig {
public:
    explicit tScanRig(const std::string& part, bool connected = true)
            : Rig([](TestDb& db) { db.demo(); }, connected, tRigBoards::SIMULATOR)
    {
        EXPECT_EQ(Rig.Control("load " + PartFile(part)), "OK");
        Rig.Services.OpenJournal = OpenSqliteRunJournal;
        // A station that waits where it should not is closed, and the test says so.
        Rig.Pump.AtDo(Rig.In(GIVE_UP_MS), [this] {
            GaveUp = true;
            Rig.Pump.Closed = true;
        });
    }
    ~tScanRig() { EXPECT_FALSE(GaveUp); }
    tScanRig(const tScanRig&) = delete;
    tScanRig& operator=(const tScanRig&) = delete;

    /// A new station in the same folder, as the collector or a restart would start it.
    void Restart(const std::vector<std::string>& args = {})
    {
        Rig.Form.reset();
        Rig.Process = {};
        Rig.Start(args);
    }

    /// Leaves the idle loop once the results file has been written, then runs it.
    void IdleUntilVerdict()
    {
        Rig.Pump.AtDo(Rig.In(100), [this] { WatchVerdict(); });
        Rig.Idle();
    }

    std::vector<tJournalRunDetail> Runs()
    {
        tJournalReader reader(Rig.Folder.Path() + "journal.db");
        std::vector<tJournalRunDetail> runs;
        for (const tJournalRunRow& row : reader.Runs(100, ""))
            runs.push_back(reader.Run(row.Id));
        return runs;
    }

    bool Marked() const { return std::filesystem::exists(Rig.Folder.Path() + "handed-over.mark"); }

    tRunRig Rig;
    bool GaveUp = false;

private:
    void WatchVerdict()
    {
        if (!Rig.Results().empty())
            Rig.Form->bcontinue = false;
        else
            Rig.Pump.AtDo(Rig.In(100), [this] { WatchVerdict(); });
    }
};

std::string SecondLine(const std::string& results)
{
    const size_t a = results.find("\r\n");
    const size_t b = a == std::string::npos ? a : results.find("\r\n", a + 2);
    return b == std::string::npos ? "" : results.substr(a + 2, b - a - 2);
}

}  // namespace

TEST(OperatorSkip, ASkippedStepNeverLetsTheRunPass)
{
    // The shunt-out part holds at its four-wire step; the operator lifts it, skips, and puts it
    // back, by every way a skip is chosen.
    struct tWay {
        const char* Name;
        double ChooseMs;  ///< after the hold
        double BackMs;
        bool Button;
        bool Collector;
    };
    const tWay WAYS[] = {
        {"key 2 while the part is off", 500, 1000, false, false},
        {"key 2 with the part back", 1500, 1000, false, true},
        {"Skip button while the part is off", 500, 1000, true, false},
        {"Skip button with the part back", 1500, 1000, true, true},
    };
    for (const tWay& w : WAYS) {
        SCOPED_TRACE(w.Name);
        tScanRig s("demo-shunt-out.json");
        tRunRig& rig = s.Rig;
        rig.Start(w.Collector ? std::vector<std::string>{"ZEV", "5", "24"} : std::vector<std::string>{});
        rig.Pump.AtDo(rig.In(HOLD_MS), [&] { rig.Control("part remove"); });
        if (w.Button)
            rig.Pump.ClickAt(rig.In(HOLD_MS + w.ChooseMs), "btnSkip");
        else
            rig.Pump.KeyDownAt(rig.In(HOLD_MS + w.ChooseMs), '2');
        rig.Pump.AtDo(rig.In(HOLD_MS + w.BackMs), [&] { rig.Control("part connect"); });
        s.IdleUntilVerdict();

        EXPECT_EQ(rig.Form->GlobaltestResult, trFAILED);
        EXPECT_FALSE(StationLog().Contains("PROMPT: TEST PASSED"));
        EXPECT_FALSE(StationLog().Contains("PART PASSED -- STAMPING"));
        EXPECT_EQ(rig.Screen["lblStatus"].Caption, std::string("STEP SKIPPED: ") + HELD_STEP);
        if (w.Collector) {
            ASSERT_EQ(rig.Collector.Records.size(), 1u);
            const tCopyDataStruct& r = rig.Collector.Records[0];
            EXPECT_EQ(std::string(r.lpData.data(), r.cbData > 0 ? r.cbData - 1 : 0), "FAILED");
        } else {
            EXPECT_EQ(SecondLine(rig.Results()), "FAIL");
        }
        const std::vector<tJournalRunDetail> runs = s.Runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NE(runs[0].Row.Result, trPASS);
        int skips = 0;
        bool walkedOn = false;
        for (const tJournalStep& step : runs[0].Steps) {
            skips += step.Skips;
            if (step.Prompt == HELD_STEP) {
                EXPECT_EQ(step.Skips, 1);
            }
            walkedOn = walkedOn || step.Prompt == "SUPPLY OFF";
        }
        EXPECT_EQ(skips, 1);
        EXPECT_TRUE(walkedOn) << "the walk goes on after a skip";
    }
}

TEST(OperatorSkip, WithThePartLiftedTheBarKeepsTheReadingAndAChoiceSaysWhatItWaitsFor)
{
    // The held four-wire step fails when the part is lifted; off the fixture the part reads open,
    // which is no reading of it. Skip (key or button) waits for the part and says so.
    for (const bool button : {false, true}) {
        SCOPED_TRACE(button);
        tScanRig s("demo-shunt-out.json");
        tRunRig& rig = s.Rig;
        rig.Start();
        std::string held, lifted, told;
        rig.Pump.AtDo(rig.In(HOLD_MS - 100), [&] { held = rig.Screen["lblResist"].Caption; });
        rig.Pump.AtDo(rig.In(HOLD_MS), [&] { rig.Control("part remove"); });
        rig.Pump.AtDo(rig.In(HOLD_MS + 400), [&] { lifted = rig.Screen["lblResist"].Caption; });
        if (button)
            rig.Pump.ClickAt(rig.In(HOLD_MS + 500), "btnSkip");
        else
            rig.Pump.KeyDownAt(rig.In(HOLD_MS + 500), '2');
        rig.Pump.AtDo(rig.In(HOLD_MS + 800), [&] { told = rig.Screen["lblStatus"].Caption; });
        rig.Pump.AtDo(rig.In(HOLD_MS + 1000), [&] { rig.Control("part connect"); });
        s.IdleUntilVerdict();

        EXPECT_NE(held.find(" ohms"), std::string::npos) << held;
        EXPECT_EQ(held.find("100000000"), std::string::npos) << held;
        EXPECT_EQ(lifted, held);
        EXPECT_EQ(told, "PUT THE PART BACK TO GO ON");
        EXPECT_EQ(rig.Form->GlobaltestResult, trFAILED);
    }
}

TEST(OperatorScan, AScanDuringARunWaitsForTheVerdictWhichStaysUntilThePartIsOff)
{
    struct tCase {
        const char* Part;
        int Result;
        const char* Verdict;  ///< how the verdict line starts
        const char* Results;  ///< the results file's verdict
    };
    const tCase CASES[] = {
        {"demo-good.json", trPASS, "TEST PASSED", "PASS"},
        {"demo-short.json", trFAILED, "TEST FAILED", "FAIL"},
    };
    for (const tCase& c : CASES) {
        SCOPED_TRACE(c.Part);
        tScanRig s(c.Part);
        tRunRig& rig = s.Rig;
        rig.Start();
        rig.Pump.ScanAt(rig.In(3000), "DEMO");
        bool restartedMidRun = false;
        std::string next;
        rig.Pump.AtDo(rig.In(3500), [&] { restartedMidRun = rig.Process.Restarted || rig.Process.Terminated; });
        // The scan is seen taken for as long as the run goes on.
        rig.Pump.AtDo(rig.In(5000), [&] { next = rig.Screen["lblNext"].Visible ? rig.Screen["lblNext"].Caption : ""; });
        rig.Form->RunTest();
        EXPECT_FALSE(restartedMidRun);
        EXPECT_EQ(next, "NEXT TEST: DEMO");
        EXPECT_FALSE(rig.Process.Restarted) << "not before the verdict";
        EXPECT_EQ(rig.Form->GlobaltestResult, c.Result);
        rig.Form->TestPassed(rig.Form->GlobaltestResult);
        EXPECT_TRUE(rig.Process.Restarted) << "after the verdict";
        EXPECT_EQ(SecondLine(rig.Results()), c.Results);
        const std::string verdict = rig.Screen["lblPrompt"].Caption;
        const std::string when = rig.Screen["lblVerdictWhen"].Caption;
        EXPECT_EQ(verdict.rfind(c.Verdict, 0), 0u) << verdict;
        EXPECT_EQ(when.rfind("VERDICT AT ", 0), 0u) << when;
        EXPECT_EQ(when.size(), std::string("VERDICT AT 12:34:56").size()) << when;

        const std::vector<tJournalRunDetail> runs = s.Runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].Row.Result, c.Result);

        // The station the scan restarts does not test the same part again, and shows its
        // verdict, with its time and what failed, until it is taken off.
        s.Restart();
        std::string shown;
        std::string shownWhen;
        bool summaryShown = false;
        rig.Pump.AtDo(rig.In(2000), [&] {
            shown = rig.Screen["lblPrompt"].Caption;
            shownWhen = rig.Screen["lblVerdictWhen"].Visible ? rig.Screen["lblVerdictWhen"].Caption : "";
            summaryShown = rig.Screen["lblFailSummary"].Visible;
            rig.Form->bcontinue = false;
        });
        rig.Idle();
        EXPECT_EQ(s.Runs().size(), 1u);
        EXPECT_EQ(rig.Screen["lblStatus"].Caption, "REMOVE THE TESTED PART");
        EXPECT_EQ(rig.Screen["lblNext"].Caption, "TEST SELECTED: DEMO") << "beside the verdict";
        EXPECT_EQ(shown, verdict);
        EXPECT_EQ(shownWhen, when);
        EXPECT_EQ(summaryShown, c.Result != trPASS);
    }
}

TEST(OperatorScan, TheRestartedStationSaysWhatBecameOfTheScan)
{
    struct tCase {
        const char* Scan;
        const char* Note;
    };
    const tCase CASES[] = {
        {"DEMO", "TEST SELECTED: DEMO"},
        {"NOPE", "NOPE not found in current Department. RUNNING INSTEAD: DEMO"},
    };
    for (const tCase& c : CASES) {
        SCOPED_TRACE(c.Scan);
        tScanRig s("demo-good.json", false);
        tRunRig& rig = s.Rig;
        rig.Start();
        rig.Pump.ScanAt(rig.In(500), c.Scan);
        rig.Pump.AtDo(rig.In(1000), [&] { rig.Form->bcontinue = false; });
        rig.Idle();
        ASSERT_TRUE(rig.Process.Restarted);

        s.Restart();
        std::string shown;
        rig.Pump.AtDo(rig.In(1000), [&] {
            shown = rig.Screen["lblScanNote"].Visible ? rig.Screen["lblScanNote"].Caption : "";
            rig.Control("part connect");
        });
        s.IdleUntilVerdict();
        EXPECT_EQ(shown, c.Note) << "until the next part";
        EXPECT_FALSE(rig.Screen["lblScanNote"].Visible) << "the next part's run took it away";
        EXPECT_EQ(s.Runs().size(), 1u);
    }
}

TEST(CollectorMode, OneConnectionOfAPartGivesOneVerdict)
{
    tScanRig s("demo-good.json");
    tRunRig& rig = s.Rig;
    const std::vector<std::string> zev = {"ZEV", "5", "24"};
    rig.Start(zev);
    rig.Idle();  // the verdict ends the station
    ASSERT_EQ(rig.Collector.Records.size(), 1u);
    EXPECT_TRUE(s.Marked());

    // The collector starts the station again while the part is still on: no second verdict.
    s.Restart(zev);
    rig.Pump.AtDo(rig.In(3000), [&] { rig.Control("part remove"); });
    rig.Pump.AtDo(rig.In(4000), [&] {
        EXPECT_FALSE(s.Marked()) << "taking the part off forgets it";
        EXPECT_EQ(rig.Screen["lblStatus"].Caption, "PLEASE CONNECT PRODUCT REV120909");
        rig.Control("part connect");
    });
    std::string waiting;
    std::string verdict;
    rig.Pump.AtDo(rig.In(2000), [&] {
        waiting = rig.Screen["lblStatus"].Caption;
        verdict = rig.Screen["lblPrompt"].Caption + " / " + rig.Screen["lblVerdictWhen"].Caption;
    });
    rig.Idle();
    EXPECT_EQ(waiting, "REMOVE THE TESTED PART");
    EXPECT_EQ(verdict.rfind("TEST PASSED / VERDICT AT ", 0), 0u) << "the operator sees the verdict: " << verdict;
    EXPECT_EQ(rig.Collector.Records.size(), 2u) << "the part put on again is tested again";
    EXPECT_EQ(s.Runs().size(), 2u);
}

TEST(CollectorMode, APartLeftOnAfterACrashMidRunIsTested)
{
    tScanRig s("demo-good.json");
    tRunRig& rig = s.Rig;
    const std::vector<std::string> zev = {"ZEV", "5", "24"};
    rig.Start(zev);
    rig.Idle();
    ASSERT_TRUE(s.Marked());

    // The restarted station waits; the part is taken off and put on again, and the station
    // dies in the middle of that part's run.
    s.Restart(zev);
    struct tCrash {};
    rig.Form->StepExecutor = [](tStep&, uint16_t&, std::string&) -> uint8_t { throw tCrash{}; };
    rig.Pump.AtDo(rig.In(1000), [&] { rig.Control("part remove"); });
    rig.Pump.AtDo(rig.In(2000), [&] { rig.Control("part connect"); });
    EXPECT_THROW(rig.Idle(), tCrash);
    EXPECT_FALSE(s.Marked()) << "the run that started took the mark away";

    s.Restart(zev);
    rig.Idle();
    EXPECT_EQ(rig.Collector.Records.size(), 2u);
    EXPECT_EQ(rig.Form->GlobaltestResult, trPASS);
}
