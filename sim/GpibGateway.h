#pragma once
// The LAN-GPIB gateway (the common "++" command set over TCP) and the one instrument on its
// bus: the supply at bus address 6, which records the commands it is sent and answers
// "IOUT?" with its output current.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

constexpr int SUPPLY_GPIB_ADDRESS = 6;

class tSimSupply {
public:
    /// A line sent to the supply; the answer when it is a query the supply knows.
    std::optional<std::string> Take(const std::string& line);
    /// Keeps a received line (or a device clear) for the status.
    void Record(const std::string& line);
    /// "IOUT?": the output current, 0 after "CLR" until the next programming command.
    std::string CurrentAnswer() const;

    double OutputAmps = 0.5;  ///< the current the supply reports while its output is on
    bool Cleared = false;
    std::deque<std::string> Commands;  ///< the last lines received
    int CommandCount = 0;
};

/// One client connection's gateway settings.
struct tGpibSession {
    int Address = 0;
    bool Auto = false;
    bool Eoi = true;
    int Eos = 0;
    int Mode = 1;         ///< 1 controller, 0 device
    std::string Pending;  ///< the addressed instrument's answer, not yet read
};

/// Handles one line from a gateway client (without its line end) and returns what the
/// gateway sends back (often nothing). Unknown or malformed lines are logged.
std::string GatewayLine(tGpibSession& session, tSimSupply& supply, const std::string& line);
