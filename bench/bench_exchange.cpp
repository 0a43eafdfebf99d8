// One bias read through the board objects (tPE2013::ReadBoard -> SwapDS -> the TCP client)
// against a bare socket write of the same 4 bytes and an exact read of the 104-byte reply,
// both on an open loopback connection to a peer that answers at once. Prints the overhead
// ratio of the board path over the bare socket.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boards/WireBias.h"
#include "boards/tPE2013.h"
#include "platform/Clock.h"
#include "platform/PosixTcpClient.h"
#include "platform/ScriptedPump.h"
#include "platform/StationLog.h"

namespace {

constexpr const char* PEER_ADDRESS = "127.0.210.33";

bool ReadFully(int fd, uint8_t* data, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

/// A bias endpoint that answers every request at once, one thread per connection.
class tAnsweringPeer {
public:
    tAnsweringPeer()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(BOARD_PORT);
        ::inet_pton(AF_INET, PEER_ADDRESS, &sa.sin_addr);
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(FListen, 8) < 0)
            throw std::runtime_error(std::string("cannot listen on ") + PEER_ADDRESS);
        FAccept = std::thread([this] { AcceptLoop(); });
    }

    ~tAnsweringPeer()
    {
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        FAccept.join();
        for (auto& t : FServers)
            t.join();
        ::close(FListen);
    }

private:
    void AcceptLoop()
    {
        while (!FStop) {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            FServers.emplace_back([fd] { Serve(fd); });
        }
    }

    static void Serve(int fd)
    {
        uint8_t request[BIAS_COMMAND_LENGTH];
        uint8_t reply[BIAS_REPLY_LENGTH] = {};
        while (ReadFully(fd, request, BIAS_READ_LENGTH)) {
            if (request[BIAS_IMAGE_POS] != HS_IDLE &&
                !ReadFully(fd, request + BIAS_READ_LENGTH, BIAS_COMMAND_LENGTH - BIAS_READ_LENGTH))
                break;
            if (::send(fd, reply, sizeof reply, MSG_NOSIGNAL) < 0)
                break;
        }
        ::close(fd);
    }

    int FListen = -1;
    std::atomic<bool> FStop{false};
    std::thread FAccept;
    std::vector<std::thread> FServers;
};

tAnsweringPeer& Peer()
{
    static tAnsweringPeer peer;
    return peer;
}

/// A station link whose board 1 is served by the answering peer, its connection open.
struct tBoardPath {
    tBoardPath() : Pump(Clock), Link(Clock, Pump, {&Tcp2101, &Tcp2102, &Tcp2133, &Tcp2134, &Tcp2135}), Board(Link)
    {
        Peer();
        Link.SetAddress(tBoardEndpoint::Bias2133, PEER_ADDRESS);
        Board.ReadBoard(1);
    }
    bool Exchange()
    {
        Board.ReadBoard(1);
        return Pump.Messages.empty();
    }

    tRealClock Clock;
    tScriptedPump Pump;
    tPosixTcpClient Tcp2101, Tcp2102, Tcp2133, Tcp2134, Tcp2135;
    tBoardLink Link;
    tPE2013 Board;
};

/// A plain blocking socket to the answering peer.
struct tBarePath {
    tBarePath()
    {
        Peer();
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(BOARD_PORT);
        ::inet_pton(AF_INET, PEER_ADDRESS, &sa.sin_addr);
        if (::connect(Fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0)
            throw std::runtime_error("cannot connect");
        const int one = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~tBarePath() { ::close(Fd); }
    bool Exchange()
    {
        static const uint8_t request[BIAS_READ_LENGTH] = {2, 1, 0, 0};
        return ::send(Fd, request, sizeof request, MSG_NOSIGNAL) == BIAS_READ_LENGTH &&
               ReadFully(Fd, Reply, sizeof Reply);
    }

    int Fd = -1;
    uint8_t Reply[BIAS_REPLY_LENGTH];
};

template <class tPath>
void RunExchanges(benchmark::State& state)
{
    tPath path;
    for (auto _ : state) {
        if (!path.Exchange()) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
}

void BM_ReadBoard(benchmark::State& state)
{
    RunExchanges<tBoardPath>(state);
}

void BM_BareSocket(benchmark::State& state)
{
    RunExchanges<tBarePath>(state);
}

struct tCost {
    double WallNs;
    double CpuNs;
};

/// Wall and client CPU time per exchange over n exchanges.
template <class tPath>
tCost Measure(tPath& path, int n)
{
    const auto cpuNow = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e9 + ts.tv_nsec;
    };
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuNow();
    for (int i = 0; i < n; ++i)
        path.Exchange();
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wall0).count();
    return {wall / n, (cpuNow() - cpu0) / n};
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Board path over bare socket, measured in alternating rounds so that a load change on
/// a shared machine hits both sides alike; the median of the rounds' ratios.
void PrintInterleavedRatio()
{
    constexpr int ROUNDS = 21;
    constexpr int EXCHANGES = 2000;
    tBoardPath board;
    tBarePath bare;
    std::vector<double> wall, cpu;
    for (int r = 0; r < ROUNDS; ++r) {
        const tCost b = Measure(board, EXCHANGES);
        const tCost s = Measure(bare, EXCHANGES);
        wall.push_back(b.WallNs / s.WallNs);
        cpu.push_back(b.CpuNs / s.CpuNs);
    }
    std::printf("bias read through ReadBoard / bare socket exchange (median of %d alternating rounds): "
                "wall %.3f, client CPU %.3f (target below 1.2)\n",
                ROUNDS, Median(wall), Median(cpu));
}

BENCHMARK(BM_ReadBoard)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSocket)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    StationLog().SetEcho(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintInterleavedRatio();
    benchmark::Shutdown();
    return 0;
}
