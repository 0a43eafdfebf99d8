/*
 * Runs the fixture simulator as a child program on this process's own loopback network, and drives
 * a demo station in this process against it. tSimProcess starts the simulator through tChild and
 * waits until its control port answers. WriteStationIni then points the station's board and GPIB
 * settings at the simulator's hosts. tBenchStation hands out tTimedClient connections that add
 * into its Waits slots. Run resets Waits, StepMs and the paused total before timing one whole run,
 * and FixedMs measures one run on the virtual clock.
 */
#include "bench/BenchStation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "boards/WireBias.h"
#include "engine/StepKinds.h"
#include "journal/SqliteRunJournal.h"
#include "platform/LanGpibGateway.h"
#include "platform/PosixTcpClient.h"
#include "sim/ControlClient.h"

namespace {

using tSteady = std::chrono::steady_clock;

// The count is odd, so the median RoundTripMs picks is one real sample: index 10 of 21.
constexpr int RTT_SAMPLES = 21;
constexpr int START_WAIT_MS = 5000;
constexpr uint16_t CONTROL_PORT = 1200;
constexpr uint16_t GPIB_PORT = 1234;

/// Virtual time a pump pass takes in the fixed-time run: small against any hold, so that the
/// run's time is its pauses and holds and not its number of passes.
constexpr double VIRTUAL_PASS_MS = 0.05;

}  // namespace

// These are the keys of the status reply's frames object, five board endpoints and then the GPIB
// one. Frames returns its counts in this order.
const char* const ENDPOINT_NAMES[6] = {"2101", "2102", "2133", "2134", "2135", "gpib"};

double MsSince(tSteady::time_point t0)
{
    return std::chrono::duration<double, std::milli>(tSteady::now() - t0).count();
}

std::string BenchNet()
{
    // The second byte runs from 50 to 249, which keeps the network off 127.0.x. For example, pid
    // 70000 gives 127.123.112.
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(50 + (pid / 256) % 200) + "." + std::to_string(pid % 256);
}

