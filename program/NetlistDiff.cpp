/*
 * Compares two netlists for a person repairing the harness. Both are normalised first, so resistor
 * grounds become components. Then nets of expected that found splits give MISSING lines, and nets
 * of found that expected splits give EXTRA lines. Components are matched by kind and ends, grounds
 * by channel. All lines go into one list in that order.
 */
#include "program/NetlistDiff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// Relative: an expected 1000 ohms agrees with 900 to 1100. Diodes use an absolute 0.15 V instead.
constexpr double RESISTOR_TOLERANCE = 0.10;
constexpr double DROP_TOLERANCE = 0.15;

/// Which group each channel is in: the lowest channel of its net, else itself.
std::map<int, int> GroupOf(const tNetlist& netlist)
{
    std::map<int, int> group;
    for (int channel = 1; channel <= netlist.Channels; ++channel)
        group[channel] = channel;
    for (const tNet& net : netlist.Nets)
        for (int channel : net.Channels)
            group[channel] = net.Channels.front();
    return group;
}

/// The channel of `candidates` nearest to `channel`, the higher one on a tie.
int Nearest(const std::vector<int>& candidates, int channel)
{
    int best = candidates.front();
    // From {3, 7} and channel 5, both are 2 away, so 7 wins the tie.
    for (int c : candidates)
        if (std::abs(c - channel) < std::abs(best - channel) ||
            (std::abs(c - channel) == std::abs(best - channel) && c > best))
            best = c;
    return best;
}

/// For every net of `nets` that the other netlist splits: one line per part split off, from
/// its lowest channel to the nearest channel of the largest part.
void SplitNets(const tNetlist& nets, const std::map<int, int>& otherGroup, const std::string& word,
               const std::map<int, tChannelName>& names, std::vector<std::string>& lines)
{
    for (const tNet& net : nets.Nets) {
        std::map<int, std::vector<int>> parts;
        for (int channel : net.Channels)
            parts[otherGroup.count(channel) ? otherGroup.at(channel) : channel].push_back(channel);
        if (parts.size() < 2)
            continue;
        const std::vector<int>* main = nullptr;
        for (const auto& [group, channels] : parts)
            if (main == nullptr || channels.size() > main->size() ||
                (channels.size() == main->size() && channels.front() < main->front()))
                main = &channels;
        for (const auto& [group, channels] : parts)
            if (&channels != main)
                lines.push_back(word + " " + ChannelLabel(names, channels.front()) + " - " +
                                ChannelLabel(names, Nearest(*main, channels.front())));
    }
}

/// Grounds through a resistor as that resistor to the first directly grounded channel.
tNetlist Normalised(const tNetlist& netlist)
{
    tNetlist n = netlist;
    n.Grounds.clear();
    // Stays 0 when nothing is grounded directly. Every resistor ground then becomes a component to
    // channel 0, which Between prints as GROUND.
    int direct = 0;
    for (const tGround& g : netlist.Grounds)
        if (g.Ohms == 0) {
            n.Grounds.push_back(g);
            direct = direct ? direct : g.Channel;
        }
    for (const tGround& g : netlist.Grounds) {
        if (g.Ohms == 0)
            continue;
        // A resistor ground is not added again when a component between the same two channels
        // already exists.
        const bool known = std::any_of(n.Components.begin(), n.Components.end(), [&](const tComponent& c) {
            return (c.From == g.Channel && c.To == direct) || (c.To == g.Channel && c.From == direct);
        });
        if (direct == 0 || !known)
            n.Components.push_back({tComponent::tKind::Resistor, "", g.Channel, direct, g.Ohms});
    }
    return n;
}

std::string Number(double value)
{
    std::ostringstream text;
    // Default stream format, six significant digits: 1500 prints as 1500, 2200000 as 2.2e+06.
    text << value;
    return text.str();
}

std::string KindName(const tComponent& c, const tComponent* other = nullptr)
{
    if (!c.Name.empty())
        return c.Name;
    if (other != nullptr && !other->Name.empty())
        return other->Name;
    return c.Kind == tComponent::tKind::Resistor ? "R" : "D";
}

std::string Between(const tComponent& c, const std::map<int, tChannelName>& names)
{
    const std::string to = c.To == 0 ? "GROUND" : ChannelLabel(names, c.To);
    return ChannelLabel(names, c.From) + " - " + to;
}

// Ends match in either order, so a reversed diode still pairs and is reported below as REVERSED.
bool SamePlace(const tComponent& a, const tComponent& b)
{
    return a.Kind == b.Kind && ((a.From == b.From && a.To == b.To) || (a.From == b.To && a.To == b.From));
}

void CompareComponents(const tNetlist& expected, const tNetlist& found, const std::map<int, tChannelName>& names,
                       std::vector<std::string>& lines)
{
    // Each found component pairs with at most one expected one: the first unmatched one in the
    // same place.
    std::vector<bool> matched(found.Components.size(), false);
    for (const tComponent& e : expected.Components) {
        size_t k = 0;
        while (k < found.Components.size() && (matched[k] || !SamePlace(e, found.Components[k])))
            ++k;
        if (k == found.Components.size()) {
            lines.push_back("MISSING " + KindName(e) + " " + Between(e, names));
            continue;
        }
        matched[k] = true;
        const tComponent& f = found.Components[k];
        const bool resistor = e.Kind == tComponent::tKind::Resistor;
        // A reversed diode gets no value comparison.
        if (!resistor && e.From != f.From) {
            lines.push_back("REVERSED " + KindName(e, &f) + " " + Between(e, names));
            continue;
        }
        // 1000 ohms expected and 1150 read: 150 exceeds 100, so a VALUE line. Drops of 0.70 V and
        // 0.80 V differ by 0.10 and agree.
        const bool agrees = resistor ? std::fabs(f.Value - e.Value) <= RESISTOR_TOLERANCE * e.Value
                                     : std::fabs(f.Value - e.Value) <= DROP_TOLERANCE;
        if (!agrees)
            lines.push_back("VALUE " + KindName(e, &f) + " " + Number(e.Value) + (resistor ? " ohms" : " V") +
                            " expected, " + Number(f.Value) + " read");
    }
    for (size_t k = 0; k < found.Components.size(); ++k)
        if (!matched[k])
            lines.push_back("EXTRA " + KindName(found.Components[k]) + " " + Between(found.Components[k], names));
}

void CompareGrounds(const tNetlist& expected, const tNetlist& found, const std::map<int, tChannelName>& names,
                    std::vector<std::string>& lines)
{
    // Only channels are compared, not Ohms. After normalising, only direct grounds remain here.
    std::set<int> e, f;
    for (const tGround& g : expected.Grounds)
        e.insert(g.Channel);
    for (const tGround& g : found.Grounds)
        f.insert(g.Channel);
    for (int channel : e)
        if (!f.count(channel))
            lines.push_back("MISSING GROUND " + ChannelLabel(names, channel));
    for (int channel : f)
        if (!e.count(channel))
            lines.push_back("EXTRA GROUND " + ChannelLabel(names, channel));
}

}  // namespace

std::vector<std::string> NetlistDifferences(const tNetlist& expected, const tNetlist& found,
                                            const std::map<int, tChannelName>& names)
{
    const tNetlist e = Normalised(expected);
    const tNetlist f = Normalised(found);
    std::vector<std::string> lines;
    SplitNets(e, GroupOf(f), "MISSING", names, lines);
    SplitNets(f, GroupOf(e), "EXTRA", names, lines);
    CompareComponents(e, f, names, lines);
    CompareGrounds(e, f, names, lines);
    return lines;
}
