#pragma once
// The station state every board object shares: the clock for the fixed waits, the event pump
// for the modal failure messages, the five TCP clients with their addresses, and the main
// window's fields the controller exchange reads and writes. The shell owns one and hands it
// to every board object it makes.
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/TcpClient.h"

/// Every board endpoint listens on this port.
constexpr uint16_t BOARD_PORT = 1111;

// Default endpoint addresses: the fixture simulator on loopback.
inline constexpr const char* DEFAULT_IP2101 = "127.0.21.1";
inline constexpr const char* DEFAULT_IP2102 = "127.0.21.2";
inline constexpr const char* DEFAULT_IP2133 = "127.0.21.33";
inline constexpr const char* DEFAULT_IP2134 = "127.0.21.34";
inline constexpr const char* DEFAULT_IP2135 = "127.0.21.35";

/// Caption of the board-link failure message boxes.
inline constexpr const char* BOARD_MESSAGE_CAPTION = "pZandor";

struct tBoardLink {
    tBoardLink(IClock& clock, tEventPump& pump, ITcpClient& tcp2101, ITcpClient& tcp2102,
               ITcpClient& tcp2133, ITcpClient& tcp2134, ITcpClient& tcp2135)
        : Clock(clock), Pump(pump), TCPIP2101(tcp2101), TCPIP2102(tcp2102), TCPIP2133(tcp2133),
          TCPIP2134(tcp2134), TCPIP2135(tcp2135)
    {
    }

    /// Shows a board-link failure in a modal message box and writes it to the station log.
    void ShowFailure(const std::string& text);

    IClock& Clock;
    tEventPump& Pump;

    ITcpClient& TCPIP2101;  ///< board 2101, the controller's I/O board
    ITcpClient& TCPIP2102;  ///< board 2102, the line board
    ITcpClient& TCPIP2133;  ///< bias-and-limit boards 1 and 2
    ITcpClient& TCPIP2134;  ///< bias-and-limit boards 3 and 4
    ITcpClient& TCPIP2135;  ///< bias-and-limit boards 5 and 6

    std::string IP2101 = DEFAULT_IP2101;
    std::string IP2102 = DEFAULT_IP2102;
    std::string IP2133 = DEFAULT_IP2133;
    std::string IP2134 = DEFAULT_IP2134;
    std::string IP2135 = DEFAULT_IP2135;

    uint8_t V5 = 0;         ///< collector-mode setting, sent to board 2101 with every exchange
    uint8_t V24 = 0;        ///< collector-mode setting, sent to board 2101 with every exchange
    uint8_t TTLStatus = 0;  ///< TTL abort status from the last controller exchange
    uint8_t V24Status = 0;  ///< 24 V abort status from the last controller exchange
    bool TCPProtocol = false;  ///< collector mode
};
