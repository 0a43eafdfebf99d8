#pragma once
// The TCP client on POSIX sockets: a bounded non-blocking connect, bounded writes and exact
// reads. Connect and read wait in WAIT_SLICE_MS slices and run the wait hook between them,
// so that the window stays serviced and the operator can end a wait on a silent board. A read
// waits inside the blocking receive (the socket's receive time-out is the slice), so a reply
// that is already there costs no extra call. A connection that answered a moment ago is taken
// as open without a peek; a close found by its next exchange before any byte went through is
// handled as the peek would have handled it: the exchange connects afresh and sends again.
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/TcpClient.h"

class tPosixTcpClient : public ITcpClient {
public:
    tPosixTcpClient() = default;
    tPosixTcpClient(const tPosixTcpClient&) = delete;
    tPosixTcpClient& operator=(const tPosixTcpClient&) = delete;
    ~tPosixTcpClient() override;

    void Connect() override;
    void Disconnect() override;
    bool Connected() override;
    void Write(const uint8_t* data, size_t n) override;
    void WriteMore(const uint8_t* data, size_t n) override;
    void ReadExact(uint8_t* data, size_t n) override;

private:
    /// Closes the socket and throws the socket error for errno value err.
    [[noreturn]] void FailWith(int err);
    /// Waits until the socket shows events or the deadline passes, running the wait hook
    /// between slices; returns the poll events (0 past the deadline). Throws EIdAborted when
    /// the hook says so.
    short AwaitSocket(short events, std::chrono::steady_clock::time_point deadline);

    /// Sets the socket's receive time-out to ms (> 0) unless it already is.
    void SetReceiveSlice(long ms);
    /// The exchange found its connection closed before anything of it went through, on a
    /// connection taken as open without a peek: true when it may connect again and resend
    /// its request (once), as it would have had the peek found the close.
    bool MayReopen(int err);
    /// Sends n bytes; they end the request under way (more) or start a new one.
    void Send(const uint8_t* data, size_t n, bool more);
    /// Connects again and sends the last request once more.
    void Reopen();

    int FSocket = -1;
    long FReceiveSliceMs = 0;                            ///< receive time-out in force on FSocket
    std::chrono::steady_clock::time_point FLastReply{};  ///< when the last whole reply was read
    bool FUnchecked = false;        ///< the exchange under way took the connection as open without a peek
    std::vector<uint8_t> FRequest;  ///< the bytes of the last request (a Write and the WriteMores after it)
};

/// The socket error for an errno value, with the WinSock-style number the station knows.
EIdSocketError SocketErrorFromErrno(int err);
