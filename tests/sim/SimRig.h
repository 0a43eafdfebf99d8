#pragma once
// A simulator served in-process on loopback addresses of its own (127.A.B.x, chosen from the
// process id so that tests running side by side never meet), and the station's own board
// objects pointed at it.
#include "boards/tPE2013.h"
#include "boards/tPE2014.h"
#include "platform/PosixTcpClient.h"
#include "platform/ScriptedPump.h"
#include "sim/ControlClient.h"
#include "sim/FixtureSim.h"
#include "sim/SimServer.h"

#include <memory>
#include <string>

/// A network prefix "127.A.B" no other test process uses at the same time.
std::string UniqueTestNet();

/// A part model from JSON text (the test fails on a bad one).
tPartModel Model(const std::string& json);

class tSimRig {
public:
    /// Starts the simulator with the given model on the fixture (connected).
    explicit tSimRig(const tPartModel& model = tPartModel{});
    ~tSimRig();

    /// A control line and its answer.
    std::string Control(const std::string& line);
    /// The address of an endpoint.
    std::string Host(tSimEndpoint e) const { return Options.Hosts[SimIndex(e)]; }
    uint16_t Port(tSimEndpoint e) const { return Options.Ports[SimIndex(e)]; }
    std::string Host(tBoardEndpoint e) const { return Host(SimEndpoint(e)); }
    uint16_t Port(tBoardEndpoint e) const { return Port(SimEndpoint(e)); }

    /// Sends board b's image with a command and returns the board's answer (SwapDS).
    uint8_t Command(int board, uint8_t command);
    /// Reads board b into its image (ReadBoard) and returns Hs.
    uint8_t Read(int board);

    tSimOptions Options;
    tFixtureSim Fixture;  ///< only touch before the first exchange or through Control
    std::unique_ptr<tSimServer> Server;

    // The station's side.
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tPosixTcpClient Tcp2101, Tcp2102, Tcp2133, Tcp2134, Tcp2135;
    tBoardLink Link{Clock, Pump, {&Tcp2101, &Tcp2102, &Tcp2133, &Tcp2134, &Tcp2135}};
    std::unique_ptr<tPE2013> Boards[7];  ///< 1 to 6
    std::unique_ptr<tPE2014> Controller;
};
