#pragma once
// The TCP client on POSIX blocking sockets: a bounded non-blocking connect, blocking writes
// and exact reads with the read time-out kept as the socket's receive time-out.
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
    /// Sets the socket's receive time-out when it differs from the one in force.
    void ApplyReceiveTimeout(uint32_t ms);

    int FSocket = -1;
    uint32_t FAppliedTimeoutMs = 0;  ///< receive time-out currently set on FSocket, 0 none
};

/// The socket error for an errno value, with the WinSock-style number the station knows.
EIdSocketError SocketErrorFromErrno(int err);
