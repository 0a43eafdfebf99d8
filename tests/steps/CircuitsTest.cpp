/*
 * Checks how tStep::BuildStep turns a step's condition text into per-channel bias entries,
 * signature voltages and windows, entries in the station's fail-on list, and a bias store, on a
 * station of sixteen channels over two boards. Each TEST_F builds through the fixture, which sets
 * the channel defaults before every test and hands every build in that test the same fail-on list.
 * The refusal table near the end requires a tStepError with a matching reason and an untouched
 * step and list. The plain TESTs cover the resistance bands, token splitting and tBias
 * construction on their own.
 */
#include <gtest/gtest.h>

#include "boards/BiasCodes.h"
#include "engine/StepKinds.h"
#include "model/Globals.h"
#include "model/StepTypes.h"
#include "model/tStep.h"

namespace {

// ExpectSignature indexes signatures at eight channels per board, which matches sixteen channels
// over two boards.
constexpr int CHANNELS = 16;
constexpr int BOARDS = 2;

/// Steps built on a station whose channel defaults are 5 V on channel 3 and 2.5 V on 7.
class Circuits : public ::testing::Test {
protected:
    // gtest makes a fresh fixture for each test, so every test starts from these two defaults and
    // zero everywhere else, since Def is value-initialised.
    void SetUp() override
    {
        Def[3] = 5.0f;
        Def[7] = 2.5f;
    }

    // Builds a fresh step from type, condition and window percent. The default percent gives the
    // plain windows of ±0.3 V seen below, such as 11.7 to 12.3 round a 12 V feed.
    tStep Built(int type, const std::string& condition, int percent = PLAIN_WINDOW_PERCENT)
    {
        tStep step(CHANNELS, BOARDS);
        step.iType = type;
        step.sCnd = condition;
        step.iPer = percent;
        step.BuildStep({CHANNELS, BOARDS, nullptr, &FFailOn, FindStepLoad, &Def});
        return step;
    }

