// The demo test (db/demo.sql) run by the real station against the simulator's demo parts
// (sim/parts/): the good part passes every function, each faulty part stops the run at the
// step db/DEMO_PART.md names, and the signature waits show each net in a colour of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "platform/StationLog.h"
#include "tests/shell/RunRig.h"

namespace {

constexpr double HOLD_MS = 5000;       ///< how long a faulty part is left on the fixture
constexpr double GIVE_UP_MS = 120000;  ///< a run still going by then holds where it should not

/// Demo options that turn the failed-step loop off: a part failure then fails its function.
const char* const NO_FAILED_LOOP = "F_TestOptions_U_Options=0";
/// Demo options that end the run at the first failed function with the detailed message.
const char* const EXIT_ON_FAIL = "F_TestOptions_U_OnFail=1";

std::string PartFile(const std::string& name)
{
    return std::string(SIM_PARTS_DIR) + "/" + name;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// What one execution of a step came to, as the run driver saw it.
struct tStepRecord {
    std::string Prompt;
    uint8_t Result;
    bool FailOnPresent;
    std::string FailOnName;
    double EndMs;      ///< virtual time since the station started
    std::string Resp;  ///< the run's response text after the step
};

/// The demo station with a part model on the fixture and every step's outcome recorded.
class tDemoRig {
public:
    /// `options` is an assignment list for the demo's options row ("" keeps the demo's own).
    /// `args` are the station's command line (the collector's, for one).
    explicit tDemoRig(const std::string& partFile, const std::string& options = "",
                      const std::vector<std::string>& args = {})
            : Rig(
                  [options](TestDb& db) {
                      db.demo();
                      if (!options.empty())
                          db.sql("UPDATE tOptions SET " + options + ";");
                  },
                  true, tRigBoards::SIMULATOR)
    {
        EXPECT_EQ(Rig.Control("load " + partFile), "OK");
        Rig.Start(args);
        Rig.Form->StepExecutor = [this](tStep& step, uint16_t& next, std::string& resp) {
            const uint8_t r = ExecuteStep(Rig.Form->StepContext(), step, next, resp);
            Steps.push_back({step.sPrompt, r, Rig.Form->bFailOnConditionPresent, Rig.Form->sFailOnName,
                             Rig.Clock.ElapsedMs(), resp});
            return r;
        };
        // A run that holds where it should not still ends, and the test says so.
        Rig.Pump.AtDo(Rig.In(GIVE_UP_MS), [this] {
            GaveUp = true;
            Rig.Control("part remove");
        });
    }

    void Run() { Rig.Form->RunTest(); }

    /// The prompt line's texts in the order shown, from the station log's lines [from, to).
    static std::vector<std::string> Prompts(size_t from = 0, size_t to = SIZE_MAX)
    {
        std::vector<std::string> prompts;
        const std::vector<std::string> lines = StationLog().Recent();
        for (size_t k = from; k < lines.size() && k < to; ++k)
            if (lines[k].rfind("PROMPT: ", 0) == 0)
                prompts.push_back(lines[k].substr(8));
        return prompts;
    }

    /// The first step execution that did not pass, none when all passed.
    const tStepRecord* FirstFailure() const
    {
        for (const tStepRecord& s : Steps)
            if (s.Result != trNOTCOMPLETE)
                return &s;
        return nullptr;
    }

    tRunRig Rig;
    std::vector<tStepRecord> Steps;
    bool GaveUp = false;
};

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

/// The demo's steps in run order.
const std::vector<std::string> DEMO_STEPS = {
    "BATT SHORTED TO ANOTHER CIRCUIT",
    "CHECK BATT CIRCUIT",
    "BATT SHORT CHECK OFF",
    "CHECK SIG-B CIRCUIT",
    "CHECK SENSE CIRCUIT",
    "CHECK IGN CIRCUIT",
    "CHECK SIG-A CIRCUIT",
    "CHECK LAMP RESISTOR R1",
    "CHECK BLEED RESISTOR R3",
    "MEASURE LAMP RESISTOR R1",
    "MEASURE SHUNT RS1",
    "MEASURE CONTACT CT1",
    "MEASURE PASSLOCK KEY",
    "CHECK ZENER DIODE ZD1",
    "MEASURE ZD1 PATH WITH 12 V ON B4",
    "CHECK DIODE D1",
    "HOLD GROUND EYELET E1 AT STATION GROUND",
    "CHECK GROUND RESISTOR R2",
    "SIG-A SHORTED TO ANOTHER CIRCUIT",
    "CHECK SIG-A, SHORTS ARMED",
    "SIG-A SHORT CHECK OFF",
    "SUPPLY ON, 12 V TO THE ELECTRONICS",
    "ECL SUPPLY",
    "NEGATIVE ECL SUPPLY",
    "CLOSE RELAY 3",
    "ECU ANSWERS ON THE CLASSII LINE",
    "PART SWITCHES INPUTS 1 AND 3",
    "LAMP RESISTOR RATIO",
    "LAMP LIT FROM B4, EYELET GROUNDED",
    "SUPPLY OFF",
};

std::vector<std::string> PromptsOf(const std::vector<tStepRecord>& steps)
{
    std::vector<std::string> prompts;
    for (const tStepRecord& s : steps)
        prompts.push_back(s.Prompt);
    return prompts;
}

}  // namespace

TEST(DemoRun, TheGoodPartPassesEveryFunction)
{
    tDemoRig demo(PartFile("demo-good.json"));
    demo.Run();
    EXPECT_FALSE(demo.GaveUp);
    EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trPASS);
    EXPECT_EQ(PromptsOf(demo.Steps), DEMO_STEPS);
    EXPECT_EQ(demo.FirstFailure(), nullptr) << demo.FirstFailure()->Prompt;
    const std::vector<std::string> prompts = tDemoRig::Prompts();
    EXPECT_NE(std::find(prompts.begin(), prompts.end(), "TEST PASSED"), prompts.end());
    for (const std::string& p : prompts)
        EXPECT_FALSE(StartsWith(p, "TEST FAILED")) << p;
    // The only message box is the ClassII step's note of the lines it exchanges.
    EXPECT_EQ(demo.Rig.Pump.Messages, std::vector<std::string>{"sOut: 12AB  sIn: 34CD"});
}

