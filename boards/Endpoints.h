#pragma once
// Everything the station talks to outside itself, in one table: the board endpoints on TCP,
// the LAN-GPIB gateway of the supply and the relay output port. A row gives what the
// endpoint is called, how it is spoken to (its frame kind), where station.ini keeps its
// address, its default address (the fixture simulator on loopback; the relay port's is its
// adapter), its port and the bias-and-limit boards it carries. The settings, the start-up,
// the exchange routing and the simulator all read this table; the frames themselves are in
// boards/WireController.h, boards/WireLine.h and boards/WireBias.h.
//
// Adding an endpoint: an enumerator and a row here. The settings read its key, start-up asks
// the services for its client and points it at the address, board code reaches it through
// tBoardLink::Client(e) and Address(e), and the simulator serves every TCP row by its kind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "platform/LanGpibGateway.h"
#include "platform/RelayPort.h"

/// The rows of the table, in its order; the board endpoints come first.
enum class tBoardEndpoint : uint8_t { Board2101, Board2102, Bias2133, Bias2134, Bias2135, Gpib, Relay };
constexpr size_t ENDPOINT_COUNT = 7;

/// How an endpoint is spoken to.
enum class tFrameKind : uint8_t {
    Controller,  ///< board 2101: 10-byte requests, 40-byte replies (boards/WireController.h)
    Line,        ///< board 2102: 8- or 40-byte requests, 130-byte replies (boards/WireLine.h)
    Bias,        ///< bias-and-limit boards: 4- and 80-byte requests, 104-byte replies (boards/WireBias.h)
    GpibLines,   ///< the LAN-GPIB gateway: text lines (platform/LanGpibGateway.h)
    IoPort,      ///< an x86 I/O port, not TCP (platform/RelayPort.h); its port is the I/O address
};

/// Board endpoints are those the board link carries: one TCP client each.
constexpr bool IsBoardKind(tFrameKind kind)
{
    return kind == tFrameKind::Controller || kind == tFrameKind::Line || kind == tFrameKind::Bias;
}

constexpr bool IsTcpKind(tFrameKind kind)
{
    return kind != tFrameKind::IoPort;
}

/// Every board endpoint listens on this port.
constexpr uint16_t BOARD_PORT = 1111;

struct tBoardEndpointInfo {
    tBoardEndpoint Id;
    const char* Name;  ///< "2101": how logs, the simulator and tests name it
    tFrameKind Kind;
    const char* Section;         ///< the station.ini section of its address
    const char* SettingKey;      ///< its address in that section
    const char* DefaultAddress;  ///< the fixture simulator's, on loopback (the relay: its adapter)
    uint16_t Port;
    uint8_t FirstBiasBoard;  ///< bias-and-limit boards carried, 0 for none
    uint8_t LastBiasBoard;
};

// endpoint, name, kind, station.ini section and key, default address, port, bias boards carried
inline constexpr std::array<tBoardEndpointInfo, ENDPOINT_COUNT> ENDPOINTS = {{
    {tBoardEndpoint::Board2101, "2101", tFrameKind::Controller, "Boards", "IP2101", "127.0.21.1", BOARD_PORT, 0, 0},
    {tBoardEndpoint::Board2102, "2102", tFrameKind::Line, "Boards", "IP2102", "127.0.21.2", BOARD_PORT, 0, 0},
    {tBoardEndpoint::Bias2133, "2133", tFrameKind::Bias, "Boards", "IP2133", "127.0.21.33", BOARD_PORT, 1, 2},
    {tBoardEndpoint::Bias2134, "2134", tFrameKind::Bias, "Boards", "IP2134", "127.0.21.34", BOARD_PORT, 3, 4},
    {tBoardEndpoint::Bias2135, "2135", tFrameKind::Bias, "Boards", "IP2135", "127.0.21.35", BOARD_PORT, 5, 6},
    {tBoardEndpoint::Gpib, "gpib", tFrameKind::GpibLines, "Gpib", "Address", GPIB_GATEWAY_ADDRESS, GPIB_GATEWAY_PORT, 0,
     0},
    {tBoardEndpoint::Relay, "relay", tFrameKind::IoPort, "Station", "RelayPort", "LOG", PDIS08, 0, 0},
}};

constexpr size_t EndpointIndex(tBoardEndpoint e)
{
    return static_cast<size_t>(e);
}

constexpr const tBoardEndpointInfo& BoardEndpointInfo(tBoardEndpoint e)
{
    return ENDPOINTS[EndpointIndex(e)];
}

/// How many rows lead the table with a board kind; no board row may come after them.
constexpr size_t CountLeadingBoards()
{
    size_t n = 0;
    while (n < ENDPOINT_COUNT && IsBoardKind(ENDPOINTS[n].Kind))
        ++n;
    for (size_t i = n; i < ENDPOINT_COUNT; ++i)
        if (IsBoardKind(ENDPOINTS[i].Kind))
            throw std::logic_error("the board endpoints lead the table");
    return n;
}

constexpr bool RowsInEnumOrder()
{
    for (size_t i = 0; i < ENDPOINT_COUNT; ++i)
        if (EndpointIndex(ENDPOINTS[i].Id) != i)
            return false;
    return true;
}
static_assert(RowsInEnumOrder(), "each row sits at its enumerator");

/// The board endpoints: the rows the board link carries, one TCP client each.
constexpr size_t BOARD_ENDPOINT_COUNT = CountLeadingBoards();
inline constexpr std::span<const tBoardEndpointInfo, BOARD_ENDPOINT_COUNT> BOARD_ENDPOINTS{ENDPOINTS.data(),
                                                                                           BOARD_ENDPOINT_COUNT};

/// The last bias-and-limit board the table carries.
constexpr uint8_t LastBiasBoardOfTable()
{
    uint8_t last = 0;
    for (const tBoardEndpointInfo& info : ENDPOINTS)
        last = info.LastBiasBoard > last ? info.LastBiasBoard : last;
    return last;
}

/// The bias endpoint that carries bias board brdNo; none for a number no row carries (0, or
/// past the last board), which is never routed to some endpoint.
std::optional<tBoardEndpoint> BiasEndpointOf(uint8_t brdNo);
