// The simulator's physics: what a channel reads for its bias and the part, seen through the
// station's own bias board objects; the network solver's corner cases; the window flags.
#include "SimRig.h"
#include "sim/Network.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One A/D step in volts; the voltage words count 4096 steps per volt, so 5.0 V is word 20480
// below.
constexpr double AD_STEP = 1.0 / 4096.0;
// Three of these words, with 0 as the fourth argument, clear every channel before a case places
// its own codes; ChannelFieldsReadBack starts from the same words.
constexpr uint16_t NO_BIAS = 0xFFFF;

/// Channel 1 at 2.00 V and channel 2 at 3.00 V signature level; `elements` adds the wiring.
std::string TwoChannelPart(const std::string& elements)
{
    // An empty elements string adds no comma, so the open part is just the two signature levels
    // inside one object.
    return R"({"signatureLevels": {"1": 2.0, "2": 3.0})" + std::string(elements.empty() ? "" : ", ") + elements + "}";
}

std::string ResistorPart(double ohms, bool grounded)
{
    // std::to_string writes 470 as "470.000000", which is still a valid JSON number.
    std::string e = R"("resistors": [{"between": [1, 2], "ohms": )" + std::to_string(ohms) + "}]";
    // The grounded variant ties channel 1 to the part's ground, so channel 1 ends of the resistor
    // sit at 0 V.
    if (grounded)
        e += R"(, "wires": [[1, "GND"]])";
    return TwoChannelPart(e);
}

// A code of 0 leaves that channel without bias; the volts are what the board's A/D must read for
// each channel.
struct tPhysicsCase {
    const char* What;
    std::string Part;
    uint8_t Code1, Code2;  ///< bias codes of channels 1 and 2; 0: no bias
    double Volts1, Volts2;
};

std::vector<tPhysicsCase> PhysicsCases()
{
    std::vector<tPhysicsCase> cases;
    // A fed channel, and a channel pulled down through each source resistor behind R.
    const struct {
        uint8_t Code;
        double Ohms;
    } PULLS[] = {{N2, 249.0}, {N3, 2490.0}, {N4, 24900.0}, {N5, 249000.0}};
    for (const auto& pull : PULLS)
        for (double r : {100.0, 1000.0, 47000.0})
            cases.push_back(
                {"fed, pulled down", ResistorPart(r, false), P1, pull.Code, 12.0, 12.0 * pull.Ohms / (r + pull.Ohms)});
    // A grounded circuit pulled up through each source resistor.
    const struct {
        uint8_t Code;
        double Ohms;
    } UPS[] = {{P2, 249.0}, {P3, 2490.0}, {P4, 24900.0}, {P5, 249000.0}};
    for (const auto& up : UPS)
        for (double r : {1000.0, 4700.0})
            cases.push_back({"grounded, pulled up", ResistorPart(r, true), N1, up.Code, 0.0, 12.0 * r / (r + up.Ohms)});
    const std::string diode = TwoChannelPart(R"("diodes": [{"anode": 1, "cathode": 2, "drop": 0.7}])");
    const std::string wire = TwoChannelPart(R"("wires": [[1, 2]])");
    const std::string ground = TwoChannelPart(R"("wires": [[2, "GND"]])");
    const std::string open = TwoChannelPart("");
    // 12 V less the 0.7 V drop gives 11.3 V, with only N5's weak pull-down drawing current.
    cases.push_back({"diode drop", diode, P1, N5, 12.0, 11.3});
    cases.push_back({"diode blocks backwards", diode, N1, P1, 0.0, 12.0});
    // H1 drives channel 1 to its 2.0 V signature level, and the unbiased channel 2 follows one
    // diode drop lower at 1.3 V.
    cases.push_back({"signature through a diode", diode, H1, 0, 2.0, 1.3});
    cases.push_back({"idle channel: weak 6 V", open, H5, H5, 6.0, 6.0});
    cases.push_back({"H5 joined to a fed channel", wire, P1, H5, 12.0, 12.0});
    cases.push_back({"signature level, and followed", wire, H1, 0, 2.0, 2.0});
    cases.push_back({"signature levels apart", open, H1, H1, 2.0, 3.0});
    cases.push_back({"no bias floats at 0 V", open, 0, 0, 0.0, 0.0});
    cases.push_back({"H3 on a part ground", ground, H3, H3, 12.0, 0.0});
    cases.push_back({"H4 and H2", open, H4, H2, 6.0, 12.0});
    // The fed channel and the grounded one are wired together, and both are expected to read 6.0
    // V.
    cases.push_back({"feed shorted to ground", wire, P1, N1, 6.0, 6.0});
    return cases;
}