TEST(DemoRun, TheInspectionSheetLeadsEachFunctionWithItsVerdict)
{
    // CONTINUITY's first step gives no response: a passed function must still read PASS, and
    // the short part's CONTINUITY FAIL. The sheet tells when, where, what and how the run ended.
    struct tCase {
        const char* Part;
        const char* Verdict;
        const char* Continuity;
    };
    for (const tCase& c :
         {tCase{"demo-good.json", "TEST PASSED", "PASS"}, tCase{"demo-short.json", "TEST FAILED", "FAIL"}}) {
        SCOPED_TRACE(c.Part);
        tDemoRig demo(PartFile(c.Part), std::string(NO_FAILED_LOOP) + ", F_TestOptions_U_Inspect=1");
        demo.Run();
        tHandOff& handOff = demo.Rig.Form->HandOff;
        handOff.UpdateInspectSheet(demo.Rig.Form->Driver.InspectionRecord());
        ASSERT_NE(handOff.InspectSheet, nullptr);
        const auto& specs = handOff.InspectSheet->Screen["stgSpecs"].Cells;
        ASSERT_EQ(specs[1][0], "CONTINUITY");
        EXPECT_EQ(specs[1][1], c.Continuity);
        for (size_t row = 2; row <= 6; ++row) {
            SCOPED_TRACE(specs[row][0]);
            EXPECT_TRUE(specs[row][1] == "PASS" || StartsWith(specs[row][1], "PASS: ")) << specs[row][1];
        }
        const auto& params = handOff.InspectSheet->Screen["stgParams"].Cells;
        std::map<std::string, std::string> facts;
        for (const auto& row : params)
            facts[row[0]] = row[1];
        EXPECT_EQ(facts["Verdict"], c.Verdict);
        EXPECT_EQ(facts["Date and time"].size(), 19u) << facts["Date and time"];
        EXPECT_FALSE(facts["Station"].empty());
        EXPECT_FALSE(facts["Test"].empty());
        EXPECT_TRUE(facts.count("Serial"));
        const std::string line = handOff.InspectSheet->Screen["pnlSource"].Caption;
        EXPECT_NE(line.find(c.Verdict), std::string::npos) << line;
        EXPECT_NE(handOff.InspectSheet->AsText().find(facts["Date and time"]), std::string::npos);
    }
}

