// Step dispatch: result codes, next step, response text, the channel-tree steps and the
// fail-on disarm. None of these steps exchanges with a board.
#include <gtest/gtest.h>

#include <set>

#include "EngineStation.h"
#include "engine/LimitWindows.h"
#include "engine/Resistance.h"
#include "platform/StationLog.h"

namespace {

constexpr int NO_NET = 199;  // never listened on: these tests make no exchange

/// Runs a step of the given type with pass index 11 and fail index 22.
struct tRun {
    uint8_t Result;
    uint16_t Next;
    std::string Resp;
};

// Builds a fresh step of the type on each call; the response starts as the given text, so a test
// can see whether the step wrote it.
tRun Execute(tFakeStation& st, int type, const std::string& resp = "OLD")
{
    tStep step = st.Step(type);
    tRun run{0, 0, resp};
    run.Result = ExecuteStep(st.StepContext(), step, run.Next, run.Resp);
    return run;
}

}  // namespace

TEST(ExecuteStep, TypesWithoutAHandlerFailToTheFailIndexAndKeepTheResponse)
{
    tFakeStation st(NO_NET);
    // None of these types has a handler row, so each fails to the fail index and keeps its
    // response.
    for (int type : {0, 4, 8, 9, 23, 24, 25, 26, 27, 28, 33, 99, -1}) {
        const tRun run = Execute(st, type);
        EXPECT_EQ(run.Result, trFAILED) << type;
        EXPECT_EQ(run.Next, 22) << type;
        EXPECT_EQ(run.Resp, "OLD") << type;
    }
    // An unknown type fails without a log line; only a row marked as still to come is named in the
    // log.
    EXPECT_FALSE(StationLog().Contains("HAS NO HANDLER"));
}

TEST(ExecuteStep, ARowWithoutAHandlerFailsAndIsNamedInTheLog)
{
    // A type whose handler is still to come: the step fails to its fail index, the response
    // follows the row's rule for a fail, and the log names the type.
    tFakeStation st(NO_NET);
    // RunStepKind runs this hand-made row, which has a null handler, instead of looking the type
    // up in the table.
    const tStepKind kind{STEP_RTD_RATIO,
                         {},
                         nullptr,
                         tResultOf::HANDLER,
                         tBoardSetUp::NONE,
                         tResponseRule::READ_ONLY,
                         tStepView::NO_VIEW,
                         tDriverRule::RUN_ONLY,
                         LOCK_NONE};
    tStep step = st.Step(STEP_RTD_RATIO);
    tStepRun run = st.Exec(step);
    uint16_t next = 0;
    std::string resp = "OLD";
    EXPECT_EQ(RunStepKind(run, &kind, next, resp), trFAILED);
    EXPECT_EQ(next, 22);
    // The READ_ONLY rule writes FAIL for trFAILED.
    EXPECT_EQ(resp, "FAIL");
    EXPECT_TRUE(StationLog().Contains("STEP TYPE 18 (RTD-RATIO) HAS NO HANDLER YET"));
}

TEST(ExecuteStep, KindsNameTheirTypesAndTellWhatLoadingAndTheLoopsDo)
{
    // type, listing name, circuits built at load, Debug view in the loops
    const struct {
        int Type;
        const char* Name;
        bool Circuits;
        tStepView View;
    } cases[] = {
        {1, "FOUR-WIRE", false, tStepView::RESISTANCE_VIEW},
        {2, "CONDUCTIVITY", true, tStepView::LIMITS_VIEW},
        {3, "CONDUCTIVITY-QUIET", true, tStepView::NO_VIEW},
        {4, "CIRCUITS", true, tStepView::NO_VIEW},
        {9, "FAILURE", false, tStepView::NO_VIEW},
        {11, "FAIL-ON-OFF", true, tStepView::NO_VIEW},
        {13, "FOUR-WIRE-UNBIASED", false, tStepView::RESISTANCE_VIEW},
        {14, "FOUR-WIRE-12V", false, tStepView::NO_VIEW},
        {31, "BIAS-CHANNEL", false, tStepView::NO_VIEW},
        {0, "UNKNOWN", false, tStepView::NO_VIEW},
        {99, "UNKNOWN", false, tStepView::NO_VIEW},
    };
    // Unknown types 0 and 99 are named UNKNOWN, with no circuits and no view.
    for (const auto& c : cases) {
        EXPECT_STREQ(StepTypeName(c.Type), c.Name) << c.Type;
        EXPECT_EQ(HasCircuits(c.Type), c.Circuits) << c.Type;
        EXPECT_EQ(ViewOf(c.Type), c.View) << c.Type;
    }
}

