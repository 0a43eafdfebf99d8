// Resistance steps: the controller reading, targets, smoothing and pass runs of the four-wire
// steps, the CD band, the two-point divider search and the zener step's counting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineStation.h"
#include "FakeBiasBoards.h"
#include "engine/Resistance.h"
#include "model/Globals.h"

namespace {

constexpr int NET = 141;

/// One controller reading: ohms as the formula gives them for K, with gain exponent pga.
struct tReading {
    double Ohms;
    uint8_t Pga = 0;
};

/// Writes a controller image that reads `ohms` for a step with constant K: unkV / pullV is
/// ohms / K in tenths, so whole tenths read back exactly.
void SetReading(tPE2014& controller, double ohms, float K, uint8_t pga = 0)
{
    // ohms is stored in tenths, rounded to nearest, and K in tenths, truncated. For example 864
    // ohms with K 2490 stores unk 8640 and pull 24900, and both fit in 16 bits.
    const auto unk = static_cast<uint16_t>(ohms * 10.0 + 0.5);
    const auto pull = static_cast<uint16_t>(K * 10.0f);
    // Each value is written high byte first; the gain exponent goes into the POWER_POS byte.
    controller.DataBytes[POWER_POS] = pga;
    controller.DataBytes[UNKV_POS] = static_cast<uint8_t>(unk >> 8);
    controller.DataBytes[UNKV_POS + 1] = static_cast<uint8_t>(unk & 0xFF);
    controller.DataBytes[PULLV_POS] = static_cast<uint8_t>(pull >> 8);
    controller.DataBytes[PULLV_POS + 1] = static_cast<uint8_t>(pull & 0xFF);
}

/// A station whose stop check plays a script of controller readings, one per cycle, each
/// StepMs after the last; once the script is used up the stop check ends the step with End.
class tResistRig : public tFakeStation {
public:
    explicit tResistRig(int net = NET) : tFakeStation(net, 16)
    {
        PE2014 = std::make_unique<tPE2014>(Link);
        // lblResist starts hidden, so the later checks that it is hidden show the step hid it
        // again.
        ScreenModel.Add("lblResist", tElementKind::Label).Visible = false;
    }

    // Each call moves the clock on by StepMs and then loads the next scripted reading, so the step
    // reads that value on its next pass. Key is cleared so no key press is ever reported. Cycles
    // counts the readings served, and once the script runs out End is returned.
    uint8_t CheckPause(uint8_t& key, uint8_t) override
    {
        key = 0;
        if (Cycles >= Script.size())
            return End;
        Rig.Clock.Pause(StepMs);
        SetReading(*PE2014, Script[Cycles].Ohms, K, Script[Cycles].Pga);
        ++Cycles;
        return trNOTCOMPLETE;
    }

    std::vector<tReading> Script;
    size_t Cycles = 0;
    uint32_t StepMs = 100;
    float K = 2490.0f;
    uint8_t End = trAbort;
};

struct tOutcome {
    uint8_t Result;
    std::string Resp;
};

// "OLD" is written into the response first, so a result that leaves the response alone can be told
// apart.
tOutcome RunFourWire(tResistRig& st, tStep& step)
{
    std::string resp = "OLD";
    tStepRun run = st.Exec(step);
    const uint8_t r = ResultsFourWire(run, resp);
    return {r, resp};
}

// Every reading built here has gain exponent 0.
std::vector<tReading> Readings(std::initializer_list<double> ohms)
{
    std::vector<tReading> list;
    for (double r : ohms)
        list.push_back({r});
    return list;
}

}  // namespace

