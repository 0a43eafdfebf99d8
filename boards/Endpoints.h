#pragma once
// The station's board endpoints in one table: what each is called, the station.ini key of its
// address, its default address (the fixture simulator on loopback), its port and the
// bias-and-limit boards it carries. The settings, the start-up, the exchange routing and the
// simulator all read this table.
//
// Adding an endpoint: an enumerator and a row here. The settings read its key, start-up asks
// the services for its client and points it at the address, board code reaches it through
// tBoardLink::Client(e) and Address(e). The simulator plays it once sim/FixtureSim.h has a
// matching row (a static_assert there keeps the two orders together).
#include <array>
#include <cstddef>
#include <cstdint>

enum class tBoardEndpoint : uint8_t { Board2101, Board2102, Bias2133, Bias2134, Bias2135 };
constexpr size_t BOARD_ENDPOINT_COUNT = 5;

/// Every board endpoint listens on this port.
constexpr uint16_t BOARD_PORT = 1111;

struct tBoardEndpointInfo {
    tBoardEndpoint Id;
    const char* Name;            ///< "2101": how logs, the simulator and tests name it
    const char* SettingKey;      ///< its address in station.ini, section [Boards]
    const char* DefaultAddress;  ///< the fixture simulator's, on loopback
    uint16_t Port;
    uint8_t FirstBiasBoard;      ///< bias-and-limit boards carried, 0 for none
    uint8_t LastBiasBoard;
};

// endpoint, name, setting key, default address, port, bias boards carried
inline constexpr std::array<tBoardEndpointInfo, BOARD_ENDPOINT_COUNT> BOARD_ENDPOINTS = {{
    {tBoardEndpoint::Board2101, "2101", "IP2101", "127.0.21.1", BOARD_PORT, 0, 0},
    {tBoardEndpoint::Board2102, "2102", "IP2102", "127.0.21.2", BOARD_PORT, 0, 0},
    {tBoardEndpoint::Bias2133, "2133", "IP2133", "127.0.21.33", BOARD_PORT, 1, 2},
    {tBoardEndpoint::Bias2134, "2134", "IP2134", "127.0.21.34", BOARD_PORT, 3, 4},
    {tBoardEndpoint::Bias2135, "2135", "IP2135", "127.0.21.35", BOARD_PORT, 5, 6},
}};

constexpr size_t EndpointIndex(tBoardEndpoint e)
{
    return static_cast<size_t>(e);
}

constexpr const tBoardEndpointInfo& BoardEndpointInfo(tBoardEndpoint e)
{
    return BOARD_ENDPOINTS[EndpointIndex(e)];
}

/// The bias endpoint that carries bias board brdNo (1 to 6); a number past the table goes to
/// the last bias endpoint, as the boards were always wired.
tBoardEndpoint BiasEndpointOf(uint8_t brdNo);
