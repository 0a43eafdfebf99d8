// The whole demo test on the good demo part, run by the real station on the real clock against
// the fixture simulator program at 0, 1 and 3 ms reply latency (a plant network's round trip).
// Per latency it prints the run's wall time, the fixed pauses the run makes, the run's own time
// (its pauses and the holds it makes on the clock: settle times, readings steady for a step's
// time; from one run on a virtual clock with instant exchanges), the exchanges each endpoint
// took, the requests the station sent each board endpoint and the time it spent waiting for
// their replies, the station's CPU time for the run, and the wall time over the run's own time.
// Then the station program itself, offscreen, waits 10 s for a part: its CPU share and the
// controller exchanges per second. The last line is the headline ratio, wall / own time (the
// worse of 1 and 3 ms). Not a ctest test: it takes about a minute of real time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boards/WireBias.h"
#include "journal/SqliteRunJournal.h"
#include "platform/ForwardingTcpClient.h"
#include "platform/LanGpibGateway.h"
#include "platform/PosixTcpClient.h"
#include "platform/ProcessControl.h"
#include "platform/ScriptedPump.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "sim/ControlClient.h"
#include "tests/model/TestDb.h"

namespace {

using tSteady = std::chrono::steady_clock;

constexpr int LATENCIES_MS[] = {0, 1, 3};
constexpr int IDLE_SECONDS = 10;
constexpr int IDLE_LATENCY_MS = 0;  ///< idle on loopback speed: the loop's own appetite shows
constexpr int RTT_SAMPLES = 21;
constexpr int START_WAIT_MS = 5000;
constexpr uint16_t CONTROL_PORT = 1200;
constexpr uint16_t GPIB_PORT = 1234;
const char* const ENDPOINT_NAMES[] = {"2101", "2102", "2133", "2134", "2135", "gpib"};

double MsSince(tSteady::time_point t0)
{
    return std::chrono::duration<double, std::milli>(tSteady::now() - t0).count();
}

/// A loopback network "127.A.B" of this process, away from the demo's 127.0.21.
std::string BenchNet()
{
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(50 + (pid / 256) % 200) + "." + std::to_string(pid % 256);
}

/// Virtual time a pump pass takes in the fixed-time run: small against any hold, so that the
/// run's time is its pauses and holds and not its number of passes.
constexpr double VIRTUAL_PASS_MS = 0.05;

/// The real clock, adding up the fixed pauses it is asked for; or, for the one run that finds
/// the run's own fixed time, a virtual clock that moves only by pauses and by VIRTUAL_PASS_MS per pass.
class tBenchClock : public IClock {
public:
    explicit tBenchClock(bool isVirtual) : Virtual(isVirtual) {}
    double Now() override { return Virtual ? FVirtual.Now() : FReal.Now(); }
    void Pause(uint32_t ms) override
    {
        PausedMs += ms;
        if (Virtual)
            FVirtual.Pause(ms);
        else
            FReal.Pause(ms);
    }
    void Tick() override
    {
        if (Virtual)
            FVirtual.Tick();
    }
    double VirtualMs() const { return FVirtual.ElapsedMs(); }

