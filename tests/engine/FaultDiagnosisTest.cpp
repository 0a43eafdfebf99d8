// The diagnosis judgement on readings the simulator's parts do not give: the bias phase, where
// every circuit not biased floats at the half-feed level, and a fail-on feed left undriven.
#include <gtest/gtest.h>

#include "engine/FaultDiagnosis.h"

namespace {

/// Six channels, named C1..C6 / W1..W6, every one read in its window at 6 V unless set.
tDiagnosisInput SixChannels()
{
    tDiagnosisInput in;
    // Index 0 is a placeholder so that readings line up with channel numbers; each channel reads 6
    // V inside a 5.7 to 6.3 V window.
    in.Readings.assign(7, {true, 6.0F, true, 5.7F, 6.3F});
    in.Cavity = {"", "C1", "C2", "C3", "C4", "C5", "C6"};
    in.Circuit = {"", "W1", "W2", "W3", "W4", "W5", "W6"};
    return in;
}

std::vector<std::string> Texts(const std::vector<tFaultFinding>& findings)
{
    std::vector<std::string> texts;
    for (const tFaultFinding& f : findings)
        texts.push_back(f.Text);
    return texts;
}

}  // namespace

TEST(FaultDiagnosis, JudgesTheBiasPhaseAndTheFailOnFeed)
{
    // Each case names itself for SCOPED_TRACE and edits the input through a captureless lambda
    // that converts to the function pointer Set. It also lists the texts expected, in order.
    const struct {
        const char* Case;
        void (*Set)(tDiagnosisInput&);
        std::vector<std::string> Expected;
    } CASES[] = {
        {"an open channel floats with the circuits not biased: still open, no short",
         [](tDiagnosisInput& in) {
             // Channels 1 and 2 read the 12 V feed in their windows, while channel 3 stays at 6 V
             // outside 11.7 to 12.3 V. Only channel 3 is open, and channels 4 and 5, at 6 V in
             // their own windows, bring no short.
             in.StepCircuits = {{{1, 2, 3}, false}};
             in.OtherCircuits = {{{4, 5}, false}};
             in.Readings[1] = {true, 12.0F, true, 11.7F, 12.3F};
             in.Readings[2] = {true, 12.0F, true, 11.7F, 12.3F};
             in.Readings[3] = {true, 6.0F, false, 11.7F, 12.3F};
         },
         {"OPEN C3 W3"}},
        {"a channel of another circuit reads fed with the biased one",
         [](tDiagnosisInput& in) {
             in.StepCircuits = {{{1, 2}, false}};
             in.OtherCircuits = {{{4, 5}, false}};
             // Channels 1 and 2 read 12 V inside 11.7 to 12.3 V; channel 5 of the other circuit
             // also reads 12 V, outside its 5.7 to 6.3 V window.
             for (int c : {1, 2, 5})
                 in.Readings[static_cast<size_t>(c)] = {true, 12.0F, c != 5, c == 5 ? 5.7F : 11.7F,
                                                        c == 5 ? 6.3F : 12.3F};
         },
         {"SHORT C1 W1 - C5 W5"}},
        {"a fail-on circuit whose feed is not driven names nothing",
         [](tDiagnosisInput& in) {
             in.FailOnCircuits = {{{1, 6}, false}};
         },
         {}},
        {"every channel in its window names nothing",
         [](tDiagnosisInput& in) {
             // The second member marks a component circuit; with every reading left in its window,
             // no finding is made.
             in.StepCircuits = {{{1, 2}, true}};
         },
         {}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Case);
        tDiagnosisInput in = SixChannels();
        c.Set(in);
        EXPECT_EQ(Texts(DiagnoseFaults(in)), c.Expected);
    }
}

namespace {

/// The signature phase on a part whose channels each have a level of their own (1.5 V per
/// channel number, none the demo's 6 V): every channel reads its own level in its window,
/// circuit 1-2 reads 2.2 V in its window 2.0-2.4 V unless set.
tDiagnosisInput OwnLevels()
{
    tDiagnosisInput in = SixChannels();
    for (int c = 1; c <= 6; ++c) {
        // Levels of 1.5, 3.0, 4.5, 6.0, 7.5 and 9.0 V, each in a window 0.3 V either side;
        // channels 1 and 2 are then moved to the circuit's 2.2 V.
        const float level = 1.5F * static_cast<float>(c);
        in.Readings[static_cast<size_t>(c)] = {true, level, true, level - 0.3F, level + 0.3F};
    }
    for (int c : {1, 2})
        in.Readings[static_cast<size_t>(c)] = {true, 2.2F, true, 2.0F, 2.4F};
    in.StepCircuits = {{{1, 2}, false}};
    return in;
}

void Reads(tDiagnosisInput& in, std::initializer_list<int> channels, float volts)
{
    for (int c : channels) {
        tChannelReading& r = in.Readings[static_cast<size_t>(c)];
        r.Volts = volts;
        // Bounds are inclusive: 3.6 V on channel 5, whose window is 7.2 to 7.8 V, is outside.
        r.InWindow = volts >= r.Lower && volts <= r.Upper;
    }
}

}  // namespace

