// The bias phases (straight and over alternatives), the bias marks of type 31 and the
// read-only step: against fake bias boards on 127.0.151.x to 127.0.159.x.
#include <gtest/gtest.h>

#include "ConductivityRig.h"
#include "engine/LimitWindows.h"
#include "model/Globals.h"
#include "platform/StationLog.h"

namespace {

// This is the tolerance for the window checks: 1.5 divided into 4096 steps, about 0.00037.
constexpr double WORD = 1.5 / 4096;

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int k = 0; k < n; ++k)
        out += s;
    return out;
}

// Bytes 1 and 2 of a board image are read high byte first, so bytes 0xFF, 0xDF give 0xFFDF.
uint16_t HardFeed(const std::vector<uint8_t>& image)
{
    return static_cast<uint16_t>(image.at(1) << 8 | image.at(2));
}

}  // namespace

TEST(SetUpBoardForBias, WindowsByGroundedConditionAndMarkOnEveryUsedBoard)
{
    // In the condition "[g3,r500,5][7,9]", channels 1 to 8 are on board 1 and channel 9 is on
    // board 2, so two boards are used.
    tCondStation st(159);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[g3,r500,5][7,9]");
    st.StartFunction();
    // Index 0 is channel 1 fed, index 1 is channel 2 grounded, and index 3 is channel 4 held.
    st.ltBiasInTree[0] = 'F';
    st.ltBiasInTree[1] = 'G';
    st.ltBiasInTree[3] = 'X';  // held: no window of its own

    // Expects one set-up command for each used board.
    EXPECT_EQ(st.Exec(step).SetUpBoardForBias(), trNOTCOMPLETE);
    const auto commands = st.Boards->Commands();
    ASSERT_EQ(commands.size(), 2u);
    const struct {
        int Board, Sub;
        double Lower, Upper;
        const char* What;
    } cases[] = {
        {1, 1, 11.7, 12.3, "fed mark"},
        {1, 2, 0.0, 0.6, "grounded mark"},
        {1, 3, 0.0, 0.6, "grounded condition, N1"},
        {1, 4, 5.7, 6.3, "held mark"},
        {1, 5, 0.0, 6.0, "grounded condition, P2"},
        {1, 6, 5.7, 6.3, "unmarked"},
        {1, 7, 5.7, 6.3, "feed of another circuit"},
        {2, 1, 5.7, 6.3, "unmarked, second board"},
    };
    // The commands are indexed by board minus one, so this relies on them arriving in board order.
    for (const auto& c : cases) {
        const auto& image = commands[static_cast<size_t>(c.Board) - 1].Image;
        EXPECT_EQ(commands[static_cast<size_t>(c.Board) - 1].Hs, NEWVALUES) << c.What;
        EXPECT_NEAR(NewLower(image, c.Sub), c.Lower, WORD) << c.What;
        EXPECT_NEAR(NewUpper(image, c.Sub), c.Upper, WORD) << c.What;
    }
    EXPECT_EQ(HardFeed(commands[1].Image), 0xFFFF) << "no marks on board 2: every channel at H5";
}

TEST(DoStraightBias, EachCircuitIsSetUpAndWaitedForMarkedChannelsAreNotSetUpOneByOne)
{
    tCondStation st(151);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5,6][7,8]");
    st.StartFunction();
    // The channel 6 set here is in the first circuit, so it is not set up on its own.
    st.ltBiasInTree[5] = 'G';  // channel 6
    // Flags gets a board and that board's read count; channel 5 is out of both windows only on
    // read 0, which forces the first circuit to be read twice.
    st.Boards->Flags = [](int, int read) {
        tFlags f = AllFlags(INBOTH);
        if (read == 0)
            f[5] = INNEITHER;  // the first circuit needs a second look
        return f;
    };

    EXPECT_EQ(st.Exec(step).DoStraightBias(), trNOTCOMPLETE);
    // Circuit [3,5,6]: set-up, 3, 5, two reads; circuit [7,8]: set-up, 7, 8, one read.
    EXPECT_EQ(st.Boards->Journal(), "c1c1c1r1r1c1c1c1r1");
    const auto commands = st.Boards->Commands();
    // The step starts with a NEWVALUES set-up, and the per-channel commands that follow are COMBO.
    EXPECT_EQ(commands[0].Hs, NEWVALUES);
    EXPECT_EQ(commands[1].Hs, COMBO);
    EXPECT_NEAR(NewUpper(commands[2].Image, 6), 0.6, WORD) << "the grounded mark's window";
    EXPECT_EQ(st.PauseChecks, 3);
}

