/*
 * Checks a tNetlist's nets, then its components, then its grounds, and throws tNetlistError naming
 * the entry at the first rule broken.
 */
#include "program/Netlist.h"

#include <set>

namespace {
void CheckChannel(const tNetlist& netlist, int channel, const std::string& where)
{
    if (channel < 1 || channel > netlist.Channels)
        throw tNetlistError(where + ": channel " + std::to_string(channel) + " is not one of the fixture's 1 to " +
                            std::to_string(netlist.Channels));
}
}  // namespace

void CheckNetlist(const tNetlist& netlist)
{
    std::set<int> netted;
    for (const tNet& net : netlist.Nets) {
        if (net.Channels.size() < 2)
            throw tNetlistError("net " + net.Name + ": a net joins two channels or more");
        for (int channel : net.Channels) {
            CheckChannel(netlist, channel, "net " + net.Name);
            // insert fails for a channel already seen, whether in an earlier net or twice in this
            // one, as with {3, 3}.
            if (!netted.insert(channel).second)
                throw tNetlistError("net " + net.Name + ": channel " + std::to_string(channel) +
                                    " is already in another net");
        }
    }
    for (const tComponent& c : netlist.Components) {
        CheckChannel(netlist, c.From, c.Name);
        CheckChannel(netlist, c.To, c.Name);
        if (c.From == c.To)
            throw tNetlistError(c.Name + ": joins channel " + std::to_string(c.From) + " to itself");
    }
    // Grounds are checked only for range, so a channel grounded twice passes.
    for (const tGround& g : netlist.Grounds)
        CheckChannel(netlist, g.Channel, "ground");
}
