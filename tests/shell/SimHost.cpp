/*
 * Runs the fixture simulator inside the test process. The constructor places its options on a
 * loopback network drawn from the process id, sets whether a part is connected, builds the server
 * over the fixture and those options, and starts its thread. Host and Control then read endpoint
 * addresses and ports from the same options.
 */
#include "tests/shell/SimHost.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "sim/ControlClient.h"
#include "sim/FixtureSim.h"
#include "sim/SimOptions.h"
#include "sim/SimServer.h"

namespace {
/// A loopback network of this process: 127.A.B.x with A, B from the process id.
std::string ProcessNet()
{
    const unsigned pid = static_cast<unsigned>(::getpid());
    // For example, pid 1000 gives "127.53.232", since 1000 / 256 = 3, plus 50 is 53, and 1000 %
    // 256 = 232. The second octet always lies between 50 and 249.
    return "127." + std::to_string(50 + (pid / 256) % 200) + "." + std::to_string(pid % 256);
}
}  // namespace

struct tSimHost::tImpl {
    tSimOptions Options;
    tFixtureSim Fixture;
    std::unique_ptr<tSimServer> Server;
};

tSimHost::tSimHost(bool partConnected) : F(std::make_unique<tImpl>())
{
    F->Options.SetNetwork(ProcessNet());
    F->Fixture.SetPartConnected(partConnected);
    F->Server = std::make_unique<tSimServer>(F->Fixture, F->Options);
    std::string error;
    // A server that fails to start is recorded as a gtest failure with its error text, not thrown.
    if (!F->Server->StartThread(error))
        ADD_FAILURE() << error;
}

tSimHost::~tSimHost()
{
    // The server goes first, while the fixture and options it was built over still exist.
    F->Server.reset();
}

std::string tSimHost::Host(const std::string& endpoint) const
{
    const auto e = SimEndpointByName(endpoint);
    // A name that matches no endpoint gives an empty address.
    return e ? F->Options.Hosts[SimIndex(*e)] : std::string();
}

std::string tSimHost::Control(const std::string& line)
{
    return ControlLine(F->Options.Hosts[SimIndex(SIM_CONTROL)], F->Options.Ports[SimIndex(SIM_CONTROL)], line);
}