tChild::tChild(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    FPid = ::fork();
    // In the child, putenv keeps pointers into env's strings, which stay alive until execv
    // replaces the process image. Output goes to /dev/null, and exit code 127 marks an execv that
    // failed.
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

void tChild::Stop(int sig)
{
    // After a stop FPid is -1, so a second call, such as the destructor's, does nothing.
    if (FPid <= 0)
        return;
    ::kill(FPid, sig);
    // Polls 300 times at 10 ms, about 3 s, before SIGKILL and a blocking waitpid reap the child.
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

tSimProcess::tSimProcess(const std::string& net)
        : FNet(net), FChild({FIXTURE_SIM_PATH, "--part", std::string(SIM_PARTS_DIR) + "/demo-good.json", "--net", net})
{
    const tSteady::time_point t0 = tSteady::now();
    // Errors are swallowed while the simulator is still starting. A reply that begins with '{'
    // means it is up. After 5 s of 50 ms retries, this throws.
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

std::string tSimProcess::Control(const std::string& line) const
{
    return ControlLine(Host("100"), CONTROL_PORT, line);
}

void tSimProcess::Expect(const std::string& line) const
{
    if (Control(line) != "OK")
        throw std::runtime_error("the simulator refused \"" + line + "\"");
}

std::vector<long> tSimProcess::Frames() const
{
    const nlohmann::json frames = nlohmann::json::parse(Control("status"))["frames"];
    std::vector<long> out;
    for (const char* name : ENDPOINT_NAMES)
        out.push_back(frames[name].get<long>());
    return out;
}

double tSimProcess::RoundTripMs() const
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
    // TCP_NODELAY sends each small request at once instead of holding it back under Nagle's
    // algorithm.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<double> trips;
    const uint8_t request[BIAS_READ_LENGTH] = {BIAS_REQUEST_MARK, 1, HS_IDLE, 0};
    uint8_t reply[BIAS_REPLY_LENGTH];
    for (int i = 0; i < RTT_SAMPLES; ++i) {
        const tSteady::time_point t0 = tSteady::now();
        bool ok = ::send(fd, request, sizeof request, MSG_NOSIGNAL) == sizeof request;
        // Reads until the whole reply is in. A 3 s poll timeout, an error, or a closed peer (recv
        // returns 0) makes the sample fail.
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

void WriteStationIni(const std::string& folder, const tSimProcess& sim, const std::string& extra)
{
    std::ofstream ini(folder + "station.ini");
    ini << "[Boards]\n";
    // Keeps only the last byte of each default address and moves it onto the simulator's network,
    // so a default ending in .33 becomes <net>.33.
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
        const std::string address = info.DefaultAddress;
        ini << info.SettingKey << "=" << sim.Host(address.substr(address.rfind('.') + 1)) << "\n";
    }
    // extra is written last, so it can add keys to [Gpib] or add further sections.
    ini << "[Gpib]\nAddress=" << sim.Host("6") << "\nPort=" << GPIB_PORT << "\n" << extra;
}

// The virtual clock starts from now, so that no time stamp lies ahead.
tBenchClock::tBenchClock(bool isVirtual) : Virtual(isVirtual), FVirtual(FReal.Now(), VIRTUAL_PASS_MS) {}

void tBenchClock::Pause(uint32_t ms)
{
    // PausedMs counts pauses in both modes. On the virtual clock the pause moves the clock instead
    // of sleeping.
    PausedMs += ms;
    if (Virtual)
        FVirtual.Pause(ms);
    else
        FReal.Pause(ms);
}

void tBenchClock::Tick()
{
    if (Virtual)
        FVirtual.Tick();
}

tTimedClient::tTimedClient(tEndpointWaits& waits)
        : tForwardingTcpClient(std::make_unique<tPosixTcpClient>()), FWaits(waits)
{}

void tTimedClient::Write(const uint8_t* data, size_t n)
{
    // Write and WriteMore each count as one request, so requests sent back to back are counted
    // separately.
    ++FWaits.Requests;
    tForwardingTcpClient::Write(data, n);
}

void tTimedClient::WriteMore(const uint8_t* data, size_t n)
{
    ++FWaits.Requests;
    tForwardingTcpClient::WriteMore(data, n);
}

void tTimedClient::ReadExact(uint8_t* data, size_t n)
{
    const tSteady::time_point t0 = tSteady::now();
    try {
        tForwardingTcpClient::ReadExact(data, n);
    } catch (...) {
        // A read that throws still adds its time, so timeouts show up in WaitMs.
        FWaits.WaitMs += MsSince(t0);
        throw;
    }
    FWaits.WaitMs += MsSince(t0);
}

double ProcessCpuMs()
{
    // Counts CPU time for every thread of this process only, so the simulator's work is left out.
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

tBenchStation::tBenchStation(const tSimProcess& sim, bool virtualClock, const tBenchStationExtras& extras)
        : FFolder("bench-run"), FDb(FFolder.Path()),
          FClock(virtualClock), FServices{FClock,
                                          FPump,
                                          FProcess,
                                          FScreen,
                                          [this](tBoardEndpoint e) {
                                              // Each connection writes into its endpoint's Waits
                                              // slot. The array lives in this object, so those
                                              // references stay valid while Run resets the counts.
                                              return std::make_unique<tTimedClient>(Waits[EndpointIndex(e)]);
                                          },
                                          OpenSqliteTestDatabase}
{
    FDb.demo();
    WriteStationIni(FFolder.Path(), sim, extras.StationIni);
    // The read timeout is held at no less than 1 ms, so a zero or negative setting still gives a
    // positive wait.
    FServices.GpibBus = [](const tStationSettings& s) -> std::unique_ptr<IGpibBus> {
        return std::make_unique<tLanGpibGateway>(std::make_unique<tPosixTcpClient>(), s.GpibAddress,
                                                 static_cast<uint16_t>(s.GpibPort),
                                                 static_cast<uint32_t>(std::max(1, s.GpibReadTimeoutMs)));
    };
    FServices.OpenJournal = OpenSqliteRunJournal;
    // The hook runs after the defaults are set and before the form takes FServices, so a benchmark
    // can replace any of them.
    if (extras.Services)
        extras.Services(FServices);
    Form = std::make_unique<TfrmTestRun>(FServices);
    Form->FormCreate(FFolder.Path() + "pZandor", {});
    Form->StepExecutor = [this](tStep& step, uint16_t& next, std::string& response) -> uint8_t {
        const double t0 = FClock.Now();
        const uint8_t r = ExecuteStep(Form->StepContext(), step, next, response);
        // MILLIPERDAY scales the clock difference to ms. Steps with the same prompt add into one
        // entry.
        StepMs[step.sPrompt] += (FClock.Now() - t0) * MILLIPERDAY;
        return r;
    };
}

void tBenchStation::Run(double& wallMs, double& pausesMs, double& cpuMs)
{
    // Wall time comes from steady_clock rather than FClock, so it stays real even on the virtual
    // clock.
    FClock.PausedMs = 0;
    Waits = {};
    StepMs.clear();
    const double cpu0 = ProcessCpuMs();
    const tSteady::time_point t0 = tSteady::now();
    RunThePart();
    wallMs = MsSince(t0);
    cpuMs = ProcessCpuMs() - cpu0;
    pausesMs = FClock.PausedMs;
}

double tBenchStation::FixedMs()
{
    // Waits and PausedMs are not reset here. Only the virtual clock's elapsed time across the run
    // counts, and tBenchClock moves that clock only in virtual mode.
    const double start = FClock.VirtualMs();
    StepMs.clear();
    RunThePart();
    return FClock.VirtualMs() - start;
}

void tBenchStation::RunThePart()
{
    Form->RunTest();
    // A run that does not pass throws, so the timing of a failed run is never reported.
    if (Form->GlobaltestResult != trPASS)
        throw std::runtime_error("the demo test did not pass on the good part");
}
