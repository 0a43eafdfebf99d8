// The whole demo test on the good demo part, run by the real station on the real clock against
// the fixture simulator program at 0, 1 and 3 ms reply latency (a plant network's round trip).
// Per latency it prints the run's wall time, the fixed pauses the run makes, the run's own time
// (its pauses and the holds it makes on the clock: settle times, readings steady for a step's
// time; from one run on a virtual clock with instant exchanges), the exchanges each endpoint
// took, the requests the station sent each board endpoint and the time it spent waiting for
// their replies, the steps whose wall time most exceeds their own, the station's CPU time for
// the run, and the wall time over the run's own time.
// Then the station program itself, offscreen, waits 10 s for a part: its CPU share and the
// controller exchanges per second. The last line is the headline ratio, wall / own time (the
// worse of 1 and 3 ms). Not a ctest test: it takes about a minute of real time.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStation.h"
#include "platform/StationLog.h"

namespace {

using tSteady = std::chrono::steady_clock;

constexpr int LATENCIES_MS[] = {0, 1, 3};
constexpr int IDLE_SECONDS = 10;
constexpr int IDLE_LATENCY_MS = 0;  ///< idle on loopback speed: the loop's own appetite shows

/// What one run came to.
struct tRunFigures {
    int LatencyMs = 0;
    double WallMs = 0;
    double PausesMs = 0;
    double FixedMs = 0;  ///< pauses and clock holds, from the virtual-clock run
    double RoundTripMs = 0;
    double CpuMs = 0;  ///< the station's CPU time for the run
    std::vector<long> Exchanges;
    tWaits Waits;                                ///< the station's side of each board endpoint
    std::map<std::string, double> StepsOverOwn;  ///< each step's wall time over its own
    double ExchangeRatio = 0;                    ///< wall / (pauses + bias exchanges x round trip)
    double Ratio = 0;                            ///< wall / the run's own time
};

tRunFigures MeasureRun(tBenchStation& station, const tSimProcess& sim, int latencyMs, double fixedMs,
                       const std::map<std::string, double>& ownStepMs)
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
    for (const auto& [prompt, ms] : station.StepMs) {
        const auto own = ownStepMs.find(prompt);
        f.StepsOverOwn[prompt] = ms - (own == ownStepMs.end() ? 0 : own->second);
    }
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
    std::vector<std::pair<double, std::string>> over;
    for (const auto& [prompt, ms] : f.StepsOverOwn)
        over.emplace_back(ms, prompt);
    std::sort(over.rbegin(), over.rend());
    std::printf("\n  steps' wall over own time:");
    for (size_t k = 0; k < over.size() && k < 6; ++k)
        std::printf("\n    %6.0f ms  %s", over[k].first, over[k].second.c_str());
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
            tBenchStation own(sim, true);
            const double fixedMs = own.FixedMs();
            const std::map<std::string, double> ownStepMs = own.StepMs;
            tBenchStation station(sim, false);
            for (int latency : LATENCIES_MS) {
                const tRunFigures f = MeasureRun(station, sim, latency, fixedMs, ownStepMs);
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
