#pragma once
// The TCP client on POSIX sockets: a bounded non-blocking connect, bounded writes and exact
// reads. Connect and read wait in WAIT_SLICE_MS slices and run the wait hook between them,
// so that the window stays serviced and the operator can end a wait on a silent board.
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

    int FSocket = -1;
};

/// The socket error for an errno value, with the WinSock-style number the station knows.
EIdSocketError SocketErrorFromErrno(int err);
