// A drafted program written into the station, loaded as the station loads it, and read back as
// the netlist it implies: the harness it was drafted from.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <numeric>

#include "program/NetlistDiff.h"
#include "program/ProgramDraft.h"
#include "tests/model/TestDb.h"

namespace {

/// The demo station, made once for every case: each case drafts over the same test.
struct tDemoStation {
    TempFolder Folder{"draft-round-trip"};
    TestDb Db{Folder.Path()};
    std::map<int, tChannelName> Names = (Db.demo(), ChannelNamesOf(Folder.Path(), ""));
};

tDemoStation& Station()
{
    static tDemoStation station;
    return station;
}

/// A harness on the part's channels: nets joining random channels, and resistors and diodes
/// between channels no net takes.
rc::Gen<tNetlist> GenHarness(int channels)
{
    return rc::gen::exec([channels] {
        // A random order of the channels, taken from the front.
        std::vector<int> order(static_cast<size_t>(channels));
        std::iota(order.begin(), order.end(), 1);
        for (size_t k = order.size(); k > 1; --k)
            std::swap(order[k - 1], order[static_cast<size_t>(*rc::gen::inRange<size_t>(0, k))]);
        tNetlist netlist;
        netlist.Channels = channels;
        size_t next = 0;
        const int nets = *rc::gen::inRange(1, 5);
        for (int n = 0; n < nets && next + 2 <= order.size(); ++n) {
            const size_t size = std::min(order.size() - next, *rc::gen::inRange<size_t>(2, 5));
            std::vector<int> net(order.begin() + static_cast<long>(next),
                                 order.begin() + static_cast<long>(next + size));
            std::sort(net.begin(), net.end());
            next += size;
            netlist.Nets.push_back({"", net});
        }
        std::sort(netlist.Nets.begin(), netlist.Nets.end(),
                  [](const tNet& a, const tNet& b) { return a.Channels.front() < b.Channels.front(); });
        const int components = *rc::gen::inRange(0, 3);
        for (int c = 0; c < components && next + 2 <= order.size(); ++c, next += 2) {
            const bool resistor = *rc::gen::arbitrary<bool>();
            const double value = resistor ? *rc::gen::inRange(100, 1000001) : *rc::gen::inRange(3, 20) / 10.0;
            netlist.Components.push_back({resistor ? tComponent::tKind::Resistor : tComponent::tKind::Diode, "",
                                          order[next], order[next + 1], value});
        }
        return netlist;
    });
}

std::vector<std::vector<int>> NetChannels(const tNetlist& netlist)
{
    std::vector<std::vector<int>> nets;
    for (const tNet& net : netlist.Nets)
        nets.push_back(net.Channels);
    std::sort(nets.begin(), nets.end());
    return nets;
}

}  // namespace

RC_GTEST_PROP(DraftRoundTrip, ADraftedHarnessLoadsAndReadsBackAsItsNetlist, ())
{
    tDemoStation& station = Station();
    const tNetlist harness = *GenHarness(static_cast<int>(station.Names.size()));
    // Writing checks that the station loads every step of the draft; it throws when one fails.
    WriteDraftedProgram(station.Folder.Path(), harness, {"ROUND TRIP", "", 10, true});
    const tNetlist read = NetlistOfProgram(station.Folder.Path(), "ROUND TRIP");
    RC_ASSERT(NetChannels(read) == NetChannels(harness));
    RC_ASSERT(NetlistDifferences(harness, read, station.Names) == std::vector<std::string>{});
}

TEST(DraftRoundTrip, TheNetlistReadsExplicitWindowsAsTheRunReadsThem)
{
    // A conductivity step whose condition holds ",l" runs with explicit windows; a step whose
    // windows the run cannot read faults and checks nothing, so it implies nothing either.
    const struct {
        const char* Command;
        int To;  ///< the channel the resistor from 23 reaches, 0 for no resistor
    } CASES[] = {
        {"[23,l400,l460,l850,l950,24]", 24},
        {"[23,l400,l460,l850,l950,24,9]", 9},  // the run measures the channel before the "]"
        {"[23,l400,24]", 0},
        {"[23,l400:x,l460,l850,l950,24]", 0},
        {"[5,6][23,l400,l460,l850,l950,24]", 0},
        {"[23,d7,l11,24]", 0},
    };
    tDemoStation& station = Station();
    for (const auto& c : CASES) {
        station.Db.sql(std::string("UPDATE tCompile SET S_Compiled_U_Command = '") + c.Command +
                       "' WHERE S_Compiled_U_Prompt = 'CHECK BLEED RESISTOR R3'");
        const tNetlist read = NetlistOfProgram(station.Folder.Path(), "DEMO");
        const auto from23 = std::find_if(read.Components.begin(), read.Components.end(),
                                         [](const tComponent& k) { return k.From == 23; });
        EXPECT_EQ(from23 == read.Components.end() ? 0 : from23->To, c.To) << c.Command;
        for (const tNet& net : read.Nets)
            EXPECT_EQ(std::count(net.Channels.begin(), net.Channels.end(), 23), 0) << c.Command;
    }
}
