// The demo's CONTINUITY function (db/demo.sql: the battery short check, then each net's
// conductivity check with its signature wait) run by the real station on the good demo part,
// the fixture simulator served in-process over loopback, the fixed pauses on the virtual clock.
// Every board exchange goes through a timing wrapper of the station's TCP clients. Prints the
// function's board exchanges (requests sent back to back count as one), the station's own time
// per exchange outside the socket calls, and the function's wall time over the sum of the bare round trips of the same requests
// replayed on open connections (target below 1.3). The run journal is on, timed by a wrapper:
// its share of the function's wall time is printed too (target below 2 %).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/SqliteRunJournal.h"
#include "platform/ForwardingTcpClient.h"
#include "platform/PosixTcpClient.h"
#include "platform/ProcessControl.h"
#include "platform/ScriptedPump.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"
#include "tests/shell/SimHost.h"

namespace {

using tSteady = std::chrono::steady_clock;

constexpr int CONTINUITY_FUNCTION = 1;  ///< function id of CONTINUITY in the demo database
constexpr size_t MAX_REQUEST = 1024;    ///< longest run of requests sent back to back (a bias command is 80)
constexpr size_t TRAFFIC_RESERVE = 1 << 13;

double NsSince(tSteady::time_point t0)
{
    return std::chrono::duration<double, std::nano>(tSteady::now() - t0).count();
}

/// One request the station sent, with any sent right behind it on the same connection, and the
/// length of the replies it read for them.
struct tExchange {
    size_t Endpoint = 0;
    std::array<uint8_t, MAX_REQUEST> Request{};
    size_t RequestLen = 0;
    size_t ReplyLen = 0;
    size_t Frames = 0;  ///< requests in Request

    void Append(const uint8_t* data, size_t n)
    {
        if (n > MAX_REQUEST - RequestLen)
            throw std::length_error("bench: requests sent back to back exceed the recording's room");
        std::copy_n(data, n, Request.begin() + static_cast<long>(RequestLen));
        RequestLen += n;
        ++Frames;
    }
};

/// The station's board traffic: its exchanges and the time spent inside the client calls.
struct tTraffic {
    tTraffic() { Exchanges.reserve(TRAFFIC_RESERVE); }

    std::vector<tExchange> Exchanges;
    double SocketNs = 0;

    void Clear()
    {
        Exchanges.clear();
        SocketNs = 0;
    }
};

/// A board connection that forwards every call to the POSIX client and times it.
class tTimedClient : public tForwardingTcpClient {
public:
    tTimedClient(size_t endpoint, tTraffic& traffic)
            : tForwardingTcpClient(std::make_unique<tPosixTcpClient>()), FEndpoint(endpoint), FTraffic(traffic)
    {}

    void Connect() override
    {
        Timed([this] { tForwardingTcpClient::Connect(); });
    }
    void Disconnect() override
    {
        Timed([this] { tForwardingTcpClient::Disconnect(); });
    }
    bool Connected() override
    {
        bool open = false;
        Timed([&] { open = tForwardingTcpClient::Connected(); });
        return open;
    }
    void Write(const uint8_t* data, size_t n) override
    {
        tExchange& x = FTraffic.Exchanges.emplace_back();
        x.Endpoint = FEndpoint;
        x.Append(data, n);
        Timed([&] { tForwardingTcpClient::Write(data, n); });
    }
    /// A request behind the last one: the bare replay sends them together and reads all replies.
    void WriteMore(const uint8_t* data, size_t n) override
    {
        Mine().Append(data, n);
        Timed([&] { tForwardingTcpClient::WriteMore(data, n); });
    }
    void ReadExact(uint8_t* data, size_t n) override
    {
        Timed([&] { tForwardingTcpClient::ReadExact(data, n); });
        Mine().ReplyLen += n;
    }

private:
    /// Requests to different endpoints may be out together: a reply or a request sent behind
    /// belongs to this endpoint's last exchange.
    tExchange& Mine()
    {
        const auto mine = std::find_if(FTraffic.Exchanges.rbegin(), FTraffic.Exchanges.rend(),
                                       [this](const tExchange& x) { return x.Endpoint == FEndpoint; });
        if (mine == FTraffic.Exchanges.rend())
            throw std::logic_error("bench: a reply or a request behind one, with no request before it");
        return *mine;
    }

    template <class tCall>
    void Timed(tCall call)
    {
        const tSteady::time_point t0 = tSteady::now();
        try {
            call();
        } catch (...) {
            FTraffic.SocketNs += NsSince(t0);
            throw;
        }
        FTraffic.SocketNs += NsSince(t0);
    }

    size_t FEndpoint;
    tTraffic& FTraffic;
};

/// The station's run journal with the time spent in each of its writes added up.
class tTimedJournal : public IRunJournal {
public:
    tTimedJournal(std::unique_ptr<IRunJournal> inner, double& ns) : FInner(std::move(inner)), FNs(ns) {}