TEST(DemoRun, TheResistanceFunctionMeasuresTheGoodPart)
{
    tDemoRig demo(PartFile("demo-good.json"));
    demo.Run();
    std::map<std::string, std::string> resp;
    for (const tStepRecord& s : demo.Steps)
        resp[s.Prompt] = s.Resp;
    // The measured numbers, read back from the response texts.
    const auto number = [](const std::string& text, const std::string& before) {
        const size_t at = text.find(before);
        return at == std::string::npos ? -1.0 : std::stod(text.substr(at + before.size()));
    };
    EXPECT_NEAR(number(resp["MEASURE LAMP RESISTOR R1"], "Measured : "), 1000.0, 5.0);
    EXPECT_NEAR(number(resp["MEASURE SHUNT RS1"], "Measured : "), 47.0, 0.2);
    EXPECT_NEAR(number(resp["MEASURE CONTACT CT1"], "Measured : "), 1.5, 0.05);
    EXPECT_TRUE(StartsWith(resp["MEASURE PASSLOCK KEY"], "Measured data=CD 2  ")) << resp["MEASURE PASSLOCK KEY"];
    EXPECT_NEAR(number(resp["MEASURE PASSLOCK KEY"], "CD 2  "), 617.0, 0.5);
    EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trPASS);
}

TEST(DemoRun, D1InItsSecondPositionPassesByTheSecondAlternative)
{
    // The harness family's other build: D1 from C5 to C6, B6 and B7 empty.
    TempFolder folder("demo-d1");
    const std::string model = folder.Path() + "demo-d1-second.json";
    std::string text = ReadFile(PartFile("demo-good.json"));
    const std::string d1 = "{\"anode\": 14, \"cathode\": 15";
    ASSERT_NE(text.find(d1), std::string::npos);
    text.replace(text.find(d1), d1.size(), "{\"anode\": 21, \"cathode\": 22");
    std::ofstream(model) << text;

    tDemoRig demo(model);
    demo.Run();
    EXPECT_FALSE(demo.GaveUp);
    EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trPASS);
    EXPECT_EQ(demo.FirstFailure(), nullptr) << demo.FirstFailure()->Prompt;
}

TEST(DemoRun, EachFaultHoldsAtItsStepUntilThePartIsRemovedThenItsFunctionFails)
{
    const struct {
        const char* Part;
        const char* Step;
        const char* Function;
    } CASES[] = {
        {"demo-open-wire.json", "CHECK SIG-A CIRCUIT", "CONTINUITY"},
        {"demo-swapped-pins.json", "CHECK SIG-B CIRCUIT", "CONTINUITY"},
        {"demo-resistor-out.json", "CHECK LAMP RESISTOR R1", "RESISTANCE"},
        {"demo-shunt-out.json", "MEASURE SHUNT RS1", "RESISTANCE"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Part);
        tDemoRig demo(PartFile(c.Part), NO_FAILED_LOOP);
        std::string heldPrompt;
        size_t logAtRemoval = 0;
        demo.Rig.Pump.AtDo(demo.Rig.In(HOLD_MS), [&] {
            heldPrompt = demo.Rig.Screen["lblPrompt"].Caption;
            logAtRemoval = StationLog().Recent().size();
            demo.Rig.Control("part remove");
        });
        demo.Run();

        EXPECT_FALSE(demo.GaveUp);
        EXPECT_EQ(heldPrompt, c.Step) << "the step's prompt is shown while it holds";
        const tStepRecord* failed = demo.FirstFailure();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->Prompt, c.Step);
        EXPECT_GE(failed->EndMs, HOLD_MS) << "no time limit: the step held until the part went";

        // Nothing failed before the part was removed; then the function failed by name.
        for (const std::string& p : tDemoRig::Prompts(0, logAtRemoval))
            EXPECT_FALSE(StartsWith(p, "TEST FAILED")) << p;
        std::string firstVerdict;
        for (const std::string& p : tDemoRig::Prompts(logAtRemoval))
            if (firstVerdict.empty() && StartsWith(p, "TEST "))
                firstVerdict = p;
        EXPECT_EQ(firstVerdict, std::string("TEST FAILED:  ") + c.Function);
        EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trFAILED);
    }
}

