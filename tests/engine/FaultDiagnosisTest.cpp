// The diagnosis judgement on readings the simulator's parts do not give: the bias phase, where
// every circuit not biased floats at the half-feed level, and a fail-on feed left undriven.
#include <gtest/gtest.h>

#include "engine/FaultDiagnosis.h"

namespace {

/// Six channels, named C1..C6 / W1..W6, every one read in its window at 6 V unless set.
tDiagnosisInput SixChannels()
{
    tDiagnosisInput in;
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
    const struct {
        const char* Case;
        void (*Set)(tDiagnosisInput&);
        std::vector<std::string> Expected;
    } CASES[] = {
        {"an open channel floats with the circuits not biased: still open, no short",
         [](tDiagnosisInput& in) {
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

TEST(FaultDiagnosis, ReadsTheCircuitsOfAConditionWithTheirComponents)
{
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
}
