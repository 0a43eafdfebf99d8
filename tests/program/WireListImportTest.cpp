// The demo part's wire list drafted into a test and run on the simulator's demo parts; the
// rows a wire list may hold that cannot be drafted.
#include <gtest/gtest.h>

#include "program/ProgramDraft.h"
#include "program/WireList.h"
#include "tests/program/ProgramRig.h"

namespace {

/// Drafts the demo wire list as test DRAFT into a station folder.
void DraftDemoWireList(const std::string& stationDir)
{
    const tWireListRead read =
        ReadWireList(ReadText(ProgramFixture("demo-wirelist.csv")), ChannelNamesOf(stationDir, ""));
    ASSERT_TRUE(read.Problems.empty()) << read.Problems[0].Reason;
    WriteDraftedProgram(stationDir, read.Netlist, {"DRAFT", "", 10, false});
}

}  // namespace

TEST(WireListImport, TheDemoWireListDraftsATestTheGoodPartPasses)
{
    tProgramRig rig(SimPart("demo-good.json"), DraftDemoWireList, "DRAFT");
    rig.Run(120000);
    const tRunStep* failed = rig.FirstFailure();
    EXPECT_EQ(failed, nullptr) << failed->Prompt;
    EXPECT_EQ(rig.Rig.Form->GlobaltestResult, trPASS);
    std::vector<std::string> prompts;
    for (const tRunStep& s : rig.Steps)
        prompts.push_back(s.Prompt);
    // The isolation is armed for the first net only; the components follow the nets.
    EXPECT_EQ(prompts, (std::vector<std::string>{
                           "NO CIRCUIT REACHES ANOTHER",
                           "CHECK W1: A1 BATT1, A2 BATT2, A3 BATT3",
                           "ISOLATION CHECK OFF",
                           "CHECK W3: A4 IGN1, A5 IGN2",
                           "CHECK W4: A6 SIGA1, A7 SIGA2, A8 SIGA3, B1 SIGA4",
                           "CHECK W7: B2 SIGB1, B3 SIGB2",
                           "CHECK W8: B8 SNS1, C1 SNS2, C2 SNS3",
                           "CHECK RESISTOR R1 1000 OHMS: B4 LAMP1 - B5 LAMP2",
                           "CHECK RESISTOR R3 1000000 OHMS: C7 BLEED1 - C8 BLEED2",
                           "CHECK DIODE D1: B6 DIOA - B7 DIOK",
                           "HOLD C3 GND1 AT STATION GROUND",
                           "CHECK RESISTOR R2 4700 OHMS: C3 GND1 - C4 GND2",
                       }));
}

TEST(WireListImport, EachFaultyPartStopsTheDraftedTestAtItsCircuit)
{
    ExpectEachFaultyPartStops(
        {
            {"demo-open-wire.json", "CHECK W4: A6 SIGA1, A7 SIGA2, A8 SIGA3, B1 SIGA4", ""},
            // B2 now joins the SENSE wires: feeding SIG-B's first cavity raises SENSE.
            {"demo-swapped-pins.json", "CHECK W1: A1 BATT1, A2 BATT2, A3 BATT3", "[10,17]"},
            {"demo-resistor-out.json", "CHECK RESISTOR R1 1000 OHMS: B4 LAMP1 - B5 LAMP2", ""},
            {"demo-short.json", "CHECK W1: A1 BATT1, A2 BATT2, A3 BATT3", "[1,11]"},
        },
        DraftDemoWireList, "DRAFT");
}