TEST(FaultDiagnosis, JudgesTheSignaturePhaseOnAPartWithLevelsOfItsOwn)
{
    const struct {
        const char* Case;
        void (*Set)(tDiagnosisInput&);
        std::vector<std::string> Expected;
    } CASES[] = {
        {"a channel of no circuit shorted to the circuit: all read a level of none of them",
         [](tDiagnosisInput& in) {
             // 3.6 V lies outside 2.0 to 2.4 V for channels 1 and 2, and outside 7.2 to 7.8 V for
             // channel 5.
             Reads(in, {1, 2, 5}, 3.6F);
         },
         {"SHORT C1 W1 - C5 W5"}},
        {"a channel of another circuit of the function shorted the same way",
         [](tDiagnosisInput& in) {
             in.OtherCircuits = {{{4, 6}, false}};
             Reads(in, {1, 2, 4}, 3.6F);
         },
         {"SHORT C1 W1 - C4 W4"}},
        {"an open channel keeps its own level",
         [](tDiagnosisInput& in) {
             in.StepCircuits = {{{1, 2, 3}, false}};
             // Channel 3 gets the circuit's window but reads its own 4.5 V, so it falls outside.
             in.Readings[3].Lower = 2.0F;
             in.Readings[3].Upper = 2.4F;
             Reads(in, {3}, 4.5F);
         },
         {"OPEN C3 W3"}},
        {"two circuits that read each other's levels",
         [](tDiagnosisInput& in) {
             in.OtherCircuits = {{{4, 5}, false}};
             Reads(in, {4, 5}, 6.5F);
             for (int c : {4, 5})
                 in.Readings[static_cast<size_t>(c)].Lower = 6.3F, in.Readings[static_cast<size_t>(c)].Upper = 6.7F;
             // Channel 1 reads circuit 4-5's 6.5 V and channel 4 reads circuit 1-2's 2.2 V, each
             // outside its own window.
             Reads(in, {1}, 6.5F);
             Reads(in, {4}, 2.2F);
         },
         {"SWAPPED C1 W1 - C4 W4"}},
        {"a component's channel off its window",
         [](tDiagnosisInput& in) {
             in.StepCircuits = {{{1, 2}, true}};
             // Channel 2 at 3.0 V, outside 2.0 to 2.4 V, is reported with both numbers to two
             // decimals.
             Reads(in, {2}, 3.0F);
         },
         {"VALUE C2 W2 3.00 V, WINDOW 2.00-2.40 V"}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Case);
        tDiagnosisInput in = OwnLevels();
        c.Set(in);
        EXPECT_EQ(Texts(DiagnoseFaults(in)), c.Expected);
    }
}

TEST(FaultDiagnosis, ReadsTheCircuitsOfAConditionWithTheirComponents)
{
    // Alternatives are split at "!". The second and third, the ones with lettered entries, are
    // expected as component circuits that keep only channels 19, 20 and 23, 24.
    const std::vector<tDiagnosisCircuit> circuits =
        CircuitsOfCondition("[1,2,3]![g19,r4700,20]![23,l400,l460,l850,l950,24]");
    ASSERT_EQ(circuits.size(), 3u);
    EXPECT_EQ(circuits[0].Channels, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(circuits[0].Component);
    EXPECT_EQ(circuits[1].Channels, (std::vector<int>{19, 20}));
    EXPECT_TRUE(circuits[1].Component);
    EXPECT_EQ(circuits[2].Channels, (std::vector<int>{23, 24}));
    EXPECT_TRUE(circuits[2].Component);
    EXPECT_TRUE(CircuitsOfCondition("[99,1000]").empty()) << "channels beyond the tables are no pins";
    EXPECT_EQ(CircuitsOfCondition(" [4,5]").size(), 1u) << "an alternative taken after \"! \"";
    // Two bracket groups without "!", plus a non-number entry, give no circuits.
    EXPECT_TRUE(CircuitsOfCondition("[4,5][6,x]").empty()) << "a condition the loader refuses";
}
