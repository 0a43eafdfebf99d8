#include "platform/PosixTcpClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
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

/// A connection whose last reply came less than this long ago is taken as open without a peek.
constexpr std::chrono::milliseconds FRESH_CONNECTION{WAIT_SLICE_MS};

/// The peer had closed or reset the connection.
bool ClosedByPeer(int err)
{
    return err == 0 || err == ECONNRESET || err == EPIPE;
}

void CloseSocket(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

/// The error a finished non-blocking connect ended with, 0 for success.
int ConnectResult(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return errno;
    return err;
}

}  // namespace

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

    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        const int err = errno;
        ::freeaddrinfo(found);
        FailWith(err);
    }
    FSocket = fd;
    int err = 0;
    if (::connect(fd, found->ai_addr, found->ai_addrlen) < 0)
        err = errno;
    ::freeaddrinfo(found);
    if (err == EINPROGRESS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundedConnectTimeout());
        err = AwaitSocket(POLLOUT, deadline) == 0 ? ETIMEDOUT : ConnectResult(fd);
    }
    if (err != 0)
        FailWith(err);

    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A peer that stops reading must not hold a write for good either.
    const timeval sendLimit{static_cast<time_t>(LONGEST_READ_MS / 1000), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    FReceiveSliceMs = 0;
    SetReceiveSlice(WAIT_SLICE_MS);
    FLastReply = {};
}

void tPosixTcpClient::Disconnect()
{
    CloseSocket(FSocket);
    FLastReply = {};
}

bool tPosixTcpClient::Connected()
{
    if (FSocket < 0)
        return false;
    // Between the exchanges of a pass no peek: the exchange itself finds a close (MayReopen).
    FUnchecked = std::chrono::steady_clock::now() - FLastReply < FRESH_CONNECTION;
    if (FUnchecked)
        return true;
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
    Send(data, n, false);
}

void tPosixTcpClient::WriteMore(const uint8_t* data, size_t n)
{
    Send(data, n, true);
}

void tPosixTcpClient::Send(const uint8_t* data, size_t n, bool more)
{
    if (FSocket < 0)
        throw EIdNotConnected();
    if (!more)
        FRequest.clear();
    FRequest.insert(FRequest.end(), data, data + n);
    size_t done = 0;
    while (done < n) {
        const ssize_t sent = ::send(FSocket, data + done, n - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0 && MayReopen(errno)) {
                Reopen();
                return;
            }
            FailWith(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
        }
        done += static_cast<size_t>(sent);
    }
}

bool tPosixTcpClient::MayReopen(int err)
{
    const bool reopen = FUnchecked && ClosedByPeer(err);
    FUnchecked = false;
    return reopen;
}

void tPosixTcpClient::Reopen()
{
    const std::vector<uint8_t> request = FRequest;
    PacedConnect();
    Write(request.data(), request.size());
}

short tPosixTcpClient::AwaitSocket(short events, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd p{FSocket, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, WAIT_SLICE_MS)));
        if (ready > 0)
            return p.revents;
        if (ready < 0 && errno != EINTR)
            FailWith(errno);
        if (!KeepWaiting()) {
            CloseSocket(FSocket);
            throw EIdAborted();
        }
    }
}

void tPosixTcpClient::SetReceiveSlice(long ms)
{
    if (ms == FReceiveSliceMs)
        return;
    const timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    FReceiveSliceMs = ms;
}

void tPosixTcpClient::ReadExact(uint8_t* data, size_t n)
{
    using namespace std::chrono;
    if (FSocket < 0)
        throw EIdNotConnected();
    // The whole reply must come within one time-out, however it is split. The wait is the
    // blocking receive itself, bounded by the socket's receive time-out (one slice, or what is
    // left of the read time-out when that is less), so a reply already there costs one call.
    const auto deadline = steady_clock::now() + milliseconds(BoundedReadTimeout());
    bool anyByte = false;
    while (n > 0) {
        const long left = static_cast<long>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        if (left <= 0) {
            CloseSocket(FSocket);
            throw EIdReadTimeout();
        }
        SetReceiveSlice(std::min<long>(left, WAIT_SLICE_MS));
        const ssize_t got = ::recv(FSocket, data, n, 0);
        if (got > 0) {
            anyByte = true;
            data += got;
            n -= static_cast<size_t>(got);
        } else if (!anyByte && MayReopen(got == 0 ? 0 : errno)) {
            Reopen();
        } else if (got == 0) {
            CloseSocket(FSocket);
            throw EIdConnClosedGracefully();
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A slice passed empty: let the window be serviced, or give up when asked.
            if (!KeepWaiting()) {
                CloseSocket(FSocket);
                throw EIdAborted();
            }
        } else if (errno != EINTR) {
            FailWith(errno);
        }
    }
    FUnchecked = false;
    FLastReply = steady_clock::now();
}
