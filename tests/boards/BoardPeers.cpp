#include "BoardPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/StationLog.h"

tFrame Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    tFrame f(n, 0);
    for (const auto& [pos, value] : set)
        f.at(pos) = value;
    return f;
}

tScriptedPeer::tScriptedPeer(const std::string& address, tFrameRule rule, tPeerAction otherwise)
    : FRule(rule), FOtherwise(std::move(otherwise))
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
    FStop = ::eventfd(0, EFD_CLOEXEC);
    FThread = std::thread([this] { Run(); });
}

tScriptedPeer::~tScriptedPeer()
{
    const uint64_t one = 1;
    if (::write(FStop, &one, sizeof one) < 0) {
    }
    FThread.join();
    ::close(FListen);
    ::close(FStop);
}

void tScriptedPeer::Then(tPeerAction action)
{
    std::lock_guard<std::mutex> g(FLock);
    FScript.push_back(std::move(action));
}

std::vector<tFrame> tScriptedPeer::Requests() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FRequests;
}

size_t tScriptedPeer::Accepted() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FAccepted;
}

bool tScriptedPeer::WaitForRequests(size_t n) const
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, std::chrono::seconds(5), [&] { return FRequests.size() >= n; });
}

void tScriptedPeer::Run()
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
        Serve(fd);
    }
}

bool tScriptedPeer::ReadFully(int fd, uint8_t* data, size_t n)
{
    while (n > 0) {
        pollfd p[2] = {{fd, POLLIN, 0}, {FStop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return false;
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void tScriptedPeer::Serve(int fd)
{
    for (;;) {
        const size_t head = FRule == tFrameRule::CONTROLLER_2101 ? 10 : FRule == tFrameRule::LINE_2102 ? 8 : 4;
        tFrame request(head);
        if (!ReadFully(fd, request.data(), head))
            break;
        if (FRule == tFrameRule::BIAS && request[2] != 0) {
            request.resize(80);
            if (!ReadFully(fd, request.data() + head, 80 - head))
                break;
        }
        tPeerAction action;
        {
            std::lock_guard<std::mutex> g(FLock);
            FRequests.push_back(request);
            if (FScript.empty()) {
                action = FOtherwise;
            } else {
                action = FScript.front();
                FScript.pop_front();
            }
        }
        FChanged.notify_all();
        if (!action.Bytes.empty() && ::send(fd, action.Bytes.data(), action.Bytes.size(), MSG_NOSIGNAL) < 0)
            break;
        if (action.Kind == tPeerAction::CLOSE)
            break;
        if (action.Kind == tPeerAction::RESET) {
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            break;
        }
    }
    ::close(fd);
}

void tJournalClient::Sync()
{
    FInner.SetHost(Host());
    FInner.SetPort(Port());
    FInner.SetReadTimeout(ReadTimeout());
    FInner.SetConnectTimeout(ConnectTimeout());
}

void tJournalClient::Connect()
{
    Sync();
    FInner.Connect();
}

void tJournalClient::Write(const uint8_t* data, size_t n)
{
    FJournal.push_back({FName, tFrame(data, data + n)});
    if (auto fault = std::exchange(FWriteFault, nullptr))
        fault();
    FInner.Write(data, n);
}

void tJournalClient::ReadExact(uint8_t* data, size_t n)
{
    if (auto fault = std::exchange(FReadFault, nullptr)) {
        FInner.Disconnect();
        fault();
    }
    Sync();
    FInner.ReadExact(data, n);
}

tTestStation::tTestStation(int net)
    : Net(net), Link(Clock, Pump, Tcp2101, Tcp2102, Tcp2133, Tcp2134, Tcp2135)
{
    StationLog().SetEcho(false);
    Link.IP2101 = Ip(1);
    Link.IP2102 = Ip(2);
    Link.IP2133 = Ip(33);
    Link.IP2134 = Ip(34);
    Link.IP2135 = Ip(35);
}

std::string tTestStation::Ip(int host) const
{
    return "127.0." + std::to_string(Net) + "." + std::to_string(host);
}

std::vector<tFrame> tTestStation::Written(const std::string& client) const
{
    std::vector<tFrame> frames;
    for (const auto& e : Journal)
        if (e.Client == client)
            frames.push_back(e.Bytes);
    return frames;
}

std::vector<std::string> tTestStation::WriteOrder() const
{
    std::vector<std::string> order;
    for (const auto& e : Journal)
        order.push_back(e.Client);
    return order;
}