TEST(DemoRun, TheShortIsCaughtByTheArmedShortCheckByItself)
{
    // The demo's own options: the run ends without the operator, only CONTINUITY failing.
    {
        tDemoRig demo(PartFile("demo-short.json"));
        demo.Run();
        EXPECT_FALSE(demo.GaveUp);
        const tStepRecord* failed = demo.FirstFailure();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->Prompt, "CHECK BATT CIRCUIT");
        EXPECT_EQ(failed->Result, trFAILED);
        EXPECT_TRUE(failed->FailOnPresent);
        EXPECT_EQ(failed->FailOnName, "BATT SHORTED TO ANOTHER CIRCUIT");
        EXPECT_FALSE(StationLog().Contains("PART DISCONNECTED"));

        std::vector<std::string> failures;
        for (const std::string& p : tDemoRig::Prompts())
            if (StartsWith(p, "TEST FAILED"))
                failures.push_back(p);
        EXPECT_EQ(failures, (std::vector<std::string>{"TEST FAILED:  CONTINUITY", "TEST FAILED"}));
        EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trFAILED);
    }
    // With exit-on-fail the run ends there, under the name of the short check.
    {
        tDemoRig demo(PartFile("demo-short.json"), EXIT_ON_FAIL);
        demo.Run();
        EXPECT_EQ(PromptsOf(demo.Steps),
                  (std::vector<std::string>{"BATT SHORTED TO ANOTHER CIRCUIT", "CHECK BATT CIRCUIT"}));
        EXPECT_EQ(demo.Rig.Screen["lblPrompt"].Caption, "TEST FAILED:  BATT SHORTED TO ANOTHER CIRCUIT");
        EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trFAILED);
    }
}

TEST(DemoRun, TheOperatorRepairsAHeldPartAndRepeatsTheStep)
{
    // The demo's own options keep the failed-step loop: removing the part opens it, and once a
    // sound part is back Repeat lets the held step measure again.
    tDemoRig demo(PartFile("demo-open-wire.json"));
    tRunRig& rig = demo.Rig;
    rig.Pump.AtDo(rig.In(HOLD_MS), [&] { rig.Control("part remove"); });
    rig.Pump.AtDo(rig.In(HOLD_MS + 1000), [&] {
        EXPECT_TRUE(rig.Screen["pnlFail"].Visible);
        rig.Control("load " + PartFile("demo-good.json"));
        rig.Control("part connect");
    });
    rig.Pump.KeyDownAt(rig.In(HOLD_MS + 2000), '1');
    demo.Run();

    EXPECT_FALSE(demo.GaveUp);
    EXPECT_TRUE(StationLog().Contains("STATUS: PART WAS DISCONNECTED"));
    EXPECT_EQ(demo.FirstFailure(), nullptr);
    EXPECT_EQ(PromptsOf(demo.Steps), DEMO_STEPS);
    EXPECT_GE(demo.Steps[6].EndMs, HOLD_MS + 2000);
    EXPECT_EQ(rig.Form->GlobaltestResult, trPASS);
}

namespace {

/// The nets of the demo part whose channels read alike in the signature state (db/DEMO_PART.md);
/// every other channel reads alone (D1's cathode lies 0.7 V below its anode).
const std::vector<std::set<int>> DEMO_NETS = {
    {1, 2, 3}, {4, 5}, {6, 7, 8, 9}, {10, 11}, {12, 13}, {16, 17, 18}, {19, 20}, {23, 24},
};

int NetOf(int channel)
{
    for (size_t n = 0; n < DEMO_NETS.size(); ++n)
        if (DEMO_NETS[n].count(channel) != 0)
            return static_cast<int>(n);
    return -1;
}

/// The lamps of the live tree at one moment of a signature wait: channel -> colour.
struct tLampSnapshot {
    std::string Step;
    std::map<int, uint32_t> Colors;
};

/// Each net of the tree in one colour of its own, each lone channel white; "" when so.
std::string GroupingFault(const tLampSnapshot& shot)
{
    std::map<int, uint32_t> netColor;
    std::set<uint32_t> used;
    for (const auto& [channel, color] : shot.Colors) {
        const int net = NetOf(channel);
        const std::string where = " at " + std::to_string(channel);
        if (net < 0) {
            if (color != clWhite)
                return "a lone channel not white" + where;
            continue;
        }
        if (color == clWhite)
            return "a net channel white" + where;
        const auto [it, added] = netColor.emplace(net, color);
        if (!added && it->second != color)
            return "a net in two colours" + where;
        if (added && !used.insert(color).second)
            return "two nets share a colour" + where;
    }
    return "";
}

}  // namespace

