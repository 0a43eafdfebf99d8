/*
 * Builds one resistive network of all channels, the fixture's ground and an optional part, then
 * solves it for the channel voltages. NibbleSource looks up a channel's bias-map source in the
 * table, and HardFeedSource turns the 2-bit field into a source. SolveChannels adds a 0 V ground,
 * then each channel's sources, then the part through AddPart. AddPart maps every part terminal to
 * a network node with NodeOf, adding a node the first time a junction name appears.
 */
#include "sim/ChannelSources.h"

#include "sim/Network.h"

#include <map>

namespace {

struct tNibbleSource {
    uint8_t Nibble;
    const char* Code;  ///< the bias code that selects this source
    double Volts;
    double Ohms;
};

// nibble, code, volts, ohms
constexpr tNibbleSource NIBBLE_SOURCES[] = {
    {0, "H5", 6.0, 1.0e6},          // weak mid reference: an idle channel reads 6 V
    {1, "H4", 6.0, 249.0},          // stiff mid reference
    {2, "H3", FEED_VOLTS, 24.9e3},  // ground detector: a grounded channel reads near 0 V
    {3, "H2", FEED_VOLTS, 1.0e6},   // weak high reference
    {4, "P5", FEED_VOLTS, 249.0e3}, {5, "P4", FEED_VOLTS, 24.9e3},  // with the special bit: H1, the signature source
    {6, "P3", FEED_VOLTS, 2490.0},  {7, "P2", FEED_VOLTS, 249.0},  {8, "N5", 0.0, 249.0e3},
    {9, "N4", 0.0, 24.9e3},         {10, "N3", 0.0, 2490.0},       {11, "N2", 0.0, 249.0},
};

/// Node numbering of the solved network: 0 is unused, 1 to 48 the channels, then the
/// fixture's ground and the part's junctions.
constexpr size_t GROUND_NODE = SIM_CHANNELS + 1;

// Channel terminals use their channel number as their node and ground uses the shared ground node.
// A junction name gets a new node on first sight and the same node afterwards, so equally named
// junctions join.
size_t NodeOf(const tPartTerminal& t, tNetwork& net, std::map<std::string, size_t>& junctions)
{
    switch (t.Kind) {
    case tPartTerminal::tKind::Channel:
        return static_cast<size_t>(t.Channel);
    case tPartTerminal::tKind::Ground:
        return GROUND_NODE;
    case tPartTerminal::tKind::Junction:
        break;
    }
    const auto found = junctions.find(t.Junction);
    if (found != junctions.end())
        return found->second;
    const size_t node = net.AddNode();
    junctions[t.Junction] = node;
    return node;
}

void AddPart(const tPartModel& part, tNetwork& net)
{
    // The map is local to one call, so junction names join only within one part.
    std::map<std::string, size_t> junctions;
    // Each wire group ties its first terminal to every other one: {a, b, c} gives the wires a-b
    // and a-c, and a group of one adds nothing.
    for (const auto& joined : part.Wires)
        for (size_t k = 1; k < joined.size(); ++k)
            net.AddWire(NodeOf(joined[0], net, junctions), NodeOf(joined[k], net, junctions));
    for (const tPartResistor& r : part.Resistors)
        net.AddResistor(NodeOf(r.A, net, junctions), NodeOf(r.B, net, junctions), r.Ohms);
    for (const tPartDiode& d : part.Diodes)
        net.AddDiode(NodeOf(d.Anode, net, junctions), NodeOf(d.Cathode, net, junctions), d.Drop);
}

}  // namespace

std::optional<tBiasSource> NibbleSource(uint8_t nibble, bool special, double signatureLevel)
{
    // Nibbles 12 to 15 match no table row and give no source.
    for (const tNibbleSource& s : NIBBLE_SOURCES)
        if (s.Nibble == nibble) {
            // Only nibble 5 (P4) with the special bit becomes the signature source: it keeps P4's
            // 24.9 kΩ but drives toward this channel's signature level, and the special bit on any
            // other nibble changes nothing.
            if (special && nibble == SIGNATURE_NIBBLE)
                return tBiasSource{signatureLevel, s.Ohms};
            return tBiasSource{s.Volts, s.Ohms};
        }
    return std::nullopt;
}

std::optional<tBiasSource> HardFeedSource(uint8_t field)
{
    if (field == 0)
        return tBiasSource{0.0, STIFF_OHMS};
    if (field == 1)
        return tBiasSource{FEED_VOLTS, STIFF_OHMS};
    return std::nullopt;
}

std::vector<double> SolveChannels(const std::array<tChannelBias, SIM_CHANNELS + 1>& bias, const tPartModel& levels,
                                  const tPartModel* part)
{
    // Nodes 0 to GROUND_NODE exist from the start; the part's junction nodes are added after the
    // ground node.
    tNetwork net(GROUND_NODE + 1);
    // Ties the fixture's ground to 0 V so that parts wired to ground have a fixed reference.
    net.AddSource(GROUND_NODE, 0.0, STIFF_OHMS);
    // A channel can get both a hard feed and a nibble source; both are added to the same node and
    // act in parallel in the solve.
    for (size_t c = 1; c <= SIM_CHANNELS; ++c) {
        if (const auto hard = HardFeedSource(bias[c].HardFeed))
            net.AddSource(c, hard->Volts, hard->Ohms);
        if (const auto src = NibbleSource(bias[c].Nibble, bias[c].Special, levels.SignatureLevels[c]))
            net.AddSource(c, src->Volts, src->Ohms);
    }
    if (part)
        AddPart(*part, net);
    std::vector<double> volts = net.Solve();
    // Cuts off the ground and junction voltages, leaving indices 0 to SIM_CHANNELS, and index 0 is
    // forced to 0.
    volts.resize(SIM_CHANNELS + 1);
    volts[0] = 0.0;
    return volts;
}
