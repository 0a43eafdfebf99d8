#pragma once
// The real-clock rig of the run benchmarks: the fixture simulator program on a loopback network
// of the benchmark's own, and the demo station in a scratch folder, in this process, talking to
// it over real sockets. The station counts its requests and times its reply reads per board
// endpoint, and adds up the fixed pauses it makes.
#include <sys/types.h>

#include <csignal>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ForwardingTcpClient.h"
#include "platform/ProcessControl.h"
#include "platform/ScriptedPump.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"

double MsSince(std::chrono::steady_clock::time_point t0);

/// A loopback network "127.A.B" of this process, away from the demo's 127.0.21.
std::string BenchNet();

/// The simulator's endpoints in the order tSimProcess::Frames gives them.
extern const char* const ENDPOINT_NAMES[6];

/// A child program, ended with SIGTERM (then SIGKILL) when this object goes.
class tChild {
public:
    explicit tChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~tChild() { Stop(SIGTERM); }
    tChild(const tChild&) = delete;
    tChild& operator=(const tChild&) = delete;

    pid_t Pid() const { return FPid; }
    /// Sends sig and waits up to 3 s for the program to end, then kills it.
    void Stop(int sig);

private:
    pid_t FPid = -1;
};

/// The fixture simulator program with the good demo part, on the network net.
class tSimProcess {
public:
    explicit tSimProcess(const std::string& net);

    std::string Host(const std::string& lastByte) const { return FNet + "." + lastByte; }
    std::string Control(const std::string& line) const;
    /// Throws unless the simulator answers line with OK.
    void Expect(const std::string& line) const;
    /// The frames each endpoint has taken so far.
    std::vector<long> Frames() const;
    /// Median round trip of a bare bias read at board 1, on a connection of its own.
    double RoundTripMs() const;

private:
    std::string FNet;
    tChild FChild;
};

/// The [Boards] and [Gpib] sections of a station.ini that point at sim.
void WriteStationIni(const std::string& folder, const tSimProcess& sim, const std::string& extra = "");

/// The real clock, adding up the fixed pauses it is asked for; or, for the one run that finds
/// the run's own fixed time, a virtual clock that moves only by pauses and by a small step a pass.
class tBenchClock : public IClock {
public:
    explicit tBenchClock(bool isVirtual);
    double Now() override { return Virtual ? FVirtual.Now() : FReal.Now(); }
    void Pause(uint32_t ms) override;
    void Tick() override;
    double VirtualMs() const { return FVirtual.ElapsedMs(); }

    const bool Virtual;
    double PausedMs = 0;

private:
    tRealClock FReal;
    tVirtualClock FVirtual;
};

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
    explicit tTimedClient(tEndpointWaits& waits);
    void Write(const uint8_t* data, size_t n) override;
    void WriteMore(const uint8_t* data, size_t n) override;
    void ReadExact(uint8_t* data, size_t n) override;

private:
    tEndpointWaits& FWaits;
};

/// CPU time this process has used.
double ProcessCpuMs();

/// What a benchmark adds to the station before it starts: further station.ini lines and
/// services (the line's, for one).
struct tBenchStationExtras {
    std::string StationIni;
    std::function<void(tStationServices&)> Services;
};

/// The demo station in a scratch folder, in this process, on the real clock (or the virtual one).
class tBenchStation {
public:
    tBenchStation(const tSimProcess& sim, bool virtualClock, const tBenchStationExtras& extras = {});
    ~tBenchStation() { Form.reset(); }

    /// One whole run of the good part; its wall time, fixed pauses and the CPU time this process
    /// (the station: the simulator is a program of its own) spent on it.
    void Run(double& wallMs, double& pausesMs, double& cpuMs);
    /// The time the run itself asks for when every exchange is instant: its pauses, and the
    /// holds that wait on the clock (settle times, readings steady for a step's time), found by
    /// one run on the virtual clock.
    double FixedMs();

    std::unique_ptr<TfrmTestRun> Form;
    tWaits Waits;  ///< since the last Run began
    /// Each step's time by its prompt since the last run began (real or virtual, as the clock).
    std::map<std::string, double> StepMs;

private:
    void RunThePart();

    TempFolder FFolder;
    TestDb FDb;
    tBenchClock FClock;
    tScriptedPump FPump{FClock};
    tRecordingProcessControl FProcess;
    tScreenModel FScreen{1024, 768};
    tStationServices FServices;
};