TEST(DoOrBias, AlternativesInOrderThenAgainAfterTheFailOnTest)
{
    tCondStation st(152);
    // The fail-on step at index 1 arms the condition [1,8] before the conductivity step runs.
    st.AddStep(STEP_FAILON_ON, "[1,8]");
    st.AddStep(STEP_CONDUCTIVITY, "[3,5]![3,6]");
    st.StartFunction();
    ASSERT_EQ(st.Run(1), trNOTCOMPLETE);
    // Board 1's reads in turn: fail-on, [3,5], [3,6], fail-on, [3,5].
    st.Boards->Flags = [](int, int read) {
        tFlags f = AllFlags(INBOTH);
        if (read == 0 || read == 3)
            f[8] = INNEITHER;  // the short is absent
        if (read == 1)
            f[5] = INNEITHER;
        if (read == 2)
            f[6] = INNEITHER;
        return f;
    };

    std::string resp;
    EXPECT_EQ(st.Run(2, &resp), trNOTCOMPLETE);
    EXPECT_EQ(resp, "PASS");
    // Five rounds of set-up, two channel commands and a read give the 15 commands checked below.
    EXPECT_EQ(st.Boards->Journal(), Repeat("c1c1c1r1", 5)) << "no signature phase while armed";
    const auto commands = st.Boards->Commands();
    ASSERT_EQ(commands.size(), 15u);
    // The measured channel of each try reads its circuit's window, the other one the mid level.
    EXPECT_NEAR(NewLower(commands[5].Image, 5), 11.7, WORD);
    EXPECT_NEAR(NewLower(commands[5].Image, 6), 5.7, WORD);
    EXPECT_NEAR(NewLower(commands[8].Image, 6), 11.7, WORD);
    EXPECT_NEAR(NewLower(commands[8].Image, 5), 5.7, WORD);
    EXPECT_NEAR(NewLower(commands[14].Image, 5), 11.7, WORD);
    EXPECT_EQ(st.PauseChecks, 2) << "a stop check after each failing alternative";
    // On the second fail-on read channel 8 is absent again, so the condition is not present, but
    // the fail-on text stays armed.
    EXPECT_FALSE(st.bFailOnConditionPresent);
    EXPECT_EQ(st.sFailOn, "[1,8]");
}

TEST(DoOrBias, ExplicitWindowValuesAreNotChannels)
{
    tCondStation st(153);
    // The first alternative passes on its single round, and its bias lower value l1100 becomes
    // 11.0 on channel 5.
    st.AddStep(STEP_CONDUCTIVITY, "[3,l1150,l1250,l1100,l1300,5]![3,6]");
    st.StartFunction();
    EXPECT_EQ(st.Run(1), trNOTCOMPLETE);
    EXPECT_EQ(st.Boards->Journal(), "c1c1c1r1");
    EXPECT_NEAR(NewLower(st.Boards->Commands()[2].Image, 5), 11.0, WORD);
    EXPECT_FALSE(StationLog().Contains("NO BIAS CONDITION"));
}

TEST(DoOrBias, AnAlternativeInLimitsCountsOnceItHasSettled)
{
    tCondStation st(154);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]![3,6]");
    st.StartFunction();
    // DurDelay is held in days, so 5 ms is 5 divided by the milliseconds in a day.
    st.DurDelay = 5 / MILLIPERDAY;
    st.Boards->Flags = [](int, int read) {
        tFlags f = AllFlags(INBOTH);
        if (read == 0)
            f[5] = INNEITHER;
        return f;
    };
    EXPECT_EQ(st.Exec(step).DoOrBias(), trNOTCOMPLETE);
    // The first read fails; after that the step keeps reading until 5 ms have passed on the
    // virtual clock.
    EXPECT_GE(st.Boards->Reads(1), 3);
    EXPECT_GE(st.Rig.Clock.ElapsedMs(), 5.0);
}

TEST(DoOrBias, AConditionWithoutAChannelFailsWithAReason)
{
    tCondStation st(155);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    st.StartFunction();
    // The condition is replaced after BuildStep, so no load-time check sees the empty circuit.
    step.sCnd = "[]![3,5]";
    EXPECT_EQ(st.Exec(step).DoOrBias(), trFAILED);
    EXPECT_TRUE(StationLog().Contains("AN ALTERNATIVE NAMES NO CHANNEL"));
    step.sCnd = "[]";
    EXPECT_EQ(st.Exec(step).DoStraightBias(), trFAILED);
    EXPECT_TRUE(StationLog().Contains("THE CONDITION NAMES NO CHANNEL"));
}

