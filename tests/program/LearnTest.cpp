// The learn against the fixture simulator: each demo part is learned as its model says it is
// built, a larger part as well, and what the boards cannot tell, an unstable channel and a
// sample that looks wrong are reported by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "program/ProgramDraft.h"
#include "tests/program/LearnRig.h"
#include "tests/program/ProgramRig.h"

namespace {

std::string PartFile(const std::string& name)
{
    return std::string(SIM_PARTS_DIR) + "/" + name;
}

// Diodes must match in direction, resistors in either order. A diode's drop may differ by 0.02 V,
// so 0.70 against 0.71 matches and 0.70 against 0.73 does not. A resistor's tolerance is a percent
// of b's value, and ExpectSameNetlist passes the learned component as b.
bool SameComponent(const tComponent& a, const tComponent& b)
{
    if (a.Kind != b.Kind)
        return false;
    const bool ends = a.Kind == tComponent::tKind::Diode ? a.From == b.From && a.To == b.To
                                                         : std::minmax(a.From, a.To) == std::minmax(b.From, b.To);
    const double tolerance = a.Kind == tComponent::tKind::Diode ? 0.02 : b.Value * LEARN_TOLERANCE_PERCENT / 100;
    return ends && std::fabs(a.Value - b.Value) <= tolerance;
}

// Nets and grounds are compared position by position, so both netlists must list them in the same
// order. Components need only equal counts, with each expected one matching some learned one, not
// necessarily a distinct one.
void ExpectSameNetlist(const tNetlist& expected, const tNetlist& learned)
{
    ASSERT_EQ(learned.Nets.size(), expected.Nets.size());
    for (size_t i = 0; i < expected.Nets.size(); ++i)
        EXPECT_EQ(learned.Nets[i].Channels, expected.Nets[i].Channels) << "net " << i;
    ASSERT_EQ(learned.Grounds.size(), expected.Grounds.size());
    for (size_t i = 0; i < expected.Grounds.size(); ++i)
        EXPECT_EQ(learned.Grounds[i].Channel, expected.Grounds[i].Channel);
    EXPECT_EQ(learned.Components.size(), expected.Components.size());
    for (const tComponent& e : expected.Components)
        EXPECT_TRUE(std::any_of(learned.Components.begin(), learned.Components.end(),
                                [&](const tComponent& l) { return SameComponent(e, l); }))
            << "missing " << e.From << "-" << e.To << " " << e.Value;
    EXPECT_NO_THROW(CheckNetlist(learned));
}

// True when any line holds the text anywhere in it, not only as the whole line.
bool Mentions(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(Learn, EveryDemoPartIsLearnedAsItsModelSaysItIsBuilt)
{
    for (const char* file : {"demo-good.json", "demo-open-wire.json", "demo-short.json", "demo-swapped-pins.json",
                             "demo-resistor-out.json"}) {
        SCOPED_TRACE(file);
        const tPartModel model = LoadPartModel(PartFile(file));
        tLearnRig rig(model);
        const tLearnResult learned = rig.Learn(24);
        ExpectSameNetlist(NetlistOfModel(model, 24), learned.Netlist);
        EXPECT_TRUE(learned.Unstable.empty());
        EXPECT_TRUE(learned.BadSample.empty());
        EXPECT_TRUE(learned.CannotTell.empty());
    }
}

TEST(Learn, TheGoodDemoPartReadsAsItsDrawing)
{
    tLearnRig rig(LoadPartModel(PartFile("demo-good.json")));
    const tLearnResult learned = rig.Learn(24);
    const std::vector<std::string> lines = LearnReport(learned, {});
    for (const char* line : {"NET 1: 1, 2, 3", "R1 1000 OHMS BETWEEN 12 AND 13", "R2 4700 OHMS BETWEEN 19 AND 20",
                             "R3 1000000 OHMS BETWEEN 23 AND 24", "D1 DROP 0.70 V ANODE 14 CATHODE 15",
                             "GROUND 19 DIRECT", "UNCONNECTED: 21, 22", "RANGES: RESISTORS 50 OHMS TO 2 MOHMS"})
        EXPECT_TRUE(Mentions(lines, line)) << line;
    // one setting for the grounds, one per group of channels fed, one per component between nets
    EXPECT_EQ(learned.NetSettings, 14);
    // That makes 18 settings in all: one for the grounds, 14 net settings and 3 for components,
    // the same count the tool prints for this part as LEARNED IN 18 BIAS SETTINGS.
    EXPECT_EQ(learned.Settings, 1 + 14 + 3);
}

TEST(Learn, AFortyEightChannelPartIsLearnedWithFewExchanges)
{
    // Twelve nets of 4 neighbouring channels fill all 48 channels, with a 3300 ohm resistor
    // between channels 4 and 5. One net setting per net is expected, and the exchanges must stay
    // under twice the probe's Fewest count.
    const tPartModel model = ParsePartModel(NetsModelJson(12, 4, 3300));
    tLearnRig rig(model);
    const tLearnResult learned = rig.Learn(48);
    ExpectSameNetlist(NetlistOfModel(model, 48), learned.Netlist);
    EXPECT_EQ(learned.NetSettings, 12);
    EXPECT_LT(learned.Exchanges, 2 * learned.Fewest);
}

TEST(Learn, WhatTheBoardsCannotTellIsReportedAsSuch)
{
    const struct {
        const char* Resistors;
        const char* Reported;
    } CASES[] = {
        // two resistors in parallel read as one of their combined value, which the person checks
        {R"([{"between": [1, 2], "ohms": 2000}, {"between": [1, 2], "ohms": 2000}])",
         "RESISTOR 1-2: RESISTORS IN PARALLEL THERE READ AS ONE"},
        {R"([{"between": [1, 2], "ohms": 10000000}])", "RESISTANCE 1-2 READS"},
        {R"([{"between": [3, "GND"], "ohms": 2000000}])", "CHANNEL 3 REACHES GROUND THROUGH"},
    };
    // Each case builds an 8-channel part of only those resistors and looks for the named report
    // line.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Resistors);
        tLearnRig rig(ParsePartModel(std::string(R"({"name": "T", "resistors": )") + c.Resistors + "}"));
        const tLearnResult learned = rig.Learn(8);
        const std::vector<std::string> lines = LearnReport(learned, {});
        EXPECT_TRUE(Mentions(lines, c.Reported));
    }
    // Two 2000 ohm resistors in parallel give 2000*2000/(2000+2000) = 1000 ohms, read as a single
    // component within 20 ohms of that.
    tLearnRig parallel(ParsePartModel(
        R"({"name": "T", "resistors": [{"between": [1, 2], "ohms": 2000}, {"between": [1, 2], "ohms": 2000}]})"));
    const tLearnResult learned = parallel.Learn(8);
    ASSERT_EQ(learned.Netlist.Components.size(), 1U);
    EXPECT_NEAR(learned.Netlist.Components[0].Value, 1000, 20);
}

TEST(Learn, ASampleThatLooksWrongIsReportedWithItsChannels)
{
    {
        // One wire over all eight channels puts every channel in one net, which is reported as a
        // bad sample.
        tLearnRig allJoined(ParsePartModel(R"({"name": "T", "wires": [[1, 2, 3, 4, 5, 6, 7, 8]]})"));
        EXPECT_TRUE(Mentions(allJoined.Learn(8).BadSample, "EVERY CHANNEL IS IN ONE NET: 1,2,3,4,5,6,7,8"));
    }
    std::string spokes;
    // Five resistors from channel 1 to channels 2 through 6 make a star in which channel 1 reaches
    // 5 of the other 7.
    for (int c = 2; c <= 6; ++c)
        spokes += std::string(c > 2 ? ", " : "") + R"({"between": [1, )" + std::to_string(c) + R"(], "ohms": 1000})";
    tLearnRig star(ParsePartModel(R"({"name": "T", "resistors": [)" + spokes + "]}"));
    EXPECT_TRUE(Mentions(star.Learn(8).BadSample, "CHANNEL 1 REACHES 5 OF THE OTHER 7 CHANNELS: 1,2,3,4,5,6"));
}

/// A probe whose readings of one channel move between its two reads.
class tShakyProbe : public ILearnProbe {
public:
    tShakyProbe(ILearnProbe& inner, int channel) : FInner(inner), FChannel(channel) {}
    tProbeReading Measure(const std::vector<uint8_t>& codes) override
    {
        // Adds the channel to the unstable ones of every reading, so each pair of reads of it
        // looks as if it moved.
        tProbeReading r = FInner.Measure(codes);
        r.Unstable.push_back(FChannel);
        return r;
    }
    // Exchange counts come from the wrapped probe, so the shaky probe adds none of its own.
    uint64_t Exchanges() const override { return FInner.Exchanges(); }
    uint64_t FewestExchanges() const override { return FInner.FewestExchanges(); }

private:
    ILearnProbe& FInner;
    int FChannel;
};

TEST(Learn, AnUnstableChannelIsReportedAndLeftOut)
{
    tLearnRig rig(LoadPartModel(PartFile("demo-good.json")));
    tLearnProbe probe(rig.Link, 24);
    tShakyProbe shaky(probe, 13);
    const tLearnResult learned = LearnPart(shaky, 24);
    EXPECT_TRUE(Mentions(learned.Unstable, "CHANNEL 13: READINGS MOVED"));
    // R1 runs between 12 and 13 in the good part, so leaving out channel 13 drops R1, and no
    // component may touch 13.
    for (const tComponent& c : learned.Netlist.Components)
        EXPECT_TRUE(c.From != 13 && c.To != 13);
    EXPECT_EQ(learned.Netlist.Nets.size(), 5U);
}

TEST(Learn, BoardsThatAnswerBusyAreWaitedForNotRead)
{
    const tPartModel model = LoadPartModel(PartFile("demo-good.json"));
    tLearnRig rig(model);
    // The control line must answer OK before the learn starts; the busy answers cost exchanges
    // beyond the fewest, which the last check relies on.
    ASSERT_EQ(rig.Control("busy 3 2"), "OK");
    const tLearnResult learned = rig.Learn(24);
    ExpectSameNetlist(NetlistOfModel(model, 24), learned.Netlist);
    EXPECT_GT(learned.Exchanges, learned.Fewest);
}

TEST(Learn, AChannelCountTheBoardsDoNotHaveIsRefused)
{
    tLearnRig rig(tPartModel{});
    // Both 0 and one past the 48 channels learned elsewhere are refused when the probe is made.
    for (int channels : {0, 49})
        EXPECT_THROW(tLearnProbe(rig.Link, channels), std::out_of_range) << channels;
}

TEST(Learn, ABoardThatDoesNotAnswerOrNeverTakesItsBiasIsABoardFault)
{
    for (const char* fault : {"fault 2134 refuse", "fault board 3 nevertake"}) {
        SCOPED_TRACE(fault);
        tLearnRig rig(LoadPartModel(PartFile("demo-good.json")));
        rig.Link.QuietFailures = true;
        ASSERT_EQ(rig.Control(fault), "OK");
        tLearnProbe probe(rig.Link, 24);
        // The learn must throw EBoardFault; finishing with a result is itself a failure.
        try {
            LearnPart(probe, 24);
            ADD_FAILURE() << "learned with a faulty board";
        } catch (const EBoardFault& e) {
            // rfind with position 0 only matches at the start, so the board name must begin with
            // bias board 3.
            EXPECT_EQ(e.Board.rfind("bias board 3", 0), 0U) << e.Board;
        }
    }
}

/// The good demo part learned and drafted as test LEARNED; its simulator is gone before the
/// station's starts on the same addresses.
tNetlist LearnedGoodPart()
{
    // The rig is destroyed when this function returns, so its simulator has let go of the
    // per-process addresses before the program rig starts its own on them.
    tLearnRig rig(LoadPartModel(PartFile("demo-good.json")));
    return rig.Learn(24).Netlist;
}

TEST(LearnedProgram, TheGoodPartPassesAndEachFaultyPartStopsAtItsCircuit)
{
    const tNetlist learned = LearnedGoodPart();
    // Drafts the learned netlist as test LEARNED into whichever station folder a rig makes.
    const auto write = [&](const std::string& dir) { WriteDraftedProgram(dir, learned, {"LEARNED", "", 10, false}); };
    {
        tProgramRig good(SimPart("demo-good.json"), write, "LEARNED");
        good.Run(120000);
        const tRunStep* failed = good.FirstFailure();
        EXPECT_EQ(failed, nullptr) << failed->Prompt;
        EXPECT_EQ(good.Rig.Form->GlobaltestResult, trPASS);
    }
    ExpectEachFaultyPartStops(
        {
            {"demo-open-wire.json", "CHECK NET 3: A6 SIGA1, A7 SIGA2, A8 SIGA3, B1 SIGA4", ""},
            {"demo-swapped-pins.json", "CHECK NET 1: A1 BATT1, A2 BATT2, A3 BATT3", "[10,17]"},
            {"demo-resistor-out.json", "CHECK RESISTOR R1 1000 OHMS: B4 LAMP1 - B5 LAMP2", ""},
            {"demo-short.json", "CHECK NET 1: A1 BATT1, A2 BATT2, A3 BATT3", "[1,11]"},
        },
        write, "LEARNED");
}

}  // namespace