    void BeginRun(const tJournalRun& run) override
    {
        Timed([&] { FInner->BeginRun(run); });
    }
    void AddStep(const tJournalStep& step) override
    {
        Timed([&] { FInner->AddStep(step); });
    }
    void AddFunction(const tJournalFunction& f) override
    {
        Timed([&] { FInner->AddFunction(f); });
    }
    void AddDiagnosis(const tJournalDiagnosis& d) override
    {
        Timed([&] { FInner->AddDiagnosis(d); });
    }
    void EndRun(int result, const std::string& verdict, const std::string& end) override
    {
        Timed([&] { FInner->EndRun(result, verdict, end); });
    }

private:
    template <typename F>
    void Timed(F&& write)
    {
        const tSteady::time_point t0 = tSteady::now();
        write();
        FNs += NsSince(t0);
    }

    std::unique_ptr<IRunJournal> FInner;
    double& FNs;
};

/// What one run of the function came to.
struct tFunctionRun {
    double WallNs = 0;
    double SocketNs = 0;
    double JournalNs = 0;  ///< time in the journal's writes of the function's steps
    size_t ExchangeCount = 0;
    std::vector<tExchange> Exchanges;
};

/// The demo station, CONTINUITY alone selected, on the good demo part served in-process.
class tBenchStation {
public:
    tBenchStation() : FFolder("bench-cond"), FDb(FFolder.Path()), FSim(true)
    {
        FDb.demo().sql("DELETE FROM tSelect WHERE I_Function_ID <> " + std::to_string(CONTINUITY_FUNCTION) + ";");
        if (FSim.Control(std::string("load ") + SIM_PARTS_DIR + "/demo-good.json") != "OK")
            throw std::runtime_error("the simulator did not take the good demo part");
        WriteStationIni();
        Form = std::make_unique<TfrmTestRun>(FServicesWithJournal);
        Form->FormCreate(FFolder.Path() + "pZandor", {});
        Form->StepExecutor = [this](tStep& step, uint16_t& next, std::string& resp) {
            if (Form->iCurrStep == 1 && !FInFunction) {
                FInFunction = true;
                FTraffic.Clear();
                FJournalNs = 0;
                FStart = tSteady::now();
            }
            const uint8_t r = ExecuteStep(Form->StepContext(), step, next, resp);
            FLast.WallNs = NsSince(FStart);
            FLast.SocketNs = FTraffic.SocketNs;
            FLast.JournalNs = FJournalNs;
            FLast.ExchangeCount = FTraffic.Exchanges.size();
            return r;
        };
    }
    ~tBenchStation() { Form.reset(); }

    /// One run of the function; throws when it did not pass.
    tFunctionRun Run()
    {
        FInFunction = false;
        FLast = {};
        Form->RunTest();
        if (Form->GlobaltestResult != trPASS)
            throw std::runtime_error("the demo's CONTINUITY function did not pass on the good part");
        const std::vector<tExchange>& all = FTraffic.Exchanges;
        FLast.Exchanges.assign(all.begin(), all.begin() + static_cast<long>(FLast.ExchangeCount));
        return FLast;
    }

    /// Address of board endpoint e (0 to 4).
    std::string Endpoint(size_t e) const { return FSim.Host(BOARD_ENDPOINTS[e].Name); }

    std::unique_ptr<TfrmTestRun> Form;

private:
    void WriteStationIni()
    {
        std::ofstream ini(FFolder.Path() + "station.ini");
        ini << "[Boards]\n";
        for (size_t e = 0; e < BOARD_ENDPOINT_COUNT; ++e)
            ini << BOARD_ENDPOINTS[e].SettingKey << "=" << Endpoint(e) << "\n";
    }

    TempFolder FFolder;
    TestDb FDb;
    tSimHost FSim;  ///< the fixture simulator on a loopback network of this process

    tVirtualClock FClock{46000.0, 20.0};  // each pass of a loop moves 20 ms on
    tScriptedPump FPump{FClock};
    tRecordingProcessControl FProcess;
    tScreenModel FScreen{1024, 768};
    tTraffic FTraffic;
    /// The station's board connections are timed ones.
    tStationServices FServices{
        FClock,
        FPump,
        FProcess,
        FScreen,
        [this](tBoardEndpoint e) { return std::make_unique<tTimedClient>(EndpointIndex(e), FTraffic); },
        OpenSqliteTestDatabase};

    double FJournalNs = 0;
    /// The station's own journal file, its writes timed.
    tStationServices FServicesWithJournal = [this] {
        tStationServices s = FServices;
        s.OpenJournal = [this](const std::string& path, tJournalFault fault) -> std::unique_ptr<IRunJournal> {
            return std::make_unique<tTimedJournal>(OpenSqliteRunJournal(path, std::move(fault)), FJournalNs);
        };
        return s;
    }();

