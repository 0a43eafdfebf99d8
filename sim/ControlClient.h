#pragma once
// The client side of the simulator's control channel, for the programs that drive it (tests,
// benchmarks): one line out, one line back, over a connection of its own.
#include <cstdint>
#include <string>

/// How long a control answer may take.
constexpr uint32_t CONTROL_READ_TIMEOUT_MS = 3000;

/// Sends line to the control channel at host:port and returns the answer, without its
/// newline. Throws the client's failure when the channel cannot be reached or stays silent.
std::string ControlLine(const std::string& host, uint16_t port, const std::string& line);
