#pragma once
// The GPIB bus seam: the three calls of the vendor's bus library the station makes. Every
// call reports through a 32-bit status, 0 for success; nothing is thrown. The real adapter
// talks to a LAN-GPIB gateway; tests give their own.
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/TcpClient.h"

class IGpibBus {
public:
    virtual ~IGpibBus() = default;
    /// Makes the station the bus controller at addr (level is kept for the call's shape).
    virtual int32_t Initialize(int addr, int level) = 0;
    /// Sends the bytes of data, unchanged, to the instrument at addr.
    virtual int32_t Send(int addr, const std::string& data) = 0;
    /// Reads at most maxlen bytes from the instrument at addr into buffer; len is how many.
    virtual int32_t Enter(char* buffer, uint16_t maxlen, uint16_t& len, int addr) = 0;

    /// The hook a waiting call runs between its slices, as the board clients do; a call whose
    /// hook says stop ends with GPIB_ABORTED. A bus that never waits ignores it.
    virtual void SetWaitHook(tWaitHook /*hook*/) {}
    /// The clock that paces reconnects to a refusing bus; a bus without connections ignores it.
    virtual void SetBackOffClock(IClock* /*clock*/) {}
};

// Bus statuses of the adapters.
constexpr int32_t GPIB_OK = 0;
constexpr int32_t GPIB_NO_BUS = 1;    ///< no bus is configured
constexpr int32_t GPIB_IO_ERROR = 2;  ///< the gateway could not be reached or failed
constexpr int32_t GPIB_TIMEOUT = 3;   ///< the instrument did not answer in time
constexpr int32_t GPIB_ABORTED = 4;   ///< the operator closed the window or pressed Escape while it waited
