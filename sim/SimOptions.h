#pragma once
// The simulator's command line: where each endpoint listens, the part model, the log.
#include "sim/FixtureSim.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct tSimOptions {
    /// By SimIndex; the relay port's place, which is not served, stays empty.
    std::array<std::string, SIM_ENDPOINT_COUNT> Hosts;
    std::array<uint16_t, SIM_ENDPOINT_COUNT> Ports{};
    std::string PartPath;       ///< model file to start with; none: no part on the fixture
    bool StartRemoved = false;  ///< start with the part removed from the fixture
    std::string LogPath;        ///< log file besides the terminal; empty: terminal only
    int LatencyMs = 0;          ///< every fixture endpoint holds each reply this long

    tSimOptions();
    /// Every endpoint on the network prefix ("127.0.50" gives 127.0.50.1, .2, .33 ...),
    /// keeping each endpoint's last address byte.
    void SetNetwork(const std::string& prefix);
};

namespace CLI {
class App;
}

/// The simulator's command line as CLI11 reads it: the options on app, their text kept in
/// arguments until ApplySimArguments checks them and moves the endpoints.
struct tSimArguments {
    std::string Net;
    std::string Latency;
    bool LatencyGiven = false;           ///< "--latency ''" is a bad latency, not none
    std::vector<std::string> Endpoints;  ///< HOST[:PORT] by SimEndpoints()'s order; "" unmoved
};
void AddSimOptions(CLI::App& app, tSimOptions& options, tSimArguments& arguments);
/// --net first, then each endpoint named on its own, whatever their order on the command line.
/// False with the reason in `error`.
bool ApplySimArguments(const tSimArguments& arguments, tSimOptions& options, std::string& error);

/// Reads the arguments (without the program name). False with the reason in `error`.
bool ParseSimOptions(const std::vector<std::string>& args, tSimOptions& options, std::string& error);