TEST(DemoRun, TheSignatureWaitShowsEachNetInAColourOfItsOwn)
{
    tDemoRig demo(PartFile("demo-good.json"));
    TfrmTestRun& form = *demo.Rig.Form;
    std::vector<tLampSnapshot> shots;
    // On every pass of the window's messages: while a step waits for its signature and the
    // lamps of the live tree are painted, note them.
    std::function<void()> look = [&] {
        demo.Rig.Pump.AtDo(demo.Rig.In(1), look);
        if (form.iFuncCount < 1 || static_cast<size_t>(form.iFuncCount) >= form.ltFuncList.size())
            return;
        const tStepList& steps = form.ltFuncList[static_cast<size_t>(form.iFuncCount)];
        if (form.iCurrStep < 1 || static_cast<size_t>(form.iCurrStep) >= steps.size())
            return;
        const tStep& step = *steps[static_cast<size_t>(form.iCurrStep)];
        if (!step.bSig)
            return;
        tLampSnapshot shot{step.sPrompt, {}};
        for (int i = 1; i <= form.iChlNum; ++i) {
            if (form.ltChlinTree[static_cast<size_t>(i - 1)] != '1')
                continue;
            const uint32_t color = demo.Rig.Screen[form.ltCirs[static_cast<size_t>(i)]].Color;
            if (color == clGray)
                return;  // not read yet
            shot.Colors[i] = color;
        }
        shots.push_back(shot);
    };
    demo.Rig.Pump.AtDo(demo.Rig.In(0), look);
    demo.Run();
    ASSERT_EQ(form.GlobaltestResult, trPASS);

    std::set<std::string> seen;
    for (const tLampSnapshot& shot : shots) {
        seen.insert(shot.Step);
        EXPECT_EQ(GroupingFault(shot), "") << shot.Step;
    }
    // Every step with a signature phase was seen waiting with its lamps painted.
    EXPECT_EQ(seen, (std::set<std::string>{"CHECK SIG-B CIRCUIT", "CHECK SENSE CIRCUIT", "CHECK IGN CIRCUIT",
                                           "CHECK SIG-A CIRCUIT", "CHECK LAMP RESISTOR R1", "CHECK BLEED RESISTOR R3",
                                           "CHECK GROUND RESISTOR R2"}));
}

namespace {
struct tBiasFault {
    const char* Endpoint;
    const char* Fault;
};

// The demo's 24 channels use the bias boards behind 2133 and 2134.
constexpr tBiasFault BIAS_FAULTS[] = {
    {"2133", "stall"}, {"2133", "refuse"}, {"2133", "reset"}, {"2133", "drop"}, {"2134", "stall"},
};
constexpr int CLOSE_PASSES = 10;  ///< pump passes in half a second of a waiting exchange

size_t MostRepeated(const std::vector<std::string>& messages)
{
    std::map<std::string, size_t> seen;
    size_t most = 0;
    for (const std::string& m : messages)
        most = std::max(most, ++seen[m]);
    return most;
}

/// Sets the fault when the first bias step starts.
void FaultAtFirstBiasStep(tDemoRig& demo, const tBiasFault& f)
{
    auto run = demo.Rig.Form->StepExecutor;
    demo.Rig.Form->StepExecutor = [&demo, f, run, set = false](tStep& step, uint16_t& next, std::string& resp) mutable {
        if (!set) {
            demo.Rig.Control(std::string("fault ") + f.Endpoint + " " + f.Fault);
            set = true;
        }
        return run(step, next, resp);
    };
}
}  // namespace

TEST(DemoRun, ACloseIsHonouredAtOnceWhileABiasBoardFails)
{
    for (const tBiasFault& f : BIAS_FAULTS) {
        const std::string name = std::string(f.Endpoint) + " " + f.Fault;
        tDemoRig demo(PartFile("demo-good.json"));
        FaultAtFirstBiasStep(demo, f);
        int closedAt = 0;
        demo.Rig.Pump.AtDo(demo.Rig.In(300), [&] {
            demo.Rig.Pump.Closed = true;
            closedAt = demo.Rig.Pump.Polls;
        });
        demo.Run();
        EXPECT_GT(closedAt, 0) << name;
        EXPECT_LE(demo.Rig.Pump.Polls - closedAt, CLOSE_PASSES) << name;
        EXPECT_LE(MostRepeated(demo.Rig.Pump.Messages), 1u) << name;
        EXPECT_NE(demo.Rig.Form->GlobaltestResult, trPASS) << name;
    }
}

TEST(DemoRun, TheNextPartPassesOnceTheBiasBoardIsBack)
{
    for (const tBiasFault& f : BIAS_FAULTS) {
        const std::string name = std::string(f.Endpoint) + " " + f.Fault;
        tDemoRig demo(PartFile("demo-good.json"));
        FaultAtFirstBiasStep(demo, f);
        demo.Rig.Pump.AtDo(demo.Rig.In(1500), [&] { demo.Rig.Control(std::string("fault ") + f.Endpoint + " none"); });
        demo.Run();
        EXPECT_LE(MostRepeated(demo.Rig.Pump.Messages), 1u) << name;
        EXPECT_TRUE(StationLog().Contains(demo.Rig.Sim->Host(f.Endpoint))) << name << ": the log names the board";
        demo.Steps.clear();
        demo.Rig.Pump.Messages.clear();
        demo.Run();
        EXPECT_FALSE(demo.GaveUp) << name;
        EXPECT_EQ(demo.FirstFailure(), nullptr) << name << ": " << demo.FirstFailure()->Prompt;
        EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trPASS) << name;
    }
}