TEST(SimPhysics, ChannelsReadTheDividerFormulaWithinOneStep)
{
    for (const tPhysicsCase& c : PhysicsCases()) {
        SCOPED_TRACE(std::string(c.What) + " " + c.Part);
        // Each case gets a fresh simulator with its own part, so no bias or model carries over
        // between cases.
        tSimRig rig(Model(c.Part));
        tPE2013& board = *rig.Boards[1];
        board.SetBias(NO_BIAS, NO_BIAS, NO_BIAS, 0);
        if (c.Code1)
            board.Biasing(1, c.Code1);
        if (c.Code2)
            board.Biasing(2, c.Code2);
        // Sending the bias must come before the read, or the read would show the previous
        // conditions.
        ASSERT_EQ(rig.Command(1, 1), 2);  // NEWBIASCONDS taken
        ASSERT_EQ(rig.Read(1), 0);
        // The tolerance is one A/D step either way, so the formula must hold to the converter's
        // resolution.
        EXPECT_NEAR(board.GetADValue(1), c.Volts1, AD_STEP);
        EXPECT_NEAR(board.GetADValue(2), c.Volts2, AD_STEP);
    }
}

// Board 1 carries channels 1 to 8 and board 2 carries 9 to 16, so channel 12 is board 2's channel
// 4.
TEST(SimPhysics, CircuitsAcrossBoardsAreSolvedTogether)
{
    // Channel 3 on board 1 feeds channel 12 on board 2 through 1 k; 12 pulls down through 2.49 k.
    tSimRig rig(Model(R"({"resistors": [{"between": [3, 12], "ohms": 1000}]})"));
    rig.Boards[1]->SetBias(NO_BIAS, NO_BIAS, NO_BIAS, 0);
    rig.Boards[1]->Biasing(3, P1);
    rig.Boards[2]->SetBias(NO_BIAS, NO_BIAS, NO_BIAS, 0);
    rig.Boards[2]->Biasing(4, N3);
    ASSERT_EQ(rig.Command(1, 1), 2);
    ASSERT_EQ(rig.Command(2, 1), 2);
    ASSERT_EQ(rig.Read(2), 0);
    // The expected value is 12 * 2490 / 3490, about 8.56 V: the P1 feed through 1 k into N3's 2.49
    // k.
    EXPECT_NEAR(rig.Boards[2]->GetADValue(4), 12.0 * 2490.0 / 3490.0, AD_STEP);

    // Without the part, channel 12 only sees its own pull-down.
    EXPECT_EQ(rig.Control("part remove"), "OK");
    ASSERT_EQ(rig.Read(2), 0);
    EXPECT_NEAR(rig.Boards[2]->GetADValue(4), 0.0, AD_STEP);
}

// Each diode subtracts its own drop: 12 - 0.7 = 11.3 V at node 1, then 11.3 - 0.6 = 10.7 V at node
// 2. The stiff 0 V source holds node 3.
TEST(SimNetwork, DiodesSettleInSeriesAndBackToBack)
{
    // feed 12 V stiff -> D -> D -> node pulled down by 10 k; a reversed diode off the node
    // toward a 12 V pull-up stays blocked.
    tNetwork net(4);
    net.AddSource(0, 12.0, STIFF_OHMS);
    net.AddDiode(0, 1, 0.7);
    net.AddDiode(1, 2, 0.6);
    net.AddResistor(2, 3, 10000.0);
    net.AddSource(3, 0.0, STIFF_OHMS);
    const std::vector<double> v = net.Solve();
    EXPECT_NEAR(v[1], 11.3, 1e-5);
    EXPECT_NEAR(v[2], 10.7, 1e-5);

    // The anode at node 1 sits at 3 V and the cathode at node 0 at 12 V. The diode is reversed,
    // carries no current, and each node keeps its own source voltage.
    tNetwork rev(2);
    rev.AddSource(0, 12.0, 1000.0);
    rev.AddDiode(1, 0, 0.7);  // cathode at the fed node: blocks
    rev.AddSource(1, 3.0, 1000.0);
    const std::vector<double> r = rev.Solve();
    EXPECT_NEAR(r[0], 12.0, 1e-6);
    EXPECT_NEAR(r[1], 3.0, 1e-6);
}

