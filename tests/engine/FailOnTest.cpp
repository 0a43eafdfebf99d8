// Fail-on conditions: arming, the test of the armed condition before a conductivity step,
// the three comparisons that make a circuit present, and the failure under the arming step's
// name: against fake bias boards on 127.0.160.x to 127.0.169.x.
#include <gtest/gtest.h>

#include "ConductivityRig.h"
#include "engine/LimitWindows.h"
#include "model/Globals.h"

namespace {

/// Flags that put sub-channel s of board `board` inside its window, every other one outside.
std::function<tFlags(int, int)> InWindow(int board, int s)
{
    return [board, s](int b, int) {
        tFlags f = AllFlags(INNEITHER);
        if (b == board)
            f[static_cast<size_t>(s)] = INBOTH;
        return f;
    };
}

}  // namespace

TEST(AddFailOn, MarksTheConditionsChannelsAndBoards)
{
    tCondStation st(160);
    st.AddStep(STEP_FAILON_ON, "[3,12]");
    EXPECT_EQ(st.Run(1), trNOTCOMPLETE);
    EXPECT_EQ(st.sFailOn, "[3,12]");
    EXPECT_EQ(st.ltBrdUsedFailOn, "110000");
    EXPECT_EQ(st.ltChlInTreeFailOn, "0010000000010000");
    st.AddStep(STEP_FAILON_OFF, "[3,12]");
    EXPECT_EQ(st.Run(2), trNOTCOMPLETE);
    EXPECT_EQ(st.sFailOn, "");
    EXPECT_EQ(st.ltBrdUsedFailOn, "000000");
    EXPECT_EQ(st.ltChlInTreeFailOn, std::string(16, '0'));
}

TEST(CheckFailOnCnd, NothingArmedTouchesNoBoard)
{
    tCondStation st(161);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    EXPECT_EQ(st.Exec(step).CheckFailOnCnd(), trNOTCOMPLETE);
    EXPECT_EQ(st.Boards->Journal(), "");
}

TEST(CheckFailOnCir, ThreeComparisonsInARowInsideTheWindowMakeTheCircuitPresent)
{
    // board 1's reads of the measured channel 8: inside its window or not; result; reads
    const struct {
        std::vector<bool> In;
        uint8_t Result;
        int Reads;
    } cases[] = {
        {{true, true, true}, trFAILED, 3},
        {{true, true, false}, trNOTCOMPLETE, 3},
        {{false}, trNOTCOMPLETE, 1},
    };
    for (const auto& c : cases) {
        tCondStation st(162);
        st.AddStep(STEP_FAILON_ON, "[1,8]");
        tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
        st.StartFunction();
        st.Run(1);
        const std::vector<bool> in = c.In;
        st.Boards->Flags = [in](int, int read) {
            tFlags f = AllFlags(INBOTH);  // the feed 1 always reads inside its own window
            f[8] = static_cast<size_t>(read) < in.size() && in[static_cast<size_t>(read)] ? INBOTH : INNEITHER;
            return f;
        };
        const double start = st.Rig.Clock.ElapsedMs();
        EXPECT_EQ(st.Exec(step).CheckFailOnCnd(), c.Result) << c.Reads;
        EXPECT_EQ(st.Boards->Reads(1), c.Reads);
        EXPECT_EQ(st.bFailOnConditionPresent, c.Result == trFAILED);
        EXPECT_NEAR(st.Rig.Clock.ElapsedMs() - start, c.Reads - 1 + (c.Result == trFAILED ? 1 : 0), 0.01)
            << "1 ms between comparisons";
        EXPECT_EQ(st.Boards->Journal().substr(0, 6), "c1c1c1") << "set-up, the feed, the measured channel";
    }
}

TEST(CheckFailOnCnd, TheSecondCircuitIsTestedOnlyWhenTheFirstIsAbsent)
{
    for (const bool firstPresent : {true, false}) {
        tCondStation st(163);
        st.AddStep(STEP_FAILON_ON, "[3,5]![7,9]");
        tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,6]");
        st.StartFunction();
        st.Run(1);
        st.Boards->Flags = firstPresent ? InWindow(1, 5) : InWindow(2, 8);
        EXPECT_EQ(st.Exec(step).CheckFailOnCnd(), firstPresent ? trFAILED : trNOTCOMPLETE);
        // [3,5]: set-up of both used boards, 3, 5, a read of each fail-on board.
        EXPECT_EQ(st.Boards->Journal(), firstPresent ? "c1c2c1c1r1r2r1r2r1r2" : "c1c2c1c1r1r2c1c2c1c2r1r2");
    }
}

TEST(CheckFailOnCnd, APartFaultWhileAbsenceSettlesIsNoFailOnPresence)
{
    tCondStation st(166);
    st.AddStep(STEP_FAILON_ON, "[1,8]");
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    st.StartFunction();
    st.Run(1);
    st.DurDelay = 5 / MILLIPERDAY;
    st.Boards->Flags = InWindow(1, 1);  // only the feed: the short is absent
    st.Pauses = {{0, trFAILED}};        // the part comes loose during the settle turn
    st.ErrorResult = trFAILED;

    EXPECT_EQ(st.Exec(step).CheckFailOnCnd(), trFAILED);
    ASSERT_EQ(st.Errors.size(), 1u);
    EXPECT_EQ(st.Errors[0].second, PARTFAIL);
    EXPECT_FALSE(st.bFailOnConditionPresent) << "the failure is the part's, not the fail-on circuit's";
}

TEST(CheckFailOnCnd, AbsenceMustSettleBeforeItCountsAndNeverCountsAsPresence)
{
    for (const bool present : {true, false}) {
        tCondStation st(164);
        st.AddStep(STEP_FAILON_ON, "[1,8]");
        tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
        st.StartFunction();
        st.Run(1);
        st.DurDelay = 5 / MILLIPERDAY;
        st.Boards->Flags = present ? InWindow(1, 8) : InWindow(1, 1);
        EXPECT_EQ(st.Exec(step).CheckFailOnCnd(), present ? trFAILED : trNOTCOMPLETE);
        if (present) {
            EXPECT_EQ(st.Boards->Reads(1), 3);
        } else {
            EXPECT_GE(st.Boards->Reads(1), 3);
            EXPECT_GE(st.Rig.Clock.ElapsedMs(), 5.0);
            EXPECT_GE(st.PauseChecks, 2) << "a stop check on every settling turn";
        }
    }
}

TEST(FailOnCondition, APresentCircuitFailsTheConductivityStepUnderTheArmingStep)
{
    for (const bool shorted : {true, false}) {
        tCondStation st(165);
        st.AddStep(STEP_FAILON_ON, "[1,8]");
        st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
        st.StartFunction();
        st.sFailOnName = "BATT SHORTED";  // the run driver stores the arming step's prompt
        EXPECT_EQ(st.Run(1), trNOTCOMPLETE);
        st.Boards->Flags = [shorted](int, int read) {
            tFlags f = AllFlags(INBOTH);
            if (!shorted && read == 0)
                f[8] = INNEITHER;
            return f;
        };
        std::string resp;
        EXPECT_EQ(st.Run(2, &resp), shorted ? trFAILED : trNOTCOMPLETE);
        EXPECT_EQ(resp, shorted ? "FAIL" : "PASS");
        EXPECT_EQ(st.bFailOnConditionPresent, shorted);
        EXPECT_EQ(st.sFailOn, shorted ? "" : "[1,8]") << "a step that fails while armed disarms";
    }
}
