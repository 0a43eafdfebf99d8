#pragma once
// The GPIB bus over a LAN-GPIB gateway (the common "++" command set on TCP port 1234): the
// gateway is the bus controller in controller mode, reads only when asked ("++auto 0") and
// ends a read at EOI. Instrument data have ESC, CR, LF and "+" escaped with ESC so that the
// gateway passes them on unchanged.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/GpibBus.h"
#include "platform/TcpClient.h"

constexpr uint16_t GPIB_GATEWAY_PORT = 1234;
constexpr const char* GPIB_GATEWAY_ADDRESS = "127.0.21.6";
constexpr uint32_t GPIB_READ_TIMEOUT_MS = 1000;

/// Escapes the bytes the gateway would take as its own (ESC, CR, LF, "+") with ESC.
std::string EscapeGpibData(const std::string& data);

class tLanGpibGateway : public IGpibBus {
public:
    /// Talks through client, pointed at host:port with the read time-out (at least 1 ms).
    tLanGpibGateway(std::unique_ptr<ITcpClient> client, const std::string& host, uint16_t port, uint32_t readTimeoutMs);

    int32_t Initialize(int addr, int level) override;
    int32_t Send(int addr, const std::string& data) override;
    int32_t Enter(char* buffer, uint16_t maxlen, uint16_t& len, int addr) override;
    void SetWaitHook(tWaitHook hook) override { FClient.SetWaitHook(std::move(hook)); }
    void SetBackOffClock(IClock* clock) override { FClient.SetBackOffClock(clock); }

private:
    /// Connects when needed and sends one line; GPIB_OK, or the status of the failure (logged).
    int32_t WriteLine(const std::string& line);
    /// Addresses the instrument at addr unless it already is.
    int32_t Address(int addr);
    /// Reads the instrument's answer line into buffer; GPIB_OK or the failure's status.
    int32_t ReadAnswer(char* buffer, uint16_t maxlen, uint16_t& len, int addr);
    /// Inside a handler of an EIdException: drops the connection, logs the failure and gives
    /// its status: a wait the operator ended is GPIB_ABORTED, every other failure GPIB_IO_ERROR.
    int32_t Failed(const std::string& where);

    std::unique_ptr<ITcpClient> FOwned;
    ITcpClient& FClient;
    int FAddress = -1;  ///< the instrument the gateway is addressed to, -1 unknown
};
