#pragma once
// The TCP client on POSIX sockets: a bounded non-blocking connect, bounded writes and exact
// reads. Connect and read wait in WAIT_SLICE_MS slices and run the wait hook between them,
// so that the window stays serviced and the operator can end a wait on a silent board. A read
// waits inside the blocking receive (the socket's receive time-out is the slice), so a reply
// that is already there costs no extra call.
#include <chrono>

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

    int FSocket = -1;
    long FReceiveSliceMs = 0;  ///< receive time-out in force on FSocket
};

/// The socket error for an errno value, with the WinSock-style number the station knows.
EIdSocketError SocketErrorFromErrno(int err);
