/*
 * Joins channels into nets as a union-find. Root finds a channel's representative and halves the
 * path as it goes. Join links two roots and records any name against channel a. Nets groups the
 * channels by root, keeps groups of two or more, names each by the first recorded name that falls
 * in it, and orders them by lowest channel.
 */
#include "program/NetJoiner.h"

#include <map>

tNetJoiner::tNetJoiner(int channels) : FParent(static_cast<size_t>(channels < 0 ? 0 : channels) + 1)
{
    for (size_t k = 0; k < FParent.size(); ++k)
        FParent[k] = static_cast<int>(k);
}

void tNetJoiner::Join(int a, int b, const std::string& name)
{
    // Joining two channels already in one net just sets that root to itself.
    FParent[static_cast<size_t>(Root(a))] = Root(b);
    if (!name.empty())
        FNames.push_back({a, name});
}

std::vector<tNet> tNetJoiner::Nets()
{
    std::map<int, tNet> byRoot;
    for (int channel = 1; channel < static_cast<int>(FParent.size()); ++channel)
        byRoot[Root(channel)].Channels.push_back(channel);
    std::vector<tNet> nets;
    for (auto& [root, net] : byRoot)
        if (net.Channels.size() >= 2)
            nets.push_back(net);
    for (tNet& net : nets)
        for (const auto& [channel, name] : FNames)
            if (net.Name.empty() && Root(channel) == Root(net.Channels.front()))
                net.Name = name;
    // byRoot lists each net once; ordered by the lowest channel as the netlist keeps them.
    std::map<int, tNet> ordered;
    for (tNet& net : nets)
        ordered[net.Channels.front()] = net;
    nets.clear();
    for (auto& [first, net] : ordered)
        nets.push_back(net);
    return nets;
}

int tNetJoiner::Root(int channel)
{
    size_t c = static_cast<size_t>(channel);
    while (FParent[c] != static_cast<int>(c)) {
        FParent[c] = FParent[static_cast<size_t>(FParent[c])];
        c = static_cast<size_t>(FParent[c]);
    }
    return static_cast<int>(c);
}