TEST(ExecuteStep, EveryRowOfTheTableIsComplete)
{
    // Walks the table itself, so a new row is checked without being listed here.
    std::set<int> types;
    // Every row must have a unique positive type and a non-empty name, and either a handler or the
    // still-to-come mark. It needs a command nibble exactly when its handler is ResultsFourWire,
    // and tenths only with a nibble. Channel readings and circuit wiring need the CIRCUITS form.
    for (const tStepKind& kind : StepKinds()) {
        EXPECT_TRUE(types.insert(kind.Type).second) << "type " << kind.Type << " has two rows";
        EXPECT_GT(kind.Type, 0);
        ASSERT_NE(kind.Load.Name, nullptr) << kind.Type;
        EXPECT_STRNE(kind.Load.Name, "") << "type " << kind.Type << " has no name";
        EXPECT_EQ(kind.Handler == nullptr, kind.HandlerToCome)
            << "type " << kind.Type << ": a handler, or marked as still to come, not both";
        // The four-wire measuring handler needs its command nibble; no other row has one.
        EXPECT_EQ(kind.Handler == &ResultsFourWire, kind.FourWire.Nibble != 0) << kind.Type;
        EXPECT_TRUE(kind.FourWire.Nibble != 0 || !kind.FourWire.Tenths) << kind.Type;
        // Channel readings and wiring come from the circuits of the condition; a resistance
        // reading from the four-wire measurement.
        if (kind.Measures == tMeasured::CHANNEL_READINGS || kind.Wiring == tWiring::CIRCUIT_WIRING) {
            EXPECT_EQ(kind.Load.Form, tConditionForm::CIRCUITS) << kind.Type;
        }
        if (kind.Measures == tMeasured::RESISTANCE_READING) {
            EXPECT_NE(kind.FourWire.Nibble, 0) << kind.Type;
        }
        // The lookup must return this very row, not a copy of it.
        EXPECT_EQ(FindStepKind(kind.Type), &kind);
    }
    // Guards against an empty table passing with nothing checked.
    EXPECT_FALSE(types.empty());
}

TEST(ExecuteStep, FourWireFactsComeFromTheRow)
{
    // type, the controller's command nibble while measuring, tenths, passlock
    const struct {
        int Type;
        uint8_t Nibble;
        bool Tenths;
        bool Passlock;
    } cases[] = {
        {STEP_FOURWIRE, 0x50, false, false},         {STEP_FOURWIRE_TENTHS, 0x10, true, false},
        {STEP_FOURWIRE_UNBIASED, 0xE0, false, true}, {STEP_FOURWIRE_12V, 0x60, false, true},
        {STEP_RESISTANCE, 0, false, false},          {99, 0, false, false},
    };
    // Types without a four-wire row, such as STEP_RESISTANCE and 99, give a zero nibble, no tenths
    // and no passlock.
    for (const auto& c : cases) {
        EXPECT_EQ(FourWireOf(c.Type).Nibble, c.Nibble) << c.Type;
        EXPECT_EQ(FourWireOf(c.Type).Tenths, c.Tenths) << c.Type;
        EXPECT_EQ(IsPasslock(c.Type), c.Passlock) << c.Type;
    }
}

