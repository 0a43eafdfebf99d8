#include "platform/PosixTcpClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct tErrnoMap {
    int Errno;
    int Code;
    const char* Text;
};

// errno, WinSock number, text
constexpr tErrnoMap ERRNO_MAP[] = {
    {ECONNREFUSED, WSAECONNREFUSED, "Connection refused."},
    {ECONNRESET, WSAECONNRESET, "Connection reset by peer."},
    {EPIPE, WSAECONNRESET, "Connection reset by peer."},
    {ETIMEDOUT, WSAETIMEDOUT, "Connection timed out."},
    {ECONNABORTED, WSAECONNABORTED, "Software caused connection abort."},
    {EADDRINUSE, 10048, "Address already in use."},
    {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
    {ENETDOWN, 10050, "Network is down."},
    {ENETUNREACH, 10051, "Network is unreachable."},
    {EHOSTUNREACH, 10065, "No route to host."},
    {EACCES, 10013, "Permission denied."},
};

constexpr int WSAHOST_NOT_FOUND = 11001;

void CloseSocket(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

/// Waits for a non-blocking connect to finish; returns 0 or the errno it failed with.
int AwaitConnect(int fd, uint32_t timeoutMs)
{
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do
        ready = ::poll(&p, 1, timeoutMs == 0 ? -1 : static_cast<int>(timeoutMs));
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return errno;
    if (ready == 0)
        return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return errno;
    return err;
}

} // namespace

EIdSocketError SocketErrorFromErrno(int err)
{
    for (const tErrnoMap& m : ERRNO_MAP)
        if (m.Errno == err)
            return EIdSocketError(m.Code, m.Text);
    return EIdSocketError(err, std::strerror(err));
}

tPosixTcpClient::~tPosixTcpClient()
{
    CloseSocket(FSocket);
}

void tPosixTcpClient::FailWith(int err)
{
    CloseSocket(FSocket);
    throw SocketErrorFromErrno(err);
}

void tPosixTcpClient::Connect()
{
    CloseSocket(FSocket);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(Port());
    if (Host().empty() || ::getaddrinfo(Host().c_str(), port.c_str(), &hints, &found) != 0)
        throw EIdSocketError(WSAHOST_NOT_FOUND, "Host not found: " + Host());

    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            found->ai_protocol);
    if (fd < 0) {
        const int err = errno;
        ::freeaddrinfo(found);
        FailWith(err);
    }
    FSocket = fd;
    int err = 0;
    if (::connect(fd, found->ai_addr, found->ai_addrlen) < 0)
        err = errno == EINPROGRESS ? AwaitConnect(fd, ConnectTimeout()) : errno;
    ::freeaddrinfo(found);
    if (err != 0)
        FailWith(err);

    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FAppliedTimeoutMs = 0;
}

void tPosixTcpClient::Disconnect()
{
    CloseSocket(FSocket);
}

bool tPosixTcpClient::Connected()
{
    if (FSocket < 0)
        return false;
    // One non-blocking peek: nothing waiting means open; end of stream or an error means the
    // peer has gone, and the next exchange connects afresh.
    char probe;
    const ssize_t got = ::recv(FSocket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
        return true;
    CloseSocket(FSocket);
    return false;
}

void tPosixTcpClient::Write(const uint8_t* data, size_t n)
{
    if (FSocket < 0)
        throw EIdNotConnected();
    while (n > 0) {
        const ssize_t sent = ::send(FSocket, data, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            FailWith(errno);
        }
        data += sent;
        n -= static_cast<size_t>(sent);
    }
}

void tPosixTcpClient::ApplyReceiveTimeout(uint32_t ms)
{
    if (ms == FAppliedTimeoutMs)
        return;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    FAppliedTimeoutMs = ms;
}

void tPosixTcpClient::ReadExact(uint8_t* data, size_t n)
{
    using Clock = std::chrono::steady_clock;
    if (FSocket < 0)
        throw EIdNotConnected();
    const uint32_t timeoutMs = ReadTimeout();
    const Clock::time_point start = Clock::now();
    uint32_t waitMs = timeoutMs;
    while (n > 0) {
        ApplyReceiveTimeout(waitMs);
        const ssize_t got = ::recv(FSocket, data, n, 0);
        if (got > 0) {
            data += got;
            n -= static_cast<size_t>(got);
        } else if (got == 0) {
            CloseSocket(FSocket);
            throw EIdConnClosedGracefully();
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            CloseSocket(FSocket);
            throw EIdReadTimeout();
        } else if (errno != EINTR) {
            FailWith(errno);
        }
        if (n > 0 && timeoutMs != 0) {
            // Only what is left of the time-out may be spent on the rest of the reply.
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            if (spent.count() >= timeoutMs) {
                CloseSocket(FSocket);
                throw EIdReadTimeout();
            }
            waitMs = timeoutMs - static_cast<uint32_t>(spent.count());
        }
    }
}
