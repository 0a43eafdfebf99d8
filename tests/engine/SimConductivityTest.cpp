// Conductivity and fail-on steps on the fixture simulator's demo harness and its faulty
// builds: real readings through the whole board link, with the controller's stop checks and
// the demo's 50 ms settle duration.
#include <gtest/gtest.h>

#include <tuple>

#include "ConductivityRig.h"
#include "model/Globals.h"
#include "tests/shell/SimHost.h"

namespace {

constexpr int NET = 170;  // the journal clients' network; the simulator has its own
constexpr int DEMO_CHANNELS = 24;
constexpr double DEMO_SETTLE_MS = 50;

std::string Part(const std::string& file)
{
    return std::string(SIM_PARTS_DIR) + "/" + file;
}

/// The simulator with a demo part on the fixture and a 24-channel station on its boards.
struct tSimRig {
    explicit tSimRig(const std::string& part) : Sim(true), St(NET, Sim, DEMO_CHANNELS)
    {
        EXPECT_EQ(Sim.Control("load " + Part(part)), "OK");
        St.DurDelay = DEMO_SETTLE_MS / MILLIPERDAY;
        St.TurnMs = 10;  // a waiting turn (key poll, part check, reads) takes about 10 ms
    }

    /// A function of (type, condition, percent) steps run in order from its first step;
    /// the results of its steps.
    std::vector<uint8_t> RunFunction(const std::vector<std::tuple<int, std::string, int>>& steps)
    {
        St.ClearFunction();
        for (const auto& [type, cnd, percent] : steps)
            St.AddStep(type, cnd, percent);
        St.StartFunction();
        std::vector<uint8_t> results;
        for (int k = 1; k <= static_cast<int>(steps.size()); ++k)
            results.push_back(St.Run(k));
        return results;
    }

    tSimHost Sim;
    tCondStation St;
};

const std::vector<std::tuple<int, std::string, int>> FAIL_ON_FUNCTION = {
    {STEP_FAILON_ON, "[1,4]![1,6]![1,10]![1,16]![1,21]", 4},
    {STEP_CONDUCTIVITY, "[1,2,3]", 4},
    {STEP_FAILON_OFF, "[1,4]![1,6]![1,10]![1,16]![1,21]", 4},
};

}  // namespace

TEST(SimConductivity, TheGoodHarnessPassesEveryKindOfCircuit)
{
    tSimRig rig("demo-good.json");
    const std::vector<std::vector<std::tuple<int, std::string, int>>> functions = {
        // plain nets, each step's old windows the previous step's signature
        {{2, "[1,2,3]", 4}, {2, "[4,5]", 4}, {2, "[6,7,8,9]", 4}, {2, "[10,11]", 4}, {3, "[16,17,18]", 4}},
        {{2, "[12,r1000,13]", 10}},                   // through R1 to a pull-down
        {{2, "[14,d7,15]", 4}},                       // through the diode
        {{31, "G19", 4}, {2, "[g19,r4700,20]", 10}},  // the ground eyelet marked, R2 pulled up
        {{2, "[6,l160,l220,l1150,l1250,9]", 4}},      // explicit windows
        {{2, "[1,4]![1,2]", 4}},                      // the second alternative holds
    };
    for (const auto& steps : functions) {
        const std::vector<uint8_t> results = rig.RunFunction(steps);
        EXPECT_EQ(results, std::vector<uint8_t>(steps.size(), trNOTCOMPLETE)) << std::get<1>(steps.back());
    }
    EXPECT_TRUE(rig.St.Errors.empty());
    EXPECT_TRUE(rig.St.Rig.Pump.Messages.empty());
}