TEST(ExecuteStep, TwoStationsInOneProcessKeepTheirOwnState)
{
    tFakeStation small(NO_NET, 4);
    tFakeStation large(NO_NET, 12);
    tStep add = small.Step(STEP_ADD_CIRCUITS);
    add.ChlInStep = "0110";
    tStep addLarge = large.Step(STEP_ADD_CIRCUITS);
    addLarge.ChlInStep = "100000000001";
    uint16_t next = 0;
    std::string resp;
    // Each call changes only the tree of the station whose context it is given.
    ExecuteStep(small.StepContext(), add, next, resp);
    ExecuteStep(large.StepContext(), addLarge, next, resp);
    EXPECT_EQ(small.ltChlinTree, "0110");
    EXPECT_EQ(large.ltChlinTree, "100000000001");
}

TEST(ExecuteStep, TwoStationsWithDifferentOptionsKeepTheirOwnDelaysAndDefaults)
{
    // Each station's start-up writes its own delays and channel defaults; neither sees the
    // other's, at load (the signature levels) or at run time (the settle duration).
    tFakeStation first(NO_NET, 8);
    tFakeStation second(NO_NET, 8);
    first.Def[3] = 2.0f;
    second.Def[3] = 4.0f;
    second.DurDelay = 5 / MILLIPERDAY;
    const auto built = [](tFakeStation& st) {
        tStep step = st.Step(STEP_CONDUCTIVITY);
        step.sCnd = "[3,5]";
        st.ltFailOn.assign(FAILON_ENTRIES, std::nullopt);
        // The fields are the channels, the boards, a third field left null, the fail-on table, the
        // kind lookup and the signature levels.
        step.BuildStep({st.iChlNum, st.iBrdNum, nullptr, &st.ltFailOn, FindStepLoad, &st.Def});
        return step;
    };
    tStep a = built(first);
    tStep b = built(second);
    // The signature level of channel 3 comes from each station's own Def[3], converted through
    // tStep::cv.
    EXPECT_EQ(a.ltSigList[1].volt[3], tStep::cv(2.0));
    EXPECT_EQ(b.ltSigList[1].volt[3], tStep::cv(4.0));

    a.bDur = true;
    b.bDur = true;
    // bDur is set on both steps, but only the station with a non-zero DurDelay reports settling.
    EXPECT_FALSE(Settling(first.Exec(a), trREPEAT)) << "the first station has no settle duration";
    EXPECT_TRUE(Settling(second.Exec(b), trREPEAT));
}