// 0.25 giving "0.2" and 0.75 giving "0.8" show ties rounding to the even tenth; 0.04 gives "0.0",
// with a leading zero and no minus sign.
TEST(RealtoStr, TenthsRoundHalfToEvenWithALeadingZeroAndSign)
{
    const struct {
        double X;
        const char* Text;
    } cases[] = {
        {12.34, "12.3"}, {5, "5.0"},     {0.04, "0.0"},     {-3.26, "-3.3"},         {0.25, "0.2"},
        {0.75, "0.8"},   {617, "617.0"}, {864.05, "864.0"}, {123456.78, "123456.8"}, {100000000, "100000000.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RealtoStr(c.X), c.Text) << c.X;
}

// "-" is returned when no band lies within tolerance: for a zero value, a zero tolerance, or 700,
// which fits no band at 5 %.
TEST(CDValue, FirstBandWithinTheValuesOwnTolerance)
{
    const struct {
        float Value;
        int Per;
        const char* Band;
    } cases[] = {
        {0, 5, "-"}, {560, 5, "1"}, {864, 5, "2"}, {1274, 1, "3"}, {13974, 1, "10"}, {700, 5, "-"}, {560, 0, "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDValue(c.Value, c.Per), c.Band) << c.Value << " " << c.Per;
}

TEST(ControllerReading, FormulaPerOperationAndOpenCircuit)
{
    tResistRig st;
    tPE2014& c = *st.PE2014;
    // The same image reads 864 with K 2490 and 86.4 for the tenths step, and with gain exponent 2
    // it reads 864 / 10^2 = 8.64. A zero pull reads as the open-circuit value, 1e8 by default or
    // the value passed to ControllerReading.
    SetReading(c, 864, 2490);
    EXPECT_FLOAT_EQ(ResistanceReading(c, STEP_FOURWIRE), 864.0f);
    EXPECT_FLOAT_EQ(ResistanceReading(c, STEP_FOURWIRE_TENTHS), 86.4f) << "the SIR step's K is 249";
    SetReading(c, 864, 2490, 2);
    EXPECT_FLOAT_EQ(ResistanceReading(c, STEP_FOURWIRE_UNBIASED), 8.64f) << "the gain exponent divides";
    c.DataBytes[PULLV_POS] = c.DataBytes[PULLV_POS + 1] = 0;
    EXPECT_FLOAT_EQ(ResistanceReading(c, STEP_FOURWIRE), 100000000.0f);
    EXPECT_FLOAT_EQ(ControllerReading(c, 2490, 10000000.0f), 10000000.0f) << "the zener's open circuit";
}

// Targets start at index 1 and end with END_OF_TARGETS. The tenths step turns iRst 15 into 1.5, a
// negative iRst reads the list from sCnd, and a 25-entry list stops after 19 entries.
TEST(GetResists, SingleTargetInTenthsForSirOrTheListAsWritten)
{
    tResistRig st;
    tStep step = st.Step(STEP_FOURWIRE_TENTHS);
    step.iRst = 15;
    GetResists(step, st);
    EXPECT_FLOAT_EQ(st.RstList[1], 1.5f);
    EXPECT_FLOAT_EQ(st.RstList[2], END_OF_TARGETS);

    step.iRst = -2;
    step.sCnd = "100,220,4700";
    GetResists(step, st);
    EXPECT_FLOAT_EQ(st.RstList[1], 100.0f);
    EXPECT_FLOAT_EQ(st.RstList[3], 4700.0f);
    EXPECT_FLOAT_EQ(st.RstList[4], END_OF_TARGETS);

    step.sCnd.clear();
    for (int k = 1; k <= 25; ++k)
        step.sCnd += std::to_string(k) + ",";
    GetResists(step, st);
    EXPECT_FLOAT_EQ(st.RstList[19], 19.0f);
    EXPECT_FLOAT_EQ(st.RstList[20], END_OF_TARGETS) << "the table never overflows";
}

// The result is the 1-based index of the first target strictly within the percentage. 105 is
// exactly 5 % over 100 and fails, and 960 lies inside 950-1050, the window around 1000.
TEST(CompareResist, ToleranceIsStrictAndAnyTargetMatches)
{
    tResistRig st;
    st.RstList = {0, 100, 1000, END_OF_TARGETS};
    EXPECT_EQ(MatchingTarget(st, 105.0f, 5), 0) << "exactly on the edge does not pass";
    EXPECT_EQ(MatchingTarget(st, 104.9f, 5), 1);
    EXPECT_EQ(MatchingTarget(st, 960.0f, 5), 2);
    EXPECT_EQ(MatchingTarget(st, 500.0f, 5), 0);
}

// With weight 1.0 the reading of 800 replaces the earlier 5. With weight 0.5 the next reading of
// 1200 averages with 800 to give 1000, which is within 5 % of the 1000 target and passes.
TEST(CompareResist, FirstReadingReplacesLaterOnesSmooth)
{
    tResistRig st;
    tStep step = st.Step(STEP_FOURWIRE);
    step.iRst = 1000;
    step.iPer = 5;
    GetResists(step, st);
    st.unknown = 5;
    SetReading(*st.PE2014, 800, 2490);
    EXPECT_EQ(CompareResist(st.StepContext(), step, 1.0f), trNOTCOMPLETE);
    EXPECT_FLOAT_EQ(st.unknown, 800.0f);
    EXPECT_EQ(st.ScreenModel["lblResist"].Caption, "800.0 ohms");
    SetReading(*st.PE2014, 1200, 2490);
    EXPECT_EQ(CompareResist(st.StepContext(), step, 0.5f), trPASS);
    EXPECT_FLOAT_EQ(st.unknown, 1000.0f);
}

TEST(CompareResist, ReadingColouredByItsJudgementBesideItsTarget)
{
    tResistRig st;
    st.ScreenModel.Add("lblResistTarget", tElementKind::Label);
    tStep step = st.Step(STEP_FOURWIRE);
    step.iRst = 47;
    step.iPer = 5;
    GetResists(step, st);
    struct tCase {
        const char* Name;
        double Ohms;
        std::string Caption;
        uint32_t Color;
    };
    const tCase cases[] = {
        {"inside", 47.5, "47.5 ohms", clLime},
        {"outside", 60.0, "60.0 ohms", clRed},
        {"open circuit", 100000000.0, "100000000.0 ohms", clRed},
    };
    for (const tCase& c : cases) {
        SetReading(*st.PE2014, c.Ohms, 2490);
        if (c.Ohms > 1e6)
            st.PE2014->DataBytes[PULLV_POS] = st.PE2014->DataBytes[PULLV_POS + 1] = 0;  // no pull: open
        CompareResist(st.StepContext(), step, 1.0f);
        EXPECT_EQ(st.ScreenModel["lblResist"].Caption, c.Caption) << c.Name;
        EXPECT_EQ(st.ScreenModel["lblResist"].FontColor, c.Color) << c.Name;
        // The window is 47 × 0.95 and 47 × 1.05 shown in tenths. The caption is lime inside the
        // window and red outside it, and an open circuit counts as outside.
        EXPECT_EQ(st.ScreenModel["lblResistTarget"].Caption, "TARGET 47.0 ohms\nWINDOW 44.6-49.4") << c.Name;
    }
    // With several targets the caption lists them all with the percentage; 99 is within 5 % of
    // 100, so the reading is inside.
    st.RstList = {0, 47, 100, END_OF_TARGETS};
    EXPECT_EQ(JudgeResistance(st, 99.0f, 5).Target, "TARGETS 47.0, 100.0 ohms\nWITHIN 5 %");
    EXPECT_TRUE(JudgeResistance(st, 99.0f, 5).Inside);
}

// At 100 ms a reading, a run that starts at the first good reading passes 500 ms later, at cycle
// 6. In the third case the 500 at cycle 4 breaks the run, so a new run starts at cycle 5 and
// passes at cycle 10. iTime 0 passes at the first good reading, and 2001 is stored back as 1 and
// passes at the second reading.
TEST(ResultsFourWire, PassRunsLastITimeWithoutABreak)
{
    const struct {
        int Time;
        std::vector<tReading> Script;
        size_t CyclesToPass;
        int TimeAfter;
    } cases[] = {
        {0, Readings({500, 1000}), 2, 0},
        {500, Readings({1000, 1000, 1000, 1000, 1000, 1000, 1000}), 6, 500},
        {500, Readings({1000, 1000, 1000, 500, 1000, 1000, 1000, 1000, 1000, 1000, 1000}), 10, 500},
        {2001, Readings({1000, 1000, 1000}), 2, 1},
    };
    for (const auto& c : cases) {
        tResistRig st;
        st.Script = c.Script;
        tStep step = st.Step(STEP_FOURWIRE);
        step.iRst = 1000;
        step.iPer = 5;
        step.iTime = c.Time;
        const tOutcome out = RunFourWire(st, step);
        EXPECT_EQ(out.Result, trPASS) << c.Time;
        EXPECT_EQ(st.Cycles, c.CyclesToPass) << c.Time;
        EXPECT_EQ(step.iTime, c.TimeAfter) << "the change stays in the step";
        EXPECT_EQ(step.iRecon, 100);
        EXPECT_EQ(out.Resp, "Measured : 1000.0 ohms");
        EXPECT_FALSE(st.ScreenModel["lblResist"].Visible);
    }
}

// All four readings are used, and the fifth stop check returns End. trAbort leaves "OLD", trRESET
// gives "RESET" and trSKIP gives "FAILED".
TEST(ResultsFourWire, NeverInToleranceRunsUntilTheStopCheckEndsIt)
{
    const struct {
        uint8_t End;
        const char* Resp;
    } cases[] = {{trAbort, "OLD"}, {trRESET, "RESET"}, {trSKIP, "FAILED"}};
    for (const auto& c : cases) {
        tResistRig st;
        st.Script = Readings({10, 20, 30, 40});
        st.End = c.End;
        tStep step = st.Step(STEP_FOURWIRE);
        step.iRst = 1000;
        step.iPer = 5;
        const tOutcome out = RunFourWire(st, step);
        EXPECT_EQ(out.Result, c.End);
        EXPECT_EQ(out.Resp, c.Resp);
        EXPECT_EQ(st.Cycles, 4u);
        EXPECT_FALSE(st.ScreenModel["lblResist"].Visible);
    }
}

TEST(ResultsFourWire, WeightSmoothsLaterReadings)
{
    tResistRig st;
    // 2000 then 0.5 weights: 1000 is reached only by smoothing 2000 with 0.
    st.Script = Readings({2000, 0});
    tStep step = st.Step(STEP_FOURWIRE);
    step.iRst = 1000;
    step.iPer = 5;
    step.iRecon = 50;
    EXPECT_EQ(RunFourWire(st, step).Result, trPASS);
    EXPECT_FLOAT_EQ(st.unknown, 1000.0f);
}

TEST(ResultsFourWire, ResponsesOfFourWireSirAndPasslock)
{
    const struct {
        int Type;
        int Rst;
        float K;
        double Ohms;
        const char* Resp;
    } cases[] = {
        {STEP_FOURWIRE, 864, 2490, 864, "Measured : 864.0 ohms"},
        {STEP_FOURWIRE_TENTHS, 15, 249, 1.5, "Measured : 1.5 ohms"},
        {STEP_FOURWIRE_UNBIASED, 864, 2490, 864, "Measured data=CD 2  617.0"},
        {STEP_FOURWIRE_12V, 864, 2490, 864, "Measured data=CD 2  617.0"},
    };
    // For the tenths step, 1.5 ohms with K 249 stores 15 and 2490. The unbiased and 12 V steps
    // report the CD band, which is "2" for 864 at 5 % as in the CDValue table.
    for (const auto& c : cases) {
        tResistRig st;
        st.K = c.K;
        st.Script = {{c.Ohms}};
        tStep step = st.Step(c.Type);
        step.iRst = c.Rst;
        step.iPer = 5;
        EXPECT_EQ(RunFourWire(st, step).Resp, c.Resp) << c.Type;
    }
}

namespace {

/// A station with two fake bias boards for the steps that exchange with them.
struct tBoardRig : tResistRig {
    // It runs on network NET + 1, a different network from tResistRig's default.
    tBoardRig() : tResistRig(NET + 1), Boards(Rig.Network, Rig.Ip(33), 1) { ltBrdUsed = "11"; }
    tFakeBiasBoards Boards;
};

tOutcome RunZener(tBoardRig& st, int iRst, int iTime)
{
    tStep step = st.Step(STEP_ZENER);
    step.iRst = iRst;
    step.iTime = iTime;
    std::string resp = "OLD";
    tStepRun run = st.Exec(step);
    return {doZenerDiode(run, resp), resp};
}

}  // namespace

// Only 20 of the 22 readings are read, because twenty low readings in a row fail the step. The
// last value is shown, FailDelay is given back, the tester is reset once and each board gets one
// unbias command.
TEST(ZenerDiode, TwentyLowReadingsInARowFailWithTheLastShown)
{
    tBoardRig st;
    st.Script = Readings(
        {500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500});
    st.StepMs = 1;
    st.FailDelay = 0.5;
    EXPECT_EQ(RunZener(st, 1000, 5000).Result, trFAILED);
    EXPECT_EQ(st.Cycles, 20u);
    ASSERT_FALSE(st.Prompts.empty());
    EXPECT_EQ(st.Prompts.back(), "500.0 ohms");
    EXPECT_EQ(st.FailDelay, 0.5) << "the fail delay is given back";
    EXPECT_EQ(st.TesterResets, 1);
    EXPECT_EQ(st.Boards.Commands().size(), 2u) << "both boards unbiased";
}

// The 1500 reading at cycle 20 restarts the count, and the 19 low readings after it never reach
// 20. With 10 ms steps the 39th reading, at 390 ms, is past the 385 ms limit, so the step passes.
TEST(ZenerDiode, AGoodReadingRestartsTheCountAndPassesAtTheEndOfItsTime)
{
    tBoardRig st;
    for (int k = 0; k < 19; ++k)
        st.Script.push_back({500});
    st.Script.push_back({1500});
    for (int k = 0; k < 19; ++k)
        st.Script.push_back({500});
    st.StepMs = 10;
    EXPECT_EQ(RunZener(st, 1000, 385).Result, trPASS);
    EXPECT_EQ(st.Cycles, 39u) << "ended by its time at the 39th reading of 10 ms";
}

// Readings with gain exponent 4 are skipped and never counted. With iTime 0 the limit is 300 ms:
// 42 × 7 = 294 is still under it and 43 × 7 = 301 is past it.
TEST(ZenerDiode, SkippedReadingsNeverCountAndEndWithFailedToRead)
{
    tBoardRig st;
    for (int k = 0; k < 60; ++k)
        st.Script.push_back({500, 4});
    st.StepMs = 7;
    EXPECT_EQ(RunZener(st, 1000, 0).Result, trFAILED);
    EXPECT_EQ(st.Cycles, 43u) << "300 ms when iTime is 0: the 43rd reading of 7 ms";
    ASSERT_FALSE(st.Prompts.empty());
    EXPECT_EQ(st.Prompts.back(), "FAILED TO READ");
}

TEST(GetResistance, SearchesDownTo249OhmsWhenTheDividerNeverSpansThreeVolts)
{
    tBoardRig st;
    tStep step = st.Step(STEP_RESISTANCE);
    step.sCnd = "2,11";
    step.BiasStore = std::make_unique<tBiasSave>(2);
    std::string resp = "OLD";
    tStepRun run = st.Exec(step);
    EXPECT_EQ(GetResistance(run, resp), trPASS);
    // Boards 1 and 2 unbiased, then four loads on channel 11: each cycle sends board 1 then 2.
    const auto commands = st.Boards.Commands();
    // The first two commands unbias boards 1 and 2. Each of the four loads then sends board 1 and
    // board 2, for 2 + 4 × 2 = 10 commands.
    ASSERT_EQ(commands.size(), 2u + 4u * 2u);
    const uint8_t codes[] = {N5, N4, N3, N2};
    for (size_t k = 0; k < 4; ++k) {
        // The expected words are the all-set image with code N5, N4, N3 and then N2 applied at
        // position 3, compared to the bytes in board 2's command.
        tBiasWords want = {0xFFFF, 0xFFFF, 0xFFFF, 0};
        ApplyBiasCode(want, 3, codes[k]);
        const auto& image = commands[3 + 2 * k].Image;
        EXPECT_EQ(commands[2 + 2 * k].Board, 1);
        EXPECT_EQ(commands[3 + 2 * k].Board, 2);
        EXPECT_EQ(image[HARD_FEED_POS] << 8 | image[HARD_FEED_POS + 1], want.HardFeedBytes) << k;
        EXPECT_EQ(image[BIAS_MAP56_POS] << 8 | image[BIAS_MAP56_POS + 1], want.BiasMapBytes56) << k;
        EXPECT_EQ(image[BIAS_MAP34_POS] << 8 | image[BIAS_MAP34_POS + 1], want.BiasMapBytes34) << k;
    }
    // The response starts with "Measured : " and is also the last prompt shown.
    EXPECT_EQ(resp.rfind("Measured : ", 0), 0u);
    EXPECT_EQ(st.Prompts.back(), resp);
}