    // Shared by every build within one test, so a later step can see what an earlier one wrote;
    // FailOnSteps relies on this.
    tBiasList FFailOn = tBiasList(FAILON_ENTRIES);
    tChannelDefaults Def{};
};

// Gives the ChlInStep form, one character per channel with '1' at index c - 1; {3, 5} gives
// "0010100000000000". Channels must be 1 to 16.
std::string Marked(std::initializer_list<int> channels)
{
    std::string marks(CHANNELS, '0');
    for (const int c : channels)
        marks[static_cast<size_t>(c - 1)] = '1';
    return marks;
}

struct tWindow {
    double Lower;
    double Upper;
};

// Expectations are written in volts and passed through tStep::cv before they are compared with the
// stored limits.
void ExpectWindow(const tBias& bias, tWindow w)
{
    EXPECT_EQ(bias.iNewLower, tStep::cv(w.Lower)) << "channel " << int(bias.Channel);
    EXPECT_EQ(bias.iNewUpper, tStep::cv(w.Upper)) << "channel " << int(bias.Channel);
}

// The signature list is indexed by board from 1 and the slot within the board from 1 to 8: channel
// 3 is (2 / 8 + 1, 2 % 8 + 1) = board 1, slot 3, and channel 9 is board 2, slot 1.
void ExpectSignature(const tStep& step, int channel, double volt, tWindow w)
{
    const tSigniture& sig = step.ltSigList[static_cast<size_t>((channel - 1) / 8 + 1)];
    const size_t s = static_cast<size_t>((channel - 1) % 8 + 1);
    EXPECT_EQ(sig.volt[s], tStep::cv(volt)) << "channel " << channel;
    EXPECT_EQ(sig.Lower[s], tStep::cv(w.Lower)) << "channel " << channel;
    EXPECT_EQ(sig.Upper[s], tStep::cv(w.Upper)) << "channel " << channel;
}

// In "[3,5]" the first channel feeds with P2 and a window round 12 V, and the second is measured
// with H5. Both signatures carry channel 3's default of 5.0 V with ±0.3.
TEST_F(Circuits, FeedAndMeasuredChannel)
{
    const tStep step = Built(STEP_CONDUCTIVITY, "[3,5]");
    const tBias& feed = *step.ltbiasList[3];
    EXPECT_EQ(feed.BiasNumber, P2);
    EXPECT_TRUE(feed.bFeed);
    EXPECT_FALSE(feed.bGrnd);
    ExpectWindow(feed, {11.7, 12.3});
    const tBias& measured = *step.ltbiasList[5];
    EXPECT_EQ(measured.BiasNumber, H5);
    EXPECT_FALSE(measured.bFeed);
    EXPECT_EQ(step.ChlInStep, Marked({3, 5}));
    ExpectSignature(step, 3, 5.0, {4.7, 5.3});
    ExpectSignature(step, 5, 5.0, {4.7, 5.3});
    EXPECT_EQ(step.sOrig, "[3,5]");
}

// A resistance turns the feed into P1, and the channel after the resistance gets N3, the
// ungrounded band for 1000 Ω. Its window is centred on 12 * 2490 / 3490 ≈ 8.561 V, so it runs from
// 8.261 to 8.861.
TEST_F(Circuits, ResistanceMakesThePullDownOfTheNextChannel)
{
    const tStep step = Built(STEP_CONDUCTIVITY, "[3,r1000,5]");
    const tBias& feed = *step.ltbiasList[3];
    EXPECT_EQ(feed.BiasNumber, P1);
    // Sub-channel 3: hard feed 1 at bits 4-5, nibble 15 at bits 8-11 of the 1-4 map.
    EXPECT_EQ(feed.iHardFeed, 0x0010);
    EXPECT_EQ(feed.iBiasMap56, 0x0F00);
    EXPECT_EQ(feed.iBiasMap34, 0x0000);
    const tBias& pulled = *step.ltbiasList[5];
    EXPECT_EQ(pulled.BiasNumber, N3);
    // Sub-channel 5: hard feed 3 at bits 8-9, nibble 10 at bits 0-3 of the 5-8 map.
    EXPECT_EQ(pulled.iHardFeed, 0x0300);
    EXPECT_EQ(pulled.iBiasMap34, 0x000A);
    EXPECT_EQ(pulled.iBiasMap56, 0x0000);
    const double V = 12.0 * 2490 / 3490;
    ExpectWindow(pulled, {V - 0.3, V + 0.3});
}

// At 10 percent the 1000 Ω becomes 1100 and 900. Fed, the voltage falls as resistance rises: 12 *
// 2490 / 3590 ≈ 8.323 up to 12 * 2490 / 3390 ≈ 8.814. Grounded, it rises with the resistance in
// the numerator: 12 * 900 / 3390 ≈ 3.186 up to 12 * 1100 / 3590 ≈ 3.677.
TEST_F(Circuits, PercentWindowsFollowTheDivider)
{
    const tStep down = Built(STEP_CONDUCTIVITY, "[3,r1000,5]", 10);
    ExpectWindow(*down.ltbiasList[5], {12.0 * 2490 / (1000 + 100 + 2490), 12.0 * 2490 / (1000 - 100 + 2490)});
    const tStep up = Built(STEP_CONDUCTIVITY, "[g3,r1000,5]", 10);
    ExpectWindow(*up.ltbiasList[5], {12.0 * 900 / (900 + 2490), 12.0 * 1100 / (1100 + 2490)});
    // The feed of a circuit with a resistance keeps the plain window round 12 V.
    ExpectWindow(*down.ltbiasList[3], {11.7, 12.3});
}

// "g3" makes channel 3 N1 with both the ground and the feed flag and a window of 0 to 0.6. The
// pulled channel gets P3, the grounded band for 1000 Ω, centred on 12 * 1000 / 3490 ≈ 3.438 V.
// Both signatures become 0 V.
TEST_F(Circuits, GroundedCircuit)
{
    const tStep step = Built(STEP_CONDUCTIVITY, "[g3,r1000,5]");
    const tBias& ground = *step.ltbiasList[3];
    EXPECT_EQ(ground.BiasNumber, N1);
    EXPECT_TRUE(ground.bGrnd);
    EXPECT_TRUE(ground.bFeed);
    ExpectWindow(ground, {0.0, 0.6});
    const tBias& pulled = *step.ltbiasList[5];
    EXPECT_EQ(pulled.BiasNumber, P3);
    EXPECT_TRUE(pulled.bGrnd);
    const double V = 12.0 * 1000 / (1000 + 2490);
    ExpectWindow(pulled, {V - 0.3, V + 0.3});
    ExpectSignature(step, 5, 0.0, {0.0, 0.6});
    ExpectSignature(step, 3, 0.0, {0.0, 0.6});
}

// Without a resistance the grounded channel is H3, and the measured channel stays an ungrounded H5
// whose signature still uses the 5 V default.
TEST_F(Circuits, GroundWithoutResistance)
{
    const tStep step = Built(STEP_CONDUCTIVITY, "[g3,5]");
    EXPECT_EQ(step.ltbiasList[3]->BiasNumber, H3);
    ExpectWindow(*step.ltbiasList[3], {0.0, 0.6});  // a grounded H3 channel reads 0.3 V
    EXPECT_EQ(step.ltbiasList[5]->BiasNumber, H5);
    EXPECT_FALSE(step.ltbiasList[5]->bGrnd);
    ExpectSignature(step, 5, 5.0, {4.7, 5.3});
}

TEST_F(Circuits, DiodeDropsTheFeedAndTheSignature)
{
    const tStep step = Built(STEP_CONDUCTIVITY, "[3,d7,5]");
    const tBias& behind = *step.ltbiasList[5];
    EXPECT_EQ(behind.iSpecialCond, DIODE);
    const double V0 = 12.0 - 0.7f;
    ExpectWindow(behind, {V0 - 0.3, V0 + 0.3});
    EXPECT_EQ(step.ltbiasList[3]->iSpecialCond, 0);
    ExpectSignature(step, 5, 5.0 - 0.7f / 2.0, {5.0 - 0.3 - 0.7f, 5.0 + 0.3 - 0.7f / 2.0});
}

// The open token still leaves channel 7 as a fed P2. Channel 9 is on board 2, yet its signature
// takes channel 7's 2.5 V default with ±0.3.
TEST_F(Circuits, OpenTokenAndDropTokens)
{
    const tStep step = Built(STEP_CONDUCTIVITY, "[o7,l15,9]");
    EXPECT_EQ(step.ltbiasList[7]->BiasNumber, P2);
    EXPECT_TRUE(step.ltbiasList[7]->bFeed);
    EXPECT_EQ(step.ltbiasList[9]->iSpecialCond, 0);  // l sets the drop, not the diode flag
    ExpectSignature(step, 9, 2.5, {2.2, 2.8});       // board 2, fed from channel 7
}

// Channel 5 is measured in the first circuit and is the feed of the second, and the second's P1 is
// what remains. Channel 7 gets N2, the ungrounded band below 1000 Ω. ChlInStep marks the union of
// both circuits.
TEST_F(Circuits, SeveralCircuitsAndChannelsNamedAgain)
{
    const tStep step = Built(STEP_CONDUCTIVITY, "[3,5]![5,r100,7]");
    EXPECT_EQ(step.ChlInStep, Marked({3, 5, 7}));
    EXPECT_EQ(step.ltbiasList[5]->BiasNumber, P1);  // the later circuit's condition stays
    EXPECT_EQ(step.ltbiasList[7]->BiasNumber, N2);
    // The first circuit's signature was written with its own feed (channel 3).
    ExpectSignature(step, 3, 5.0, {4.7, 5.3});
}

// With no channel ahead of the diode, channel 3 is not flagged as a feed, and the default at index
// 0 (1.0 V) is used. The diode rule gives a volt of 0.65, a lower limit of 1.0 - 0.3 - 0.7 = 0 and
// an upper limit of 0.95.
TEST_F(Circuits, CircuitWithoutFeedUsesDefaultZero)
{
    Def[0] = 1.0f;
    const tStep step = Built(STEP_CONDUCTIVITY, "[d7,3,5]");
    EXPECT_FALSE(step.ltbiasList[3]->bFeed);
    ExpectSignature(step, 3, 1.0 - 0.35, {1.0 - 1.0, 1.3 - 0.35});
}

// The second build writes into the same list, so entries 3 and 5 from the first build remain.
// Channel 7 of the off step gets H3, as grounded without a resistance, yet has no entry in the
// step's own bias list.
TEST_F(Circuits, FailOnStepsWriteTheStationListAndKeepOtherEntries)
{
    Built(STEP_FAILON_ON, "[3,5]");
    const tStep off = Built(STEP_FAILON_OFF, "[g7,9]");
    EXPECT_TRUE(FFailOn[3].has_value());
    EXPECT_TRUE(FFailOn[5].has_value());
    EXPECT_EQ(FFailOn[7]->BiasNumber, H3);
    EXPECT_EQ(off.ChlInStep, Marked({7, 9}));
    EXPECT_FALSE(off.ltbiasList[7].has_value());
}

// A failure step keeps its display text and a four-wire step has none; an add-circuits step still
// marks its channels.
TEST_F(Circuits, DisplayFormOnlyForCircuitAndFailureSteps)
{
    EXPECT_EQ(Built(STEP_FAILURE, "[3,5]").sOrig, "[3,5]");
    EXPECT_EQ(Built(STEP_FOURWIRE, "100").sOrig, "");
    EXPECT_EQ(Built(STEP_ADD_CIRCUITS, "[3,5]").ChlInStep, Marked({3, 5}));
}

struct tBandCase {
    int Resist;
    uint8_t Grounded;
    uint8_t Fed;
};

// Band edges by the table: up to 999 Ω, 1000 to 9999, 10000 to 100000, and 100001 to 2000000.
// Negative values and values above 2000000 give N1 in both kinds of circuit.
TEST(GetBiasForNextChlInCir, PicksTheBandOfTheResistance)
{
    // ohms, code in a grounded circuit, code otherwise
    const tBandCase cases[] = {
        {0, P2, N2},      {999, P2, N2},    {1000, P3, N3},    {9999, P3, N3},    {10000, P4, N4},
        {100000, P4, N4}, {100001, P5, N5}, {2000000, P5, N5}, {2000001, N1, N1}, {-1, N1, N1},
    };
    for (const tBandCase& c : cases) {
        EXPECT_EQ(GetBiasForNextChlInCir(c.Resist, true), c.Grounded) << c.Resist;
        EXPECT_EQ(GetBiasForNextChlInCir(c.Resist, false), c.Fed) << c.Resist;
    }
}

// Each call takes the first comma-separated token out, together with its comma; the last token
// leaves the circuit empty.
TEST(GetChannelFromCircuit, TakesOneToken)
{
    std::string circuit = "3,r1000,5";
    std::string token;
    GetChannelFromCircuit(circuit, token);
    EXPECT_EQ(token, "3");
    EXPECT_EQ(circuit, "r1000,5");
    circuit = "5";
    GetChannelFromCircuit(circuit, token);
    EXPECT_EQ(token, "5");
    EXPECT_EQ(circuit, "");
}

// H1 and an unlisted code such as 99 get no hard feed and no map bits, only the 0 to 0.6 window.
TEST(BiasCondition, CodesWithoutFieldsReadPointThree)
{
    for (const uint8_t code : {H1, uint8_t{99}}) {
        const tBias bias(3, code, PLAIN_WINDOW_PERCENT, false, 0, 0, false, false);
        EXPECT_EQ(bias.iHardFeed, 0);
        EXPECT_EQ(bias.iBiasMap56, 0);
        ExpectWindow(bias, {0.0, 0.6});
    }
    // Channel 12 is sub-channel (12 - 1) % 8 + 1 = 4. The hard feed takes two bits per
    // sub-channel, so 3 << 6 sits at bits 6-7, following sub-channel 3 at bits 4-5 above.
    const tBias half(12, H4, PLAIN_WINDOW_PERCENT, false, 0, 0, false, false);
    ExpectWindow(half, {5.7, 6.3});
    EXPECT_EQ(half.iHardFeed, 3 << 6);  // sub-channel 4
    EXPECT_EQ(half.iBiasMap56, 1 << 12);
}

// Only the first number before "&" counts, so "7,2" still gives channel 7, stored in limits[1].
// The text after "&" becomes the step's condition.
TEST_F(Circuits, TwelveVoltStepFeedsOneChannel)
{
    for (const char* condition : {"7&100", "7,2&100"}) {
        const tStep step = Built(STEP_FOURWIRE_12V, condition);
        EXPECT_EQ(step.limits[1], 7) << condition;
        EXPECT_EQ(step.sCnd, "100") << condition;
        ASSERT_NE(step.BiasStore, nullptr);
        EXPECT_EQ(step.BiasStore->GetHardFeed(1), 0xDFFF);  // channel 7 hard feed 1
        EXPECT_EQ(step.BiasStore->GetBiasMap34(1), 0xFFFF);
        EXPECT_EQ(step.BiasStore->GetBiasMap56(1), 0xFFFF);
        EXPECT_EQ(step.BiasStore->GetHardFeed(2), 0xFFFF);
        EXPECT_EQ(step.BiasStore->GetSpecialBias(1), 0);
    }
    // A comma after the "&" belongs to the four-wire text.
    const tStep later = Built(STEP_FOURWIRE_12V, "12&100,200");
    EXPECT_EQ(later.limits[1], 12);
    EXPECT_EQ(later.BiasStore->GetHardFeed(2), 0xFF7F);
    EXPECT_EQ(later.sCnd, "100,200");
}

TEST_F(Circuits, RatioStepBiasesItsThreeChannels)
{
    // The three channels go into limits[1..3] in order, and the four percentages remain as the
    // condition.
    const tStep step = Built(STEP_RTD_RATIO, "1,2,3&10,20,80,90");
    EXPECT_EQ(step.limits[1], 1);
    EXPECT_EQ(step.limits[2], 2);
    EXPECT_EQ(step.limits[3], 3);
    EXPECT_EQ(step.sCnd, "10,20,80,90");
    ASSERT_NE(step.BiasStore, nullptr);
    // 3 grounded (feed 0, nibble 15), 1 fed (feed 1, nibble 15), 2 through 24.9 k (nibble 9).
    EXPECT_EQ(step.BiasStore->GetHardFeed(1), 0xFFCD);
    EXPECT_EQ(step.BiasStore->GetBiasMap56(1), 0x3F9F);
    EXPECT_EQ(step.BiasStore->GetBiasMap34(1), 0x3333);
    EXPECT_EQ(step.BiasStore->GetBiasMap56(2), 0x3333);
}

TEST_F(Circuits, ResistanceStepMarksItsTwoChannels)
{
    // Marks both channels, leaves board 1's hard feed at 0 and sizes the store for both boards.
    const tStep step = Built(STEP_RESISTANCE, "3,12");
    EXPECT_EQ(step.ChlInStep, Marked({3, 12}));
    ASSERT_NE(step.BiasStore, nullptr);
    EXPECT_EQ(step.BiasStore->GetHardFeed(1), 0);
    EXPECT_EQ(step.BiasStore->BoardCount(), BOARDS);
}

// Resist defaults to 0; the four-wire cases set -2 in iRst before building.
struct tBadCase {
    int Type;
    const char* Condition;
    const char* Reason;
    int Resist = 0;
};

// Reasons are matched as substrings, so a short reason such as "OUTSIDE" is enough. "[3,5][7,60]"
// and "[3,5][]" start with a valid circuit, so they check that nothing is written before the whole
// condition has been read.
TEST_F(Circuits, ConditionsThatCannotBeBuiltChangeNothing)
{
    // type, condition, reason the step is refused
    const tBadCase cases[] = {
        {STEP_CONDUCTIVITY, "3,5", "DOES NOT BEGIN WITH ["},
        {STEP_CONDUCTIVITY, "", "DOES NOT BEGIN WITH ["},
        {STEP_CONDUCTIVITY, "[]", "EMPTY CIRCUIT"},
        {STEP_CONDUCTIVITY, "[3,5][]", "EMPTY CIRCUIT"},
        {STEP_CONDUCTIVITY, "[3,5", "NOT CLOSED"},
        {STEP_CONDUCTIVITY, "[3,,5]", "EMPTY TOKEN"},
        {STEP_CONDUCTIVITY, "[3,x5]", "UNKNOWN TOKEN"},
        {STEP_CONDUCTIVITY, "[3,5x]", "DOES NOT CONVERT"},
        {STEP_CONDUCTIVITY, "[3,17]", "CHANNEL 17 OUTSIDE 1 TO 16"},
        {STEP_CONDUCTIVITY, "[0,5]", "CHANNEL 0 OUTSIDE"},
        {STEP_CONDUCTIVITY, "[3,99999999999]", "DOES NOT CONVERT"},
        {STEP_CONDUCTIVITY, "[3,5][g,7]", "DOES NOT CONVERT"},
        {STEP_CONDUCTIVITY, "[3,rABC,5]", "NUMBER DOES NOT CONVERT"},
        {STEP_CONDUCTIVITY, "[3,r100]", "RESISTANCE WITHOUT ITS CHANNEL"},
        {STEP_CONDUCTIVITY, "[3,r100,g5]", "DOES NOT CONVERT"},
        {STEP_CONDUCTIVITY, "[3,d,5]", "NUMBER DOES NOT CONVERT"},
        {STEP_FAILON_ON, "[3,5][7,60]", "OUTSIDE"},
        {STEP_FOURWIRE_12V, "7", "WITHOUT ITS & PART"},
        {STEP_FOURWIRE_12V, "x&100", "DOES NOT CONVERT"},
        {STEP_FOURWIRE_12V, "17&100", "OUTSIDE"},
        {STEP_RTD_RATIO, "1,2,3", "WITHOUT ITS & PART"},
        {STEP_RTD_RATIO, "1,2&10,20,80,90", "THREE CHANNELS"},
        {STEP_RTD_RATIO, "1,2,3,4&10,20,80,90", "THREE CHANNELS"},
        {STEP_RTD_RATIO, "1,2,3&10,20", "FOUR PERCENTAGES"},
        {STEP_RTD_RATIO, "1,2,3&10,20,8x,90", "PERCENTAGE DOES NOT CONVERT"},
        {STEP_RESISTANCE, "3", "TWO CHANNELS"},
        {STEP_RESISTANCE, "3,x", "DOES NOT CONVERT"},
        {STEP_RESISTANCE, "3,60", "OUTSIDE"},
        {STEP_FOURWIRE, "100,20x", "TARGET DOES NOT CONVERT", -2},
        {STEP_FOURWIRE, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20", "LONGER THAN 19", -2},
        {STEP_FOURWIRE_12V, "7&100,abc", "TARGET DOES NOT CONVERT", -2},
    };
    for (const tBadCase& c : cases) {
        tStep step(CHANNELS, BOARDS);
        step.iType = c.Type;
        step.sCnd = c.Condition;
        step.iRst = c.Resist;
        // Any exception other than tStepError escapes and fails the test. A build that succeeds is
        // reported but still goes through the checks that follow.
        try {
            step.BuildStep({CHANNELS, BOARDS, nullptr, &FFailOn, FindStepLoad, &Def});
            ADD_FAILURE() << c.Condition << " was built";
        } catch (const tStepError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << c.Condition << ": " << e.what();
        }
        // Since FFailOn is shared across all cases, an entry left behind by one case would also
        // fail every later check.
        EXPECT_EQ(step.ChlInStep, std::string(CHANNELS, '0')) << c.Condition;
        for (const auto& entry : step.ltbiasList)
            EXPECT_FALSE(entry.has_value()) << c.Condition;
        for (const auto& entry : FFailOn)
            EXPECT_FALSE(entry.has_value()) << c.Condition;
        // Board 1's volt array, slot 0 plus eight slots, must still be all zero.
        EXPECT_EQ(step.ltSigList[1].volt, (std::array<uint16_t, 9>{})) << c.Condition;
    }
}

// Nineteen targets build where twenty are refused with "LONGER THAN 19". This build passes no
// channel defaults.
TEST_F(Circuits, TwentyTargetsDoNotFitButNineteenDo)
{
    tStep step(CHANNELS, BOARDS);
    step.iType = STEP_FOURWIRE;
    step.iRst = -2;
    step.sCnd = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19";
    EXPECT_NO_THROW(step.BuildStep({CHANNELS, BOARDS, nullptr, &FFailOn, FindStepLoad}));
}

}  // namespace