// ---- a board that cannot be read is a board fault, never a finding on the part ----

namespace {

/// A fault set through the simulator's control channel while a step of the good part runs.
struct tRunFault {
    std::string Control;  ///< "fault 2133 refuse", "fault board 1 nevertake"
    std::string Names;    ///< what the status line names when the run is aborted
    bool MayPass;         ///< the demo never needs the board, so the run may pass
};

/// Names the case by its control line in the test's listing, not as a byte dump.
void PrintTo(const tRunFault& f, std::ostream* out)
{
    *out << f.Control;
}

std::vector<tRunFault> RunFaults()
{
    std::vector<tRunFault> faults;
    for (const char* endpoint : {"2101", "2102", "2133", "2134", "2135"})
        for (const char* fault : {"refuse", "stall", "drop", "reset"})
            faults.push_back({std::string("fault ") + endpoint + " " + fault, std::string("board ") + endpoint,
                              std::string(endpoint) == "2135"});
    faults.push_back({"fault board 1 nevertake", "bias board 1", false});
    faults.push_back({"fault board 3 nevertake", "bias board 3", false});
    return faults;
}

/// Sets `control` 200 ms into the step `atStep` (the demo's first conductivity step unless
/// told), and `clear` (when given) clearAfterMs later.
void FaultMidStep(tDemoRig& demo, const std::string& control, const std::string& clear = "", double clearAfterMs = 0,
                  const std::string& atStep = "CHECK BATT CIRCUIT")
{
    auto run = demo.Rig.Form->StepExecutor;
    demo.Rig.Form->StepExecutor = [&demo, control, clear, clearAfterMs, atStep, run,
                                   set = false](tStep& step, uint16_t& next, std::string& resp) mutable {
        if (!set && step.sPrompt == atStep) {
            set = true;
            demo.Rig.Pump.AtDo(demo.Rig.In(200), [&demo, control] { EXPECT_EQ(demo.Rig.Control(control), "OK"); });
            if (!clear.empty())
                demo.Rig.Pump.AtDo(demo.Rig.In(200 + clearAfterMs), [&demo, clear] { demo.Rig.Control(clear); });
        }
        return run(step, next, resp);
    };
}

/// The run's ending as the operator and the log see it: never a part failure or a pin.
void ExpectNoPartFinding(const tDemoRig& demo, size_t logFrom, const std::string& name)
{
    EXPECT_FALSE(demo.GaveUp) << name;
    EXPECT_NE(demo.Rig.Form->GlobaltestResult, trFAILED) << name;
    EXPECT_NE(demo.Rig.Form->GlobaltestResult, trSUDDENFAIL) << name;
    for (const tStepRecord& s : demo.Steps)
        EXPECT_TRUE(s.Result == trNOTCOMPLETE || s.Result == trAbort) << name << ": " << s.Prompt;
    for (const std::string& p : tDemoRig::Prompts(logFrom))
        EXPECT_FALSE(StartsWith(p, "TEST FAILED")) << name << ": " << p;
    const std::vector<std::string> lines = StationLog().Recent();
    for (size_t k = logFrom; k < lines.size(); ++k)
        EXPECT_FALSE(StartsWith(lines[k], "DIAGNOSIS: ")) << name << ": " << lines[k];
}

class BoardFaultRun : public testing::TestWithParam<tRunFault> {};

}  // namespace