TEST(BiasChannel, MarksFedAndGroundedChannelsWithASetUpForEach)
{
    tCondStation st(156);
    st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    // This text marks channels 3 and 5 fed and channel 7 grounded.
    st.AddStep(STEP_BIAS_CHANNEL, "F3,5G7");
    st.StartFunction();

    uint16_t next = 0;
    std::string resp = "OLD";
    EXPECT_EQ(ExecuteStep(st.StepContext(), *st.ltFuncList[1][2], next, resp), trNOTCOMPLETE);
    // 11 is the pass index, and the response is left as it was.
    EXPECT_EQ(next, 11);
    EXPECT_EQ(resp, "OLD");
    // Characters 3 and 5 become F and character 7 becomes G.
    EXPECT_EQ(st.ltBiasInTree, "00F0F0G000000000");
    const auto commands = st.Boards->Commands();
    ASSERT_EQ(commands.size(), 3u) << "a set-up when 3 is marked, when 5 is, and at the end";
    // Each feed word builds on the one before: bit 5 goes with channel 3, bit 9 with channel 5,
    // and bits 12 and 13 with grounded channel 7.
    EXPECT_EQ(HardFeed(commands[0].Image), 0xFFDF);
    EXPECT_EQ(HardFeed(commands[1].Image), 0xFDDF);
    EXPECT_EQ(HardFeed(commands[2].Image), 0xCDDF);
    const auto& last = commands[2].Image;
    EXPECT_NEAR(NewLower(last, 3), 11.7, WORD);
    EXPECT_NEAR(NewLower(last, 5), 11.7, WORD);
    EXPECT_NEAR(NewUpper(last, 7), 0.6, WORD);
    // Unmarked channel 1 keeps the mid window.
    EXPECT_NEAR(NewLower(last, 1), 5.7, WORD);
}

TEST(BiasChannel, NumbersOutsideTheChannelsMarkNothing)
{
    // The loader refuses such a text; one that reaches the run anyway still marks nothing.
    tCondStation st(157);
    tStep& step = st.AddStep(STEP_BIAS_CHANNEL, "G2");
    // The text is replaced after the build; the step runs and passes, yet it marks nothing, not
    // even channel 2.
    step.sCnd = "F0,17,99G2,";
    st.StartFunction();
    // Only board 1 is marked as used, so it alone gets the closing set-up.
    st.ltBrdUsed = "10";
    EXPECT_EQ(st.Exec(step).BiasChannel(), trPASS);
    EXPECT_EQ(st.ltBiasInTree, "0000000000000000");
    EXPECT_EQ(st.Boards->Commands().size(), 1u) << "only the closing set-up";
}

TEST(DoReadOnly, RestsBetweenQuickPassesAndStillEndsOnItsTime)
{
    // A pass that costs next to nothing (the pump's 1 ms) rests up to 10 ms instead of
    // spinning: a 1 s wait makes about 100 pause checks and ends at its time, not past it.
    tCondStation st(159);
    st.AddStep(STEP_READ_ONLY, "");
    // Here iTime is taken as one second, which the 1000 ms bounds below confirm.
    st.ltFuncList[1][1]->iTime = 1;
    std::string resp;
    EXPECT_EQ(st.Run(1, &resp), trNOTCOMPLETE);
    EXPECT_EQ(resp, "PASS");
    // A 1 s wait with rests of up to 10 ms gives about 100 checks.
    EXPECT_GE(st.PauseChecks, 95);
    EXPECT_LE(st.PauseChecks, 105);
    EXPECT_GE(st.Rig.Clock.ElapsedMs(), 1000.0);
    EXPECT_LE(st.Rig.Clock.ElapsedMs(), 1012.0);
}

TEST(DoReadOnly, WaitsForAKeyOrForItsTime)
{
    // iTime, pause check answers, result, response, pause checks, clock at the end (ms)
    const struct {
        int Time;
        std::deque<std::pair<uint8_t, uint8_t>> Answers;
        uint8_t Result;
        const char* Resp;
        int Checks;
        double Ms;
    } cases[] = {
        {0, {{0, 0}, {0, 0}, {2, 0}}, trNOTCOMPLETE, "PASS", 3, 303},
        {0, {{1, 0}, {1, trRESET}}, trRESET, "RESET", 2, 202},
        {0, {{0, trAbort}}, trAbort, "FAIL", 1, 101},
        // A pause restarts the time; a key does not end a timed wait.
        {5, {{0, 0}, {1, 0}, {2, 0}}, trNOTCOMPLETE, "PASS", 52, 5252},
    };
    for (const auto& c : cases) {
        tCondStation st(158);
        st.AddStep(STEP_READ_ONLY, "");
        st.ltFuncList[1][1]->iTime = c.Time;
        st.TurnMs = 100;  // each turn of the wait takes 100 ms (and the pump's 1 ms)
        st.Pauses = c.Answers;
        std::string resp = "OLD";
        EXPECT_EQ(st.Run(1, &resp), c.Result) << c.Time;
        EXPECT_EQ(resp, c.Resp) << c.Time;
        EXPECT_EQ(st.PauseChecks, c.Checks) << c.Time;
        EXPECT_NEAR(st.Rig.Clock.ElapsedMs(), c.Ms, 0.5) << c.Time;
        // A read-only wait never commands a board.
        EXPECT_TRUE(st.Boards->Commands().empty());
    }
}
