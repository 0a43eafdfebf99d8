#pragma once
// The names a person reads on a part's connector: the cavity and the circuit of each channel.
#include <map>
#include <string>

struct tChannelName {
    std::string Cavity;
    std::string Circuit;
};

/// The cavity (tCavity of the part's connector) and circuit (tCircuit of the part) of each
/// channel 1..pins of the part's connector; part "" is the station's first part. Throws
/// std::runtime_error when the station has no database or no such part.
std::map<int, tChannelName> ChannelNamesOf(const std::string& stationDir, const std::string& part);

/// "A8 SIGA3": a channel as a person finds it on the harness; "CH 8" when it has no names.
std::string ChannelLabel(const std::map<int, tChannelName>& names, int channel);