// No current leaves the three-resistor loop, so every loop node settles at the 12 V source, node 1
// included.
TEST(SimNetwork, AResistorLoopAndAFloatingIslandStayFinite)
{
    tNetwork net(5);
    net.AddSource(0, 12.0, 1000.0);
    net.AddResistor(0, 1, 1000.0);
    net.AddResistor(1, 2, 1000.0);
    net.AddResistor(2, 0, 1000.0);
    net.AddResistor(3, 4, 1000.0);  // nothing drives 3 and 4
    const std::vector<double> v = net.Solve();
    for (double x : v)
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_NEAR(v[1], 12.0, 1e-9);
    // Nodes 3 and 4 have no source at all and must come out exactly 0, not NaN or infinity.
    EXPECT_EQ(v[3], 0.0);
    EXPECT_EQ(v[4], 0.0);
}

/// A bias board on its own, for the flag table.
struct tLoneBoard {
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tPosixTcpClient Tcp[5];
    tBoardLink Link{Clock, Pump, {&Tcp[0], &Tcp[1], &Tcp[2], &Tcp[3], &Tcp[4]}};
    tSimBiasBoard Board{Link, 1};
};

// A limit equal to the reading counts as inside on either edge; only a window that stops one word
// short of 20480 leaves it out.
TEST(SimFlags, WindowEdgesCountAsInside)
{
    const double volts = 5.0;
    const uint16_t w = VoltageWord(volts);  // 20480
    const struct {
        uint16_t OldLo, OldHi, NewLo, NewHi;
        uint8_t Flag;
    } CASES[] = {
        {w, w, w, w, FLAG_INOLDLIMIT | FLAG_INNEWLIMIT},
        {uint16_t(w - 10), w, w, uint16_t(w + 10), FLAG_INOLDLIMIT | FLAG_INNEWLIMIT},
        {uint16_t(w + 1), uint16_t(w + 10), w, w, FLAG_INNEWLIMIT},
        {uint16_t(w - 10), w, uint16_t(w + 1), uint16_t(w + 10), FLAG_INOLDLIMIT},
        {uint16_t(w - 10), uint16_t(w - 1), uint16_t(w + 1), uint16_t(w + 10), FLAG_INNEITHER},
        {0, 0, 0, 0, FLAG_INNEITHER},
        {0, 0xFFFF, 0, 0xFFFF, FLAG_INOLDLIMIT | FLAG_INNEWLIMIT},
    };
    for (const auto& c : CASES) {
        tLoneBoard lone;
        // Only channel 3 gets limits and a voltage; v[3] carries the 5.0 V that channel measures.
        lone.Board.Image.SetLimits(3, c.OldLo, c.OldHi, c.NewLo, c.NewHi);
        double v[9] = {};
        v[3] = volts;
        lone.Board.Measure(v);
        EXPECT_EQ(lone.Board.Image.GetFlag(3), c.Flag)
            << c.OldLo << "-" << c.OldHi << " / " << c.NewLo << "-" << c.NewHi;
        // 5.0 V is a whole number of steps (20480), so the A/D value reads back exactly 5.0f with
        // no rounding.
        EXPECT_EQ(lone.Board.Image.GetADValue(3), 5.0f);
    }
}

// Each code is tried in each of the 8 slots: ApplyBiasCode writes it into blank words, and
// ChannelFields must decode the same feed, nibble and special flag.
TEST(SimFlags, ChannelFieldsReadBackWhatTheBiasCodesPlace)
{
    for (const tBiasCode& code : BIAS_CODES)
        for (uint8_t s = 1; s <= 8; ++s) {
            tBiasWords words{0xFFFF, 0xFFFF, 0xFFFF, 0};
            ASSERT_TRUE(ApplyBiasCode(words, s, code.Code));
            const tChannelBias b = ChannelFields(words, s);
            EXPECT_EQ(b.HardFeed, code.HardFeed) << code.Name << " on " << int(s);
            EXPECT_EQ(b.Nibble, code.BiasMap) << code.Name << " on " << int(s);
            EXPECT_EQ(b.Special, code.Special != 0) << code.Name << " on " << int(s);
        }
}

}  // namespace