TEST_P(BoardFaultRun, AbortsNamingTheBoardOrPasses)
{
    const tRunFault& f = GetParam();
    tDemoRig demo(PartFile("demo-good.json"), NO_FAILED_LOOP);
    demo.Rig.Services.OpenJournal = OpenSqliteRunJournal;
    FaultMidStep(demo, f.Control);
    const size_t logFrom = StationLog().Recent().size();
    demo.Run();

    ExpectNoPartFinding(demo, logFrom, f.Control);
    const uint8_t result = demo.Rig.Form->GlobaltestResult;
    if (f.MayPass && result == trPASS)
        return;
    ASSERT_EQ(result, trAbort) << f.Control;
    EXPECT_EQ(demo.Rig.Screen["lblPrompt"].Caption, "TEST ABORTED") << f.Control;
    const std::string status = demo.Rig.Screen["lblStatus"].Caption;
    EXPECT_NE(status.find(f.Names), std::string::npos) << f.Control << ": " << status;
    EXPECT_TRUE(StationLog().Contains("RUN ABORTED: " + status)) << f.Control;

    // The journal holds the board fault and no pin.
    tJournalReader reader(demo.Rig.Folder.Path() + "journal.db");
    const std::vector<tJournalRunRow> runs = reader.Runs(1, "");
    ASSERT_EQ(runs.size(), 1u) << f.Control;
    const tJournalRunDetail run = reader.Run(runs[0].Id);
    EXPECT_EQ(run.Row.Verdict, "TEST ABORTED") << f.Control;
    ASSERT_EQ(run.Diagnoses.size(), 1u) << f.Control;
    EXPECT_EQ(run.Diagnoses[0].Kind, "BOARD") << f.Control;
    EXPECT_NE(run.Diagnoses[0].Text.find(f.Names), std::string::npos) << f.Control;
}

INSTANTIATE_TEST_SUITE_P(EveryEndpointAndFault, BoardFaultRun, testing::ValuesIn(RunFaults()),
                         [](const testing::TestParamInfo<tRunFault>& info) {
                             std::string name = info.param.Control.substr(6);
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

namespace {
std::string SecondLine(const std::string& results)
{
    const size_t a = results.find("\r\n");
    const size_t b = a == std::string::npos ? a : results.find("\r\n", a + 2);
    return b == std::string::npos ? "" : results.substr(a + 2, b - a - 2);
}
}  // namespace

TEST(BoardFaultRun, AFailureFoundFirstEndsTheRunFailedWithTheBoardNamed)
{
    // The short part fails CONTINUITY; a board fails later, in RESISTANCE. The part has failed:
    // screen, results file, collector and journal all say so, and the board is named beside it.
    struct tCase {
        const char* Control;
        const char* Names;
        bool Collector;
    };
    const tCase cases[] = {
        {"fault 2101 refuse", "board 2101", false}, {"fault 2102 refuse", "board 2102", false},
        {"fault 2133 refuse", "board 2133", false}, {"fault 2133 stall", "board 2133", true},
        {"fault 2134 refuse", "board 2134", true},  {"fault board 1 nevertake", "bias board 1", false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Control);
        tDemoRig demo(PartFile("demo-short.json"), NO_FAILED_LOOP,
                      c.Collector ? std::vector<std::string>{"ZEV", "5", "24"} : std::vector<std::string>{});
        demo.Rig.Services.OpenJournal = OpenSqliteRunJournal;
        FaultMidStep(demo, c.Control, "", 0, "CHECK LAMP RESISTOR R1");
        demo.Run();

        EXPECT_FALSE(demo.GaveUp);
        ASSERT_EQ(demo.Rig.Form->GlobaltestResult, trFAILED);
        EXPECT_EQ(demo.Rig.Screen["lblPrompt"].Caption, "TEST FAILED");
        const std::string status = demo.Rig.Screen["lblStatus"].Caption;
        EXPECT_TRUE(StartsWith(status, "BOARD FAULT: ")) << status;
        EXPECT_NE(status.find(c.Names), std::string::npos) << status;
        EXPECT_EQ(demo.Rig.Form->PE2014->modbus, 0);

        tJournalReader reader(demo.Rig.Folder.Path() + "journal.db");
        const std::vector<tJournalRunRow> runs = reader.Runs(1, "");
        ASSERT_EQ(runs.size(), 1u);
        const tJournalRunDetail run = reader.Run(runs[0].Id);
        EXPECT_EQ(run.Row.Verdict, "TEST FAILED");
        EXPECT_EQ(run.Row.Result, trFAILED);
        bool board = false;
        for (const auto& d : run.Diagnoses)
            board = board || (d.Kind == "BOARD" && d.Text.find(c.Names) != std::string::npos);
        EXPECT_TRUE(board) << "the journal names the board";

        demo.Rig.Form->TestPassed(demo.Rig.Form->GlobaltestResult);
        if (c.Collector) {
            ASSERT_EQ(demo.Rig.Collector.Records.size(), 1u);
            const tCopyDataStruct& r = demo.Rig.Collector.Records[0];
            EXPECT_EQ(std::string(r.lpData.data(), r.cbData > 0 ? r.cbData - 1 : 0), "FAILED");
        } else {
            EXPECT_EQ(SecondLine(demo.Rig.Results()), "FAIL");
        }
    }
}

TEST(BoardFaultRun, ABoardBackWithinTheRetriesLetsTheGoodPartPass)
{
    // A refusal that ends while the step retries (the controller's own refusal costs 1.5 s a
    // try): the step goes on with fresh readings.
    for (const char* endpoint : {"2101", "2133", "2134"}) {
        const std::string name = std::string("fault ") + endpoint + " refuse";
        tDemoRig demo(PartFile("demo-good.json"), NO_FAILED_LOOP);
        FaultMidStep(demo, name, std::string("fault ") + endpoint + " none", 1500);
        const size_t logFrom = StationLog().Recent().size();
        demo.Run();
        ExpectNoPartFinding(demo, logFrom, name);
        EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trPASS) << name << ": " << demo.Rig.Screen["lblStatus"].Caption;
        EXPECT_EQ(PromptsOf(demo.Steps), DEMO_STEPS) << name;
    }
}

TEST(BoardFaultRun, TheFailSignalFollowsAnAbortWhileTheControllerAnswers)
{
    tDemoRig demo(PartFile("demo-good.json"), std::string(NO_FAILED_LOOP) + ", I_TestOptions_U_Stamp=100");
    FaultMidStep(demo, "fault 2133 refuse");
    demo.Run();
    ASSERT_EQ(demo.Rig.Form->GlobaltestResult, trAbort);
    const auto status = nlohmann::json::parse(demo.Rig.Control("status"));
    std::vector<int> signals;
    for (const auto& change : status["outputHistory"])
        if (signals.empty() || signals.back() != change[1])
            signals.push_back(change[1]);
    ASSERT_GE(signals.size(), 2u);
    EXPECT_EQ(std::vector<int>(signals.end() - 2, signals.end()), (std::vector<int>{2, 0}));
    EXPECT_EQ(demo.Rig.Form->PE2014->modbus, 0);
}

TEST(BoardFaultRun, NoFailSignalErrorWhenTheControllerIsGone)
{
    tDemoRig demo(PartFile("demo-good.json"), std::string(NO_FAILED_LOOP) + ", I_TestOptions_U_Stamp=100");
    FaultMidStep(demo, "fault 2101 refuse");
    demo.Run();
    EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trAbort);
    EXPECT_TRUE(StationLog().Contains("FAIL SIGNAL NOT SENT"));
    EXPECT_LE(MostRepeated(demo.Rig.Pump.Messages), 1u);
    EXPECT_EQ(demo.Rig.Form->PE2014->modbus, 0);
}

