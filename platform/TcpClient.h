#pragma once
// The TCP client seam: one blocking client per board endpoint, made by the station's services.
// Host, port and the time-outs are plain settings; connect, write and exact reads are done by
// an adapter (the POSIX one in production, an in-memory scripted one in unit tests).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/Clock.h"

/// Base of every client failure. what() is the failure's own text; KindName() the class name
/// the station's messages begin with.
class EIdException : public std::runtime_error {
public:
    explicit EIdException(const std::string& text) : std::runtime_error(text) {}
    virtual const char* KindName() const = 0;
};

/// The connection was not open when writing or reading.
class EIdNotConnected : public EIdException {
public:
    EIdNotConnected() : EIdException("Not Connected") {}
    const char* KindName() const override { return "EIdNotConnected"; }
};

/// The full reply did not arrive within the read time-out.
class EIdReadTimeout : public EIdException {
public:
    EIdReadTimeout() : EIdException("Read timed out.") {}
    const char* KindName() const override { return "EIdReadTimeout"; }
};

/// Any socket-level failure, a refused or failed connection included. The text carries the
/// WinSock-style number the station's messages look for.
class EIdSocketError : public EIdException {
public:
    EIdSocketError(int code, const std::string& description)
            : EIdException("Socket Error # " + std::to_string(code) + " " + description), Code(code)
    {}
    const char* KindName() const override { return "EIdSocketError"; }
    int Code;
};

/// The peer closed the connection before the full reply arrived. Not one of the three
/// kinds the exchanges handle: it passes to the caller.
class EIdConnClosedGracefully : public EIdException {
public:
    EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
    const char* KindName() const override { return "EIdConnClosedGracefully"; }
};

/// The operator closed the window or asked to stop while an exchange waited; the wait was
/// abandoned and the connection dropped. Not one of the kinds the exchanges handle.
class EIdAborted : public EIdException {
public:
    EIdAborted() : EIdException("Wait abandoned by the operator.") {}
    const char* KindName() const override { return "EIdAborted"; }
};

// WinSock-style socket error numbers.
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;

constexpr uint32_t DEFAULT_CONNECT_TIMEOUT_MS = 2000;
/// No read waits longer than this, whatever time-out was asked (0 included): a silent board
/// must never hold the station for good.
constexpr uint32_t LONGEST_READ_MS = 10000;
constexpr uint32_t LONGEST_CONNECT_MS = 10000;
/// A waiting connect or read hands control to the wait hook at least this often.
constexpr uint32_t WAIT_SLICE_MS = 50;

constexpr uint32_t FIRST_BACK_OFF_MS = 50;
constexpr uint32_t LONGEST_BACK_OFF_MS = 1000;

/// Reconnect pacing for one client: after a connect to an address fails, the next attempt to
/// that address is not made before a delay that starts at FIRST_BACK_OFF_MS and doubles with
/// every further failure up to LONGEST_BACK_OFF_MS; a connect that goes through ends it. A
/// refusing board is then tried a few times a second instead of as fast as a loop can spin.
class tReconnectBackOff {
public:
    /// The failure to report again when a connect to address at nowMs falls inside the
    /// back-off; none when the connect may be made.
    const EIdSocketError* Holds(const std::string& address, double nowMs) const;
    /// A connect to address failed with e at nowMs: the back-off starts or doubles.
    void Failed(const std::string& address, double nowMs, const EIdSocketError& e);
    /// A connect went through: the next failure starts from the first delay again.
    void Succeeded();

private:
    std::string FAddress;  ///< host:port of the failed connects
    double FNotBeforeMs = 0;
    uint32_t FDelayMs = 0;
    std::optional<EIdSocketError> FFailure;
};

/// Called between the slices of a wait; lets the window be serviced. Returning false
/// abandons the wait (EIdAborted).
using tWaitHook = std::function<bool()>;

class ITcpClient {
public:
    virtual ~ITcpClient() = default;

    /// Where the next Connect goes; changing it does not touch an open connection.
    void SetHost(const std::string& host) { FHost = host; }
    const std::string& Host() const { return FHost; }
    void SetPort(uint16_t port) { FPort = port; }
    uint16_t Port() const { return FPort; }
    /// Read time-out of one ReadExact in ms; 0 asks for no time-out of its own and gets
    /// LONGEST_READ_MS, as does anything longer.
    void SetReadTimeout(uint32_t ms) { FReadTimeoutMs = ms; }
    uint32_t ReadTimeout() const { return FReadTimeoutMs; }
    /// The read time-out actually kept: never unbounded.
    uint32_t BoundedReadTimeout() const
    {
        return FReadTimeoutMs == 0 || FReadTimeoutMs > LONGEST_READ_MS ? LONGEST_READ_MS : FReadTimeoutMs;
    }
    /// The hook a waiting connect or read calls every WAIT_SLICE_MS; none by default.
    void SetWaitHook(tWaitHook hook) { FWaitHook = std::move(hook); }
    /// Runs the hook; false when it asks to abandon the wait.
    bool KeepWaiting() const { return !FWaitHook || FWaitHook(); }
    /// Bound on one Connect in ms; past it Connect fails with socket error 10060. 0 or
    /// anything past LONGEST_CONNECT_MS is kept as LONGEST_CONNECT_MS.
    void SetConnectTimeout(uint32_t ms) { FConnectTimeoutMs = ms; }
    uint32_t ConnectTimeout() const { return FConnectTimeoutMs; }
    uint32_t BoundedConnectTimeout() const
    {
        return FConnectTimeoutMs == 0 || FConnectTimeoutMs > LONGEST_CONNECT_MS ? LONGEST_CONNECT_MS
                                                                                : FConnectTimeoutMs;
    }

    /// The clock that paces reconnects (see tReconnectBackOff); none: every connect is made.
    void SetBackOffClock(IClock* clock) { FBackOffClock = clock; }
    /// The connect every exchange makes: inside the back-off after a failed connect to the same
    /// address it throws that failure again at once, without trying; otherwise it connects.
    void PacedConnect();

    /// Opens the connection to Host():Port(); throws EIdSocketError on failure. Makes the
    /// attempt whatever the back-off says.
    virtual void Connect() = 0;
    /// Closes the connection; nothing happens when none is open.
    virtual void Disconnect() = 0;
    /// True while a connection is open; a connection the peer has closed counts as closed.
    virtual bool Connected() = 0;
    /// Sends all n bytes. Throws EIdNotConnected or EIdSocketError.
    virtual void Write(const uint8_t* data, size_t n) = 0;
    /// Sends n bytes more of the request under way: the requests of several frames sent back
    /// to back, whose replies are then read as one. A connection found closed sends them all
    /// again. As Write by default.
    virtual void WriteMore(const uint8_t* data, size_t n) { Write(data, n); }
    /// Reads exactly n bytes into data. Throws EIdNotConnected, EIdReadTimeout, EIdSocketError
    /// or EIdConnClosedGracefully. A failed read drops the connection, so that a late reply
    /// is never taken for the answer to the next request; data may then hold part of a reply.
    virtual void ReadExact(uint8_t* data, size_t n) = 0;

private:
    std::string FHost;
    uint16_t FPort = 0;
    uint32_t FReadTimeoutMs = 0;
    uint32_t FConnectTimeoutMs = DEFAULT_CONNECT_TIMEOUT_MS;
    tWaitHook FWaitHook;
    IClock* FBackOffClock = nullptr;
    tReconnectBackOff FBackOff;
};
