/*
 * Runs one TCP server on the given IPv4 address and BOARD_PORT in a background thread. It accepts
 * one connection at a time and answers each receive with the next scripted answer, or with the
 * default once the script is used up. Requests and the accept count are kept under FLock, and
 * FChanged wakes WaitForRequests whenever a request arrives. The eventfd FStop ends both waits in
 * the thread, so the destructor can join it.
 */
#include "tests/boards/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "boards/Endpoints.h"

tLoopbackPeer::tLoopbackPeer(const std::string& address, tPeerAnswer otherwise) : FOtherwise(std::move(otherwise))
{
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(BOARD_PORT);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(FListen, 8) < 0)
        throw std::runtime_error("peer cannot listen on " + address);
    // Made before the thread starts, because Run polls it from its first turn.
    FStop = ::eventfd(0, EFD_CLOEXEC);
    FThread = std::thread([this] { Run(); });
}

tLoopbackPeer::~tLoopbackPeer()
{
    const uint64_t one = 1;
    // The result is ignored so the destructor cannot fail; one write makes the eventfd readable
    // for every poll in the thread.
    if (::write(FStop, &one, sizeof one) < 0) {
    }
    // Joined before the descriptors close, so the thread never polls a closed one.
    FThread.join();
    ::close(FListen);
    ::close(FStop);
}

void tLoopbackPeer::Then(tPeerAnswer answer)
{
    std::lock_guard<std::mutex> g(FLock);
    FScript.push_back(std::move(answer));
}

std::vector<tTcpBytes> tLoopbackPeer::Requests() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FRequests;
}

size_t tLoopbackPeer::Accepted() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FAccepted;
}

bool tLoopbackPeer::WaitForRequests(size_t n) const
{
    std::unique_lock<std::mutex> g(FLock);
    // Returns false if the 5 s pass without n requests; the predicate also covers spurious
    // wake-ups.
    return FChanged.wait_for(g, std::chrono::seconds(5), [&] { return FRequests.size() >= n; });
}

void tLoopbackPeer::Run()
{
    for (;;) {
        pollfd p[2] = {{FListen, POLLIN, 0}, {FStop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> g(FLock);
            ++FAccepted;
        }
        // Serve blocks until the connection ends, so later clients wait in the backlog of 8.
        Serve(fd);
    }
}

tTcpBytes tLoopbackPeer::ReadRequest(int fd)
{
    pollfd p[2] = {{fd, POLLIN, 0}, {FStop, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
        return {};
    tTcpBytes request(256);
    // A single recv of up to 256 bytes counts as one request; 0 (peer closed) or an error gives an
    // empty request, which ends Serve.
    const ssize_t got = ::recv(fd, request.data(), request.size(), 0);
    request.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return request;
}

tPeerAnswer tLoopbackPeer::Next(const tTcpBytes& request)
{
    std::lock_guard<std::mutex> g(FLock);
    // Recorded before the answer is chosen and announced at once, so a waiter sees every request,
    // even one that gets the default.
    FRequests.push_back(request);
    FChanged.notify_all();
    if (FScript.empty())
        return FOtherwise;
    tPeerAnswer answer = std::move(FScript.front());
    FScript.pop_front();
    return answer;
}

void tLoopbackPeer::Serve(int fd)
{
    for (;;) {
        const tTcpBytes request = ReadRequest(fd);
        if (request.empty())
            break;
        const tPeerAnswer answer = Next(request);
        // An answer with no bytes sends nothing, which leaves the client to time out; MSG_NOSIGNAL
        // turns a vanished client into an error instead of SIGPIPE.
        if (!answer.Bytes.empty() && ::send(fd, answer.Bytes.data(), answer.Bytes.size(), MSG_NOSIGNAL) < 0)
            break;
        // Any bytes were already sent, so CLOSE gives a reply that breaks off and then a graceful
        // end.
        if (answer.Kind == tPeerAnswer::CLOSE)
            break;
        if (answer.Kind == tPeerAnswer::SOCKET_ERROR) {
            const linger hard{1, 0};  // closing now resets the connection
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            break;
        }
    }
    ::close(fd);
}
