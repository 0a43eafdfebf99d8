#pragma once
// The relay output port seam: one 8-bit output port, written whole bytes at a time. Bit n-1
// sets relay n; 0 releases all. The port-I/O adapter writes the x86 I/O port; the logging
// adapter (demo, tests, stations without the board) writes each byte to the station log.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t PDIS08 = 0x304;  ///< I/O address of the relay output board

class IRelayPort {
public:
    virtual ~IRelayPort() = default;
    virtual void Write(uint8_t value) = 0;
};

/// Keeps and logs every byte written; the port a station without relay hardware uses.
class tLoggingRelayPort : public IRelayPort {
public:
    void Write(uint8_t value) override;
    std::vector<uint8_t> Written;  ///< every byte, oldest first
};

/// The relay board at PDIS08 through x86 port I/O.
class tPortIoRelayPort : public IRelayPort {
public:
    /// Asks for the right to the port; throws std::runtime_error with a clear text when the
    /// station does not have it or the platform has no port I/O.
    tPortIoRelayPort();
    void Write(uint8_t value) override;
};

/// The relay port a station.ini value names: "LOG" or "PORTIO" (any case). Throws
/// std::runtime_error for another value, or when the port cannot be had.
std::unique_ptr<IRelayPort> MakeRelayPort(const std::string& kind);
