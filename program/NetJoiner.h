#pragma once
// Channels joined pair by pair into nets (a union-find over 1..channels).
#include <string>
#include <vector>

#include "program/Netlist.h"

class tNetJoiner {
public:
    explicit tNetJoiner(int channels);
    /// Joins two channels (1..channels); `name` names the net where it has none yet.
    void Join(int a, int b, const std::string& name = "");
    /// The nets of two channels or more, by their lowest channel.
    std::vector<tNet> Nets();

private:
    int Root(int channel);
    std::vector<int> FParent;
    std::vector<std::pair<int, std::string>> FNames;
};