TEST(SimConductivity, AFailOnCheckPassesTheGoodHarnessAndCatchesTheShort)
{
    tSimRig rig("demo-good.json");
    EXPECT_EQ(rig.RunFunction(FAIL_ON_FUNCTION), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_FALSE(rig.St.bFailOnConditionPresent);

    // BATT joined to SIG-B: the fail-on circuit [1,10] is present.
    EXPECT_EQ(rig.Sim.Control("load " + Part("demo-short.json")), "OK");
    EXPECT_EQ(rig.RunFunction(FAIL_ON_FUNCTION), (std::vector<uint8_t>{0, trFAILED, 0}));
    EXPECT_TRUE(rig.St.bFailOnConditionPresent) << "the failure shows under the arming step's name";
    EXPECT_EQ(rig.St.sFailOn, "") << "disarmed by the failing step";
}

TEST(SimConductivity, AnOpenWireHoldsTheStepUntilThePartIsRemoved)
{
    tSimRig rig("demo-open-wire.json");
    tSimHost& sim = rig.Sim;
    rig.St.Rig.Pump.AtDo(rig.St.Rig.Clock.Now() + 2000 / MILLIPERDAY, [&sim] { sim.Control("part remove"); });

    EXPECT_EQ(rig.RunFunction({{2, "[1,2,3]", 4}, {2, "[6,7,8,9]", 4}}), (std::vector<uint8_t>{0, trFAILED}));
    ASSERT_EQ(rig.St.Errors.size(), 1u);
    EXPECT_EQ(rig.St.Errors[0].first, "Part Disconnected During Test");
    EXPECT_EQ(rig.St.Errors[0].second, PARTFAIL);
    EXPECT_GE(rig.St.Rig.Clock.ElapsedMs(), 2000);
}

namespace {
/// The window's key handling: an Escape requests a pause, which the next pause check sees.
struct tKeys : IStationEvents {
    explicit tKeys(tCondStation& st) : St(st) {}
    void FormKeyDown(uint16_t key, tShiftState) override
    {
        Keys.push_back(key);
        if (key == VK_ESCAPE)
            St.Pauses.push_back({1, trRESET});  // the operator then chose a reset
    }
    void FormKeyPress(char) override {}
    void ButtonClick(const std::string&) override {}
    void Timer1Timer() override {}
    tCondStation& St;
    std::vector<uint16_t> Keys;
};
}  // namespace

TEST(SimConductivity, TheResetInputReachesTheWindowAsEscape)
{
    tSimRig rig("demo-open-wire.json");
    tKeys keys(rig.St);
    rig.St.Pump.SetHandler(&keys);
    EXPECT_EQ(rig.Sim.Control("press 0x52"), "OK");

    EXPECT_EQ(rig.RunFunction({{2, "[6,7,8,9]", 4}}), (std::vector<uint8_t>{trRESET}));
    EXPECT_EQ(keys.Keys, std::vector<uint16_t>{VK_ESCAPE});
    rig.St.Pump.SetHandler(nullptr);
}

TEST(SimConductivity, TheSignatureWaitShowsEachNetInAColourOfItsOwn)
{
    tSimRig rig("demo-good.json");
    tCondStation& st = rig.St;
    st.ltCirs.assign(1, "");
    for (int k = 1; k <= DEMO_CHANNELS; ++k) {
        st.ltCirs.push_back("ltCirs" + std::to_string(k));
        st.Screen.Add(st.ltCirs.back(), tElementKind::Lamp).Color = clGray;
    }
    st.ltChlCol.assign(DEMO_CHANNELS + 1, "0");
    st.ltColList = {"", "00FF00", "FF0000", "00FFFF", "FF00FF", "0080FF", "808000"};
    st.ltColUsed.assign(6, '0');

    // The other circuits join the live tree through circuit declarations; 21 stands alone.
    st.ClearFunction();
    st.AddStep(STEP_CONDUCTIVITY, "[1,2,3]");
    for (const char* declared : {"[4,5]", "[16,17,18]", "[21]"})
        st.AddStep(STEP_CIRCUITS, declared);
    st.StartFunction();
    EXPECT_EQ(st.Run(1), trNOTCOMPLETE);
    const auto color = [&st](int i) { return st.Screen[st.ltCirs[static_cast<size_t>(i)]].Color; };
    for (int net : {1, 4, 16}) {
        EXPECT_NE(color(net), clWhite) << net;
        EXPECT_NE(color(net), clGray) << net;
    }
    EXPECT_EQ(color(2), color(1));
    EXPECT_EQ(color(3), color(1));
    EXPECT_EQ(color(5), color(4));
    EXPECT_EQ(color(17), color(16));
    EXPECT_EQ(color(18), color(16));
    EXPECT_NE(color(1), color(4));
    EXPECT_NE(color(4), color(16));
    EXPECT_NE(color(1), color(16));
    EXPECT_EQ(color(21), clWhite) << "a lone channel";
    EXPECT_EQ(color(6), clGray) << "not in the function";
    EXPECT_EQ(st.ltChlCol[1], std::to_string(color(1)));
}

TEST(SimConductivity, TheTimedPassReadsBoardsBehindEachEndpointTogether)
{
    // Boards 1 and 2 sit behind one endpoint, board 3 behind the next: the timed pass sends
    // the reads of boards 1 and 2 back to back and board 3's beside them, the as-written pass
    // reads each board in turn. The verdicts agree.
    const std::vector<std::tuple<int, std::string, int>> function = {{2, "[1,2,3]", 4}, {3, "[16,17,18]", 4}};
    for (const tPacing pacing : {tPacing::TIMED, tPacing::AS_WRITTEN}) {
        tSimRig rig("demo-good.json");
        rig.St.Link.Pacing = pacing;
        EXPECT_EQ(rig.RunFunction(function), (std::vector<uint8_t>{0, 0}));
        EXPECT_TRUE(rig.St.Rig.Pump.Messages.empty());

        std::string boardsRead;  // the board of every bias read, in the order written
        for (const tJournalEntry& e : rig.St.Rig.Journal)
            if (e.Client.rfind("213", 0) == 0 && e.Bytes.size() == 4)
                boardsRead += std::to_string(e.Bytes[1]);
        EXPECT_NE(boardsRead.find("123"), std::string::npos) << boardsRead;
        if (pacing == tPacing::TIMED) {
            // Every read of a pass went out before any of its replies was taken: the station
            // read the pass's replies in as many reads as it has endpoints.
            EXPECT_GT(rig.St.Rig.Tcp2133.BatchedFrames(), 0) << boardsRead;
        }
    }
}