TEST(BoardFaultRun, ACloseMidRunIsNoBoardError)
{
    tDemoRig demo(PartFile("demo-good.json"), NO_FAILED_LOOP);
    demo.Rig.Pump.AtDo(demo.Rig.In(2000), [&] { demo.Rig.Pump.Closed = true; });
    const size_t logFrom = StationLog().Recent().size();
    demo.Run();
    EXPECT_EQ(demo.Rig.Form->GlobaltestResult, trAbort);
    EXPECT_EQ(demo.Rig.Screen["lblStatus"].Caption, "RUN ENDED: STATION CLOSED");
    EXPECT_TRUE(demo.Rig.Pump.Messages.empty()) << demo.Rig.Pump.Messages.front();
    const std::vector<std::string> lines = StationLog().Recent();
    for (size_t k = logFrom; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k].find("BOARD LINK FAILURE"), std::string::npos) << lines[k];
        EXPECT_EQ(lines[k].find("DTCPCOMM"), std::string::npos) << lines[k];
    }
}

TEST(BoardFaultRun, AnIdleCloseIsNoBoardError)
{
    tRunRig rig([](TestDb& db) { db.demo(); }, false, tRigBoards::SIMULATOR);
    rig.Start();
    rig.Pump.AtDo(rig.In(300), [&] { rig.Pump.Closed = true; });
    const size_t logFrom = StationLog().Recent().size();
    rig.Idle();
    EXPECT_TRUE(rig.Pump.Messages.empty()) << rig.Pump.Messages.front();
    const std::vector<std::string> lines = StationLog().Recent();
    for (size_t k = logFrom; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k].find("BOARD LINK FAILURE"), std::string::npos) << lines[k];
        EXPECT_EQ(lines[k].find("CANNOT READ BOARDS"), std::string::npos) << lines[k];
    }
}