TEST(ExecuteStep, ResponseTableWritesByRuleAndResult)
{
    // r = 0 .. 8 for each rule; "=" keeps the text that was there
    const struct {
        tResponseRule Rule;
        const char* Resp[9];
    } rows[] = {
        {tResponseRule::VERDICT, {"PASS", "FAIL", "=", "", "PASS", "=", "FAIL", "=", "FAIL"}},
        {tResponseRule::READ_ONLY, {"=", "FAIL", "=", "RESET", "PASS", "=", "FAIL", "=", "FAIL"}},
        {tResponseRule::ALWAYS_PASS, {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"}},
        {tResponseRule::KEEP, {"=", "=", "=", "=", "=", "=", "=", "=", "="}},
    };
    // Each rule is checked against every result code from 0 to 8; for example READ_ONLY with r = 3
    // writes "RESET", and VERDICT with r = 3 writes an empty text.
    for (const auto& row : rows)
        for (uint8_t r = 0; r <= 8; ++r) {
            std::string resp = "OLD";
            WriteResponse(row.Rule, r, resp);
            const std::string expected = row.Resp[r];
            // "=" is only a marker in the table and means the response should still read OLD.
            EXPECT_EQ(resp, expected == "=" ? "OLD" : expected) << "rule " << int(row.Rule) << " r " << int(r);
        }
}

TEST(ExecuteStep, HandlerResultBecomesTheStepResultAsTheRowSays)
{
    // A stand-in handler answers with the code held here, whatever step it runs.
    static uint8_t answer = 0;
    // answer is static, so the lambda needs no capture and converts to tStepHandler.
    const tStepHandler handler = [](tStepRun&, std::string&) { return static_cast<tTestResult>(answer); };
    // rule, handler's answer, step result, next index, response
    const struct {
        int Type;
        tResultOf Rule;
        tResponseRule Response;
        uint8_t Answer;
        uint8_t Result;
        uint16_t Next;
        const char* Resp;
    } cases[] = {
        {2, tResultOf::HANDLER, tResponseRule::VERDICT, trPASS, trNOTCOMPLETE, 11, "PASS"},
        {2, tResultOf::HANDLER, tResponseRule::VERDICT, trRESET, trRESET, 22, ""},
        {2, tResultOf::HANDLER, tResponseRule::VERDICT, trSKIP, trSKIP, 22, "FAIL"},
        {3, tResultOf::HANDLER, tResponseRule::KEEP, trRESET, trRESET, 22, "OLD"},
        {7, tResultOf::HANDLER, tResponseRule::READ_ONLY, trRESET, trRESET, 22, "RESET"},
        {7, tResultOf::HANDLER, tResponseRule::READ_ONLY, trNOTCOMPLETE, trNOTCOMPLETE, 11, "OLD"},
        {18, tResultOf::HANDLER, tResponseRule::READ_ONLY, trAbort, trAbort, 22, "FAIL"},
        {19, tResultOf::ZERO, tResponseRule::ALWAYS_PASS, trFAILED, trNOTCOMPLETE, 11, "PASS"},
        {15, tResultOf::ZERO, tResponseRule::KEEP, trAbort, trNOTCOMPLETE, 11, "OLD"},
        {31, tResultOf::FOUR, tResponseRule::KEEP, trFAILED, trNOTCOMPLETE, 11, "OLD"},
    };
    tFakeStation st(NO_NET);
    // A trPASS answer under the HANDLER rule becomes trNOTCOMPLETE at the pass index. Other
    // HANDLER answers pass through to the fail index. The ZERO and FOUR rows ignore the answer and
    // go to the pass index as trNOTCOMPLETE.
    for (const auto& c : cases) {
        answer = c.Answer;
        const tStepKind kind{
            c.Type,   {}, handler, c.Rule, tBoardSetUp::NONE, c.Response, tStepView::NO_VIEW, tDriverRule::RUN_ONLY,
            LOCK_NONE};
        tStep step = st.Step(c.Type);
        tStepRun run = st.Exec(step);
        uint16_t next = 0;
        std::string resp = "OLD";
        EXPECT_EQ(RunStepKind(run, &kind, next, resp), c.Result) << c.Type << " answer " << int(c.Answer);
        EXPECT_EQ(next, c.Next) << c.Type << " answer " << int(c.Answer);
        EXPECT_EQ(resp, c.Resp) << c.Type << " answer " << int(c.Answer);
    }
}

TEST(ExecuteStep, NextIndexIsTheLow16BitsOfTheChosenState)
{
    tFakeStation st(NO_NET);
    // The pass state is 0x10005 and the fail state is -1, so the low 16 bits give 5 and 0xFFFF.
    tStep step = st.Step(STEP_ADD_CIRCUITS, 0x10005, -1);
    uint16_t next = 0;
    std::string resp;
    EXPECT_EQ(ExecuteStep(st.StepContext(), step, next, resp), trNOTCOMPLETE);
    EXPECT_EQ(next, 5);
    // Here STEP_CIRCUITS fails, so the fail state is the one used.
    step.iType = STEP_CIRCUITS;
    EXPECT_EQ(ExecuteStep(st.StepContext(), step, next, resp), trFAILED);
    EXPECT_EQ(next, 0xFFFF);
}

TEST(ExecuteStep, ChannelTreeStepsReleaseAndAddTheirChannels)
{
    tFakeStation st(NO_NET, 12);
    tStep release = st.Step(STEP_RELEASE_CIRCUITS);
    release.ChlInStep = "001000000010";
    tStep add = st.Step(STEP_ADD_CIRCUITS);
    add.ChlInStep = "100000000001";
    uint16_t next = 0;
    std::string resp = "OLD";

    st.ltChlinTree = "111111111111";
    EXPECT_EQ(ExecuteStep(st.StepContext(), release, next, resp), trNOTCOMPLETE);
    // Release clears only the marked positions, 3 and 11, and leaves the rest as they were.
    EXPECT_EQ(st.ltChlinTree, "110111111101");
    EXPECT_EQ(next, 11);

    st.ltChlinTree = "000000000000";
    EXPECT_EQ(ExecuteStep(st.StepContext(), add, next, resp), trNOTCOMPLETE);
    EXPECT_EQ(st.ltChlinTree, "100000000001");
    EXPECT_EQ(resp, "OLD");
}

TEST(ExecuteStep, ChannelTreeStepsStayWithinTheStationsChannels)
{
    tFakeStation st(NO_NET, 12);
    tStep add = st.Step(STEP_ADD_CIRCUITS);
    uint16_t next = 0;
    std::string resp;

    // With the tree empty, it is sized to the station's 12 channels before the marks are applied.
    add.ChlInStep = "01";    // shorter than the channels: the rest count as unmarked
    st.ltChlinTree.clear();  // no function started yet
    ExecuteStep(st.StepContext(), add, next, resp);
    EXPECT_EQ(st.ltChlinTree, "010000000000");

    add.ChlInStep = "0000000000001111";  // marks beyond channel 12 are not channels
    ExecuteStep(st.StepContext(), add, next, resp);
    // Add only sets marks, so position 2 from the last call stays.
    EXPECT_EQ(st.ltChlinTree, "010000000000");
}

TEST(ExecuteStep, AStepThatDoesNotPassDisarmsTheFailOnCondition)
{
    tFakeStation st(NO_NET, 16);
    const auto arm = [&st] {
        st.sFailOn = "[3,12]";
        st.ltBrdUsedFailOn = "110000";
        st.ltChlInTreeFailOn = "0010000000010000";
    };

    arm();
    // A passing step leaves the fail-on condition armed.
    EXPECT_EQ(Execute(st, STEP_ADD_CIRCUITS).Result, trNOTCOMPLETE);
    EXPECT_EQ(st.sFailOn, "[3,12]") << "a pass leaves it armed";

    EXPECT_EQ(Execute(st, STEP_CIRCUITS).Result, trFAILED);
    // The failing step clears the text and zeroes the boards and tree, keeping their lengths.
    EXPECT_EQ(st.sFailOn, "");
    EXPECT_EQ(st.ltBrdUsedFailOn, "000000");
    EXPECT_EQ(st.ltChlInTreeFailOn, std::string(16, '0'));

    arm();
    // This hand-made row always answers trRESET, whatever step it runs.
    static const tStepKind resetting{STEP_CONDUCTIVITY,
                                     {},
                                     [](tStepRun&, std::string&) -> tTestResult { return trRESET; },
                                     tResultOf::HANDLER,
                                     tBoardSetUp::NONE,
                                     tResponseRule::VERDICT,
                                     tStepView::NO_VIEW,
                                     tDriverRule::RUN_ONLY,
                                     LOCK_NONE};
    tStep step = st.Step(STEP_CONDUCTIVITY);
    tStepRun run = st.Exec(step);
    uint16_t next = 0;
    std::string resp;
    EXPECT_EQ(RunStepKind(run, &resetting, next, resp), trRESET);
    EXPECT_FALSE(st.Exec(step).FailOnIsStillOn()) << "an operator reset is not a pass either";
}