    const bool Virtual;
    double PausedMs = 0;

private:
    tRealClock FReal;
    // From now, so that no time stamp lies ahead; a pass costs next to nothing.
    tVirtualClock FVirtual{FReal.Now(), VIRTUAL_PASS_MS};
};

/// A child program, ended with SIGTERM (then SIGKILL) when this object goes.
class tChild {
public:
    tChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
    {
        FPid = ::fork();
        if (FPid == 0) {
            for (const std::string& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (FPid < 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }
    ~tChild() { Stop(SIGTERM); }
    tChild(const tChild&) = delete;
    tChild& operator=(const tChild&) = delete;

    pid_t Pid() const { return FPid; }

    /// Sends sig and waits up to 3 s for the program to end, then kills it.
    void Stop(int sig)
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, sig);
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
                FPid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
};

/// The fixture simulator program with the good demo part, on the bench's own network.
class tSimProcess {
public:
    explicit tSimProcess(const std::string& net)
            : FNet(net),
              FChild({FIXTURE_SIM_PATH, "--part", std::string(SIM_PARTS_DIR) + "/demo-good.json", "--net", net})
    {
        const tSteady::time_point t0 = tSteady::now();
        for (;;) {
            try {
                if (Control("status").rfind('{', 0) == 0)
                    return;
            } catch (const std::exception&) {
            }
            if (MsSince(t0) > START_WAIT_MS)
                throw std::runtime_error("the fixture simulator did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string Host(const std::string& lastByte) const { return FNet + "." + lastByte; }

    std::string Control(const std::string& line) const { return ControlLine(Host("100"), CONTROL_PORT, line); }

    void Expect(const std::string& line) const
    {
        if (Control(line) != "OK")
            throw std::runtime_error("the simulator refused \"" + line + "\"");
    }

    /// The frames each endpoint has taken so far.
    std::vector<long> Frames() const
    {
        const nlohmann::json frames = nlohmann::json::parse(Control("status"))["frames"];
        std::vector<long> out;
        for (const char* name : ENDPOINT_NAMES)
            out.push_back(frames[name].get<long>());
        return out;
    }

    /// Median round trip of a bare bias read at board 1, on a connection of its own.
    double RoundTripMs() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(BOARD_PORT);
        ::inet_pton(AF_INET, Host("33").c_str(), &sa.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
            ::close(fd);
            throw std::runtime_error("cannot reach bias endpoint 2133");
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<double> trips;
        const uint8_t request[BIAS_READ_LENGTH] = {BIAS_REQUEST_MARK, 1, HS_IDLE, 0};
        uint8_t reply[BIAS_REPLY_LENGTH];
        for (int i = 0; i < RTT_SAMPLES; ++i) {
            const tSteady::time_point t0 = tSteady::now();
            bool ok = ::send(fd, request, sizeof request, MSG_NOSIGNAL) == sizeof request;
            for (size_t got = 0; ok && got < sizeof reply;) {
                pollfd p{fd, POLLIN, 0};
                const ssize_t r = ::poll(&p, 1, 3000) == 1 ? ::recv(fd, reply + got, sizeof reply - got, 0) : -1;
                ok = r > 0;
                got += ok ? static_cast<size_t>(r) : 0;
            }
            if (!ok) {
                ::close(fd);
                throw std::runtime_error("bare bias read failed");
            }
            trips.push_back(MsSince(t0));
        }
        ::close(fd);
        std::sort(trips.begin(), trips.end());
        return trips[trips.size() / 2];
    }

private:
    std::string FNet;
    tChild FChild;
};

void WriteStationIni(const std::string& folder, const tSimProcess& sim)
{
    std::ofstream ini(folder + "station.ini");
    ini << "[Boards]\n";
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
        const std::string address = info.DefaultAddress;
        ini << info.SettingKey << "=" << sim.Host(address.substr(address.rfind('.') + 1)) << "\n";
    }
    ini << "[Gpib]\nAddress=" << sim.Host("6") << "\nPort=" << GPIB_PORT << "\n";
}

/// What the station asked of one board endpoint: requests sent, and the time spent in reads of
/// their replies (a read taking a reply that came while others were awaited costs next to none).
struct tEndpointWaits {
    long Requests = 0;
    double WaitMs = 0;
};
using tWaits = std::array<tEndpointWaits, BOARD_ENDPOINT_COUNT>;

/// The station's board connection, counting its requests and timing its reads.
class tTimedClient : public tForwardingTcpClient {
public:
    explicit tTimedClient(tEndpointWaits& waits)
            : tForwardingTcpClient(std::make_unique<tPosixTcpClient>()), FWaits(waits)
    {}
    void Write(const uint8_t* data, size_t n) override
    {
        ++FWaits.Requests;
        tForwardingTcpClient::Write(data, n);
    }
    void ReadExact(uint8_t* data, size_t n) override
    {
        const tSteady::time_point t0 = tSteady::now();
        try {
            tForwardingTcpClient::ReadExact(data, n);
        } catch (...) {
            FWaits.WaitMs += MsSince(t0);
            throw;
        }
        FWaits.WaitMs += MsSince(t0);
    }

private:
    tEndpointWaits& FWaits;
};

/// What one run came to.
struct tRunFigures {
    int LatencyMs = 0;
    double WallMs = 0;
    double PausesMs = 0;
    double FixedMs = 0;  ///< pauses and clock holds, from the virtual-clock run
    double RoundTripMs = 0;
    double CpuMs = 0;  ///< the station's CPU time for the run
    std::vector<long> Exchanges;
    tWaits Waits;              ///< the station's side of each board endpoint
    double ExchangeRatio = 0;  ///< wall / (pauses + bias exchanges x round trip)
    double Ratio = 0;          ///< wall / the run's own time
};

double ProcessCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

/// The demo station in a scratch folder, in this process, on the real clock.
class tBenchStation {
public:
    /// On the real clock, or (virtualClock) on the virtual one for FixedMs.
    tBenchStation(const tSimProcess& sim, bool virtualClock)
            : FFolder("bench-run"), FDb(FFolder.Path()), FClock(virtualClock)
    {
        FDb.demo();
        WriteStationIni(FFolder.Path(), sim);
        FServices.GpibBus = [](const tStationSettings& s) -> std::unique_ptr<IGpibBus> {
            return std::make_unique<tLanGpibGateway>(std::make_unique<tPosixTcpClient>(), s.GpibAddress,
                                                     static_cast<uint16_t>(s.GpibPort),
                                                     static_cast<uint32_t>(std::max(1, s.GpibReadTimeoutMs)));
        };
        FServices.OpenJournal = OpenSqliteRunJournal;
        Form = std::make_unique<TfrmTestRun>(FServices);
        Form->FormCreate(FFolder.Path() + "pZandor", {});
    }
    ~tBenchStation() { Form.reset(); }

    /// One whole run; its wall time, fixed pauses and the CPU time this process (the station:
    /// the simulator is a program of its own) spent on it.
    void Run(double& wallMs, double& pausesMs, double& cpuMs)
    {
        FClock.PausedMs = 0;
        Waits = {};
        const double cpu0 = ProcessCpuMs();
        const tSteady::time_point t0 = tSteady::now();
        RunThePart();
        wallMs = MsSince(t0);
        cpuMs = ProcessCpuMs() - cpu0;
        pausesMs = FClock.PausedMs;
    }

    /// The time the run itself asks for when every exchange is instant: its pauses, and the
    /// holds that wait on the clock (settle times, readings steady for a step's time), found by
    /// one run on the virtual clock.
    double FixedMs()
    {
        const double start = FClock.VirtualMs();
        RunThePart();
        return FClock.VirtualMs() - start;
    }

    std::unique_ptr<TfrmTestRun> Form;
    tWaits Waits;  ///< since the last Run began

private:
    void RunThePart()
    {
        Form->RunTest();
        if (Form->GlobaltestResult != trPASS)
            throw std::runtime_error("the demo test did not pass on the good part");
    }

    TempFolder FFolder;
    TestDb FDb;
    tBenchClock FClock;
    tScriptedPump FPump{FClock};
    tRecordingProcessControl FProcess;
    tScreenModel FScreen{1024, 768};
    tStationServices FServices{
        FClock,
        FPump,
        FProcess,
        FScreen,
        [this](tBoardEndpoint e) { return std::make_unique<tTimedClient>(Waits[EndpointIndex(e)]); },
        OpenSqliteTestDatabase};
};

tRunFigures MeasureRun(tBenchStation& station, const tSimProcess& sim, int latencyMs, double fixedMs)
{
    tRunFigures f;
    f.LatencyMs = latencyMs;
    f.FixedMs = fixedMs;
    sim.Expect("latency " + std::to_string(latencyMs));
    f.RoundTripMs = sim.RoundTripMs();
    const std::vector<long> before = sim.Frames();
    station.Run(f.WallMs, f.PausesMs, f.CpuMs);
    const std::vector<long> after = sim.Frames();
    for (size_t e = 0; e < before.size(); ++e)
        f.Exchanges.push_back(after[e] - before[e]);
    f.Waits = station.Waits;
    const double bias = static_cast<double>(f.Exchanges[2] + f.Exchanges[3] + f.Exchanges[4]);
    f.ExchangeRatio = f.WallMs / (f.PausesMs + bias * f.RoundTripMs);
    // The clock holds wait out their time whatever the exchanges inside them cost, so the
    // baseline is the run's own time (pauses and holds), not its pauses plus a round trip for
    // every bias exchange, holds' included.
    f.Ratio = f.WallMs / f.FixedMs;
    return f;
}

void PrintRun(const tRunFigures& f)
{
    std::printf("latency %d ms (bare round trip %.3f ms):\n", f.LatencyMs, f.RoundTripMs);
    std::printf("  wall time            %9.0f ms\n", f.WallMs);
    std::printf("  fixed pauses         %9.0f ms\n", f.PausesMs);
    std::printf(
        "  run's own time       %9.0f ms (pauses and clock holds: the run on a virtual clock, instant exchanges)\n",
        f.FixedMs);
    std::printf("  exchanges           ");
    for (size_t e = 0; e < f.Exchanges.size(); ++e)
        std::printf(" %s:%ld", ENDPOINT_NAMES[e], f.Exchanges[e]);
    std::printf("\n  requests / reply waits");
    for (size_t e = 0; e < f.Waits.size(); ++e)
        std::printf(" %s:%ld/%.0fms", BOARD_ENDPOINTS[e].Name, f.Waits[e].Requests, f.Waits[e].WaitMs);
    std::printf("\n  station CPU for the run %7.0f ms\n", f.CpuMs);
    std::printf("  wall / (pauses + bias exchanges x round trip) = %.3f (holds charged per exchange)\n",
                f.ExchangeRatio);
    std::printf("  wall / run's own time = %.3f\n", f.Ratio);
}

/// CPU seconds (user + system) a process has used.
double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        throw std::runtime_error("the station program is gone");
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// The station program in a scratch folder of its own, offscreen, with no part on the fixture.
void MeasureIdle(const tSimProcess& sim)
{
    TempFolder folder("bench-idle");
    const std::string program = folder.Path() + "pZandor";
    std::filesystem::copy_file(STATION_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    tChild make({MAKE_DEMO_DB, "--force", folder.Path()});
    for (int i = 0; i < 500 && ::waitpid(make.Pid(), nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WriteStationIni(folder.Path(), sim);
    sim.Expect("latency " + std::to_string(IDLE_LATENCY_MS));
    sim.Expect("part remove");

    tChild station({program}, {"QT_QPA_PLATFORM=offscreen", "STATION_AUTOCLOSE_SECONDS=600"});
    std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up and the idle loop's entry
    const std::vector<long> before = sim.Frames();
    const double cpu0 = CpuSeconds(station.Pid());
    const tSteady::time_point t0 = tSteady::now();
    std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
    const double cpu = CpuSeconds(station.Pid()) - cpu0;
    const double seconds = MsSince(t0) / 1000.0;
    const std::vector<long> after = sim.Frames();
    station.Stop(SIGUSR1);
    sim.Expect("part connect");
    std::printf("idle, no part, %d s at %d ms latency:\n", IDLE_SECONDS, IDLE_LATENCY_MS);
    std::printf("  station CPU          %9.1f %% of a core (target under 2 %%)\n", 100.0 * cpu / seconds);
    std::printf("  exchanges per second  2101: %.1f  2102: %.1f\n", static_cast<double>(after[0] - before[0]) / seconds,
                static_cast<double>(after[1] - before[1]) / seconds);
}

}  // namespace

int main()
{
    StationLog().SetEcho(false);
    try {
        tSimProcess sim(BenchNet());
        double headline = 0;
        {
            sim.Expect("latency 0");
            const double fixedMs = tBenchStation(sim, true).FixedMs();
            tBenchStation station(sim, false);
            for (int latency : LATENCIES_MS) {
                const tRunFigures f = MeasureRun(station, sim, latency, fixedMs);
                PrintRun(f);
                if (latency > 0)
                    headline = std::max(headline, f.Ratio);
                std::fflush(stdout);
            }
        }
        MeasureIdle(sim);
        std::printf("headline ratio wall / run's own time (worse of 1 and 3 ms): %.3f (target below 1.2)\n", headline);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_run: %s\n", e.what());
        return 1;
    }
    return 0;
}