    bool FInFunction = false;
    tSteady::time_point FStart{};
    tFunctionRun FLast;
};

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

/// Plain blocking sockets to the five board endpoints, replaying a run's requests.
class tBareReplay {
public:
    explicit tBareReplay(const tBenchStation& station)
    {
        for (size_t e = 0; e < BOARD_ENDPOINT_COUNT; ++e)
            FFd[e] = Open(station.Endpoint(e));
    }
    ~tBareReplay()
    {
        for (int fd : FFd)
            ::close(fd);
    }
    tBareReplay(const tBareReplay&) = delete;
    tBareReplay& operator=(const tBareReplay&) = delete;

    /// The sum of the round trips of the exchanges, each request sent and its reply read.
    double RoundTripsNs(const std::vector<tExchange>& exchanges)
    {
        double total = 0;
        std::vector<uint8_t> reply;
        for (const tExchange& x : exchanges) {
            reply.resize(std::max<size_t>(x.ReplyLen, 1));
            const int fd = FFd[x.Endpoint];
            const tSteady::time_point t0 = tSteady::now();
            const bool ok =
                ::send(fd, x.Request.data(), x.RequestLen, MSG_NOSIGNAL) == static_cast<ssize_t>(x.RequestLen) &&
                ReadFully(fd, reply.data(), x.ReplyLen);
            total += NsSince(t0);
            if (!ok)
                throw std::runtime_error("bare replay: exchange failed");
        }
        return total;
    }

private:
    static int Open(const std::string& address)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(BOARD_PORT);
        if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0)
            throw std::runtime_error("bare replay: cannot connect to " + address);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

    std::array<int, BOARD_ENDPOINT_COUNT> FFd{};
};

tBenchStation& Station()
{
    static tBenchStation station;
    return station;
}

void BM_ContinuityFunction(benchmark::State& state)
{
    tBenchStation& station = Station();
    tFunctionRun run;
    for (auto _ : state) {
        run = station.Run();
        state.SetIterationTime(run.WallNs / 1e9);
    }
    const double n = static_cast<double>(run.Exchanges.size());
    state.counters["exchanges"] = n;
    state.counters["station_us_per_exchange"] = (run.WallNs - run.SocketNs) / n / 1e3;
}

void BM_BareRoundTrips(benchmark::State& state)
{
    tBenchStation& station = Station();
    const std::vector<tExchange> exchanges = station.Run().Exchanges;
    tBareReplay bare(station);
    for (auto _ : state)
        state.SetIterationTime(bare.RoundTripsNs(exchanges) / 1e9);
    state.counters["exchanges"] = static_cast<double>(exchanges.size());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// The function and the bare replay of its own requests in alternating rounds, so that a load
/// change on a shared machine hits both sides alike; medians of the rounds.
void PrintFigures()
{
    constexpr int ROUNDS = 15;
    tBenchStation& station = Station();
    tBareReplay bare(station);
    std::vector<double> ratio, stationUs, bareUs, wallMs, journalShare;
    size_t exchanges = 0;
    size_t requests = 0;
    size_t controller = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        const tFunctionRun run = station.Run();
        const double bareNs = bare.RoundTripsNs(run.Exchanges);
        const double n = static_cast<double>(run.Exchanges.size());
        exchanges = run.Exchanges.size();
        requests = 0;
        for (const tExchange& x : run.Exchanges)
            requests += x.Frames;
        controller = static_cast<size_t>(std::count_if(run.Exchanges.begin(), run.Exchanges.end(),
                                                       [](const tExchange& x) { return x.Endpoint < 2; }));
        ratio.push_back(run.WallNs / bareNs);
        stationUs.push_back((run.WallNs - run.SocketNs) / n / 1e3);
        bareUs.push_back(bareNs / n / 1e3);
        wallMs.push_back(run.WallNs / 1e6);
        journalShare.push_back(100.0 * run.JournalNs / run.WallNs);
    }
    std::printf("CONTINUITY on the good demo part (median of %d alternating rounds):\n", ROUNDS);
    std::printf("  board exchanges per function run:            %zu (%zu controller 2101/2102, %zu bias)\n", exchanges,
                controller, exchanges - controller);
    std::printf("  requests in them (some sent back to back):   %zu\n", requests);
    std::printf("  function wall time:                          %.2f ms\n", Median(wallMs));
    std::printf("  station time per exchange outside sockets:   %.2f us\n", Median(stationUs));
    std::printf("  bare round trip per exchange:                %.2f us\n", Median(bareUs));
    std::printf("  run journal's share of the wall time:        %.2f %% (target below 2 %%)\n", Median(journalShare));
    std::printf("  function wall time / sum of bare round trips: %.3f (target below 1.3)\n", Median(ratio));
}

BENCHMARK(BM_ContinuityFunction)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareRoundTrips)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    StationLog().SetEcho(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintFigures();
    benchmark::Shutdown();
    return 0;
}
