/*
 * Provides the two relay port adapters and picks one by name. The logging port keeps and logs each
 * byte. The port-I/O port writes PDIS08 with outb on Linux for x86, and its constructor throws on
 * any other target.
 */
#include "platform/RelayPort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/StationLog.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
// Port I/O is built only for Linux on x86; elsewhere the constructor below always throws.
#define STATION_HAS_PORT_IO 1
#endif

void tLoggingRelayPort::Write(uint8_t value)
{
    Written.push_back(value);
    char text[48];
    // With "%03X", PDIS08 prints as 0x304, and the 48-byte buffer holds the whole line.
    std::snprintf(text, sizeof text, "RELAY PORT 0x%03X := 0x%02X", PDIS08, value);
    LogLine(text);
}

#ifdef STATION_HAS_PORT_IO
tPortIoRelayPort::tPortIoRelayPort()
{
    // ioperm asks for the one byte at PDIS08; without that right the constructor throws, so no
    // port object exists that cannot write.
    if (ioperm(PDIS08, 1, 1) != 0)
        throw std::runtime_error("RELAY PORT 0x304: NO ACCESS TO THE I/O PORT (" + std::string(std::strerror(errno)) +
                                 "); run the station with the right to it (CAP_SYS_RAWIO) or set "
                                 "RelayPort=LOG in station.ini");
}

void tPortIoRelayPort::Write(uint8_t value)
{
    outb(value, PDIS08);
}
#else
tPortIoRelayPort::tPortIoRelayPort()
{
    throw std::runtime_error("RELAY PORT 0x304: THIS PLATFORM HAS NO PORT I/O; set RelayPort=LOG in station.ini");
}

void tPortIoRelayPort::Write(uint8_t /*value*/) {}
#endif

std::unique_ptr<IRelayPort> MakeRelayPort(const std::string& kind)
{
    std::string k = kind;
    // Upper-casing first makes "log", "Log" and "LOG" choose the same port; the error text quotes
    // the value as it was given.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (k == "LOG")
        return std::make_unique<tLoggingRelayPort>();
    if (k == "PORTIO")
        return std::make_unique<tPortIoRelayPort>();
    throw std::runtime_error("RELAY PORT: station.ini RelayPort=" + kind + " is neither LOG nor PORTIO");
}
