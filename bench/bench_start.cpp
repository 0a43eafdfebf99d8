// Start-up to idle: the station's window built and started (settings, database check, duplicate
// removal, options, connector, lamps, boards and the loading of the selected test) over a real
// SQLite station file of 5,000 and of 100,000 compiled steps, against a bare sqlite3 read of the
// same rows. Prints both times, their ratio and the start-up's memory (max RSS delta, measured
// in a child process of its own). Run by hand: build/bench/bench_start.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRows.h"
#include "platform/ProcessControl.h"
#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"

namespace {

constexpr int CHANNELS = 48;

struct tSize {
    int Functions;
    int StepsPerFunction;
    int Repeats;
    int Steps() const { return Functions * StepsPerFunction; }
};

const tSize SIZES[] = {{10, 500, 9}, {20, 5000, 3}};

/// A station folder whose database selects one part's functions of the given size.
void BuildStation(TestDb& db, const tSize& size)
{
    db.connector(1, CHANNELS).part(1, 1, "BENCH HARNESS").column(1, "LINE").test(1, "BENCH", 1);
    std::string script = "BEGIN;\n";
    for (int f = 1; f <= size.Functions; ++f) {
        const std::string id = std::to_string(f);
        script += "INSERT INTO tFncType VALUES (" + id + "," + id + ",'F" + id + "');\n";
        script += "INSERT INTO tFunc VALUES (" + id + "," + id + ",1);\n";
        script += "INSERT INTO tSelect VALUES (" + id + ",1,1," + id + ",1,0);\n";
        for (int s = 1; s <= size.StepsPerFunction; ++s)
            script += "INSERT INTO tCompile VALUES " + BenchStepValues(f, s, size.StepsPerFunction) + ";\n";
    }
    for (int c = 1; c <= CHANNELS; ++c)
        script += "INSERT INTO tCircuit VALUES (1," + std::to_string(c) + ",'C" + std::to_string(c) + "','');\n";
    db.sql(script + "COMMIT;\n");
}

struct tTimes {
    double Wall = 0;  ///< seconds
    double Cpu = 0;   ///< seconds
};

template <typename F>
tTimes Timed(F&& work)
{
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
            static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC};
}

/// The station as the program builds it, with a virtual clock, a scripted pump and no boards:
/// start-up opens no connection.
struct tBenchStation {
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tRecordingProcessControl Process;
    tScreenModel Screen{1280, 800};
    tScriptedNetwork Network;
    tStationServices Services{Clock,
                              Pump,
                              Process,
                              Screen,
                              [this](tBoardEndpoint) { return std::make_unique<tScriptedTcpClient>(Network); },
                              OpenSqliteTestDatabase};
    TfrmTestRun Form{Services};
};

/// Start-up to idle; the number of steps loaded.
size_t StartUp(const std::string& folder)
{
    tBenchStation station;
    station.Form.FormCreate(folder + "pZandor", {});
    size_t steps = 0;
    for (size_t k = 1; k < station.Form.ltFuncList.size(); ++k)
        steps += station.Form.ltFuncList[k].size() - 1;
    return steps;
}

/// The same rows read with sqlite3 alone: the selection, then every column of every step of
/// each selected function.
size_t BareRead(const std::string& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* selection = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT a.i_Function_ID FROM tSelect a, tFunc b, tFncType c WHERE a.i_Function_ID=b.i_Function_ID"
        " AND b.i_FunctionType_ID=c.i_FunctionType_ID ORDER BY a.i_Selected_U_Order",
        -1, &selection, nullptr);
    sqlite3_stmt* steps = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM tCompile WHERE i_Function_ID=? ORDER BY i_Compiled_U_State", -1, &steps,
                       nullptr);
    size_t rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(selection) == SQLITE_ROW) {
        sqlite3_bind_int(steps, 1, sqlite3_column_int(selection, 0));
        while (sqlite3_step(steps) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(steps); ++c)
                if (sqlite3_column_type(steps, c) == SQLITE_TEXT)
                    bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(steps, c))).size();
                else
                    bytes += static_cast<size_t>(sqlite3_column_int(steps, c));
        }
        sqlite3_reset(steps);
    }
    sqlite3_finalize(steps);
    sqlite3_finalize(selection);
    sqlite3_close(db);
    return bytes > 0 ? rows : 0;
}

long MaxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// One start-up in a child process: how much its peak resident memory grew, in kB.
long StartUpMemoryKb(const std::string& folder)
{
    int link[2];
    if (pipe(link) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(link[0]);
        const long before = MaxRssKb();
        StartUp(folder);
        const long grown = MaxRssKb() - before;
        const ssize_t written = write(link[1], &grown, sizeof grown);
        _exit(written == static_cast<ssize_t>(sizeof grown) ? 0 : 1);
    }
    close(link[1]);
    long grown = -1;
    if (read(link[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown))
        grown = -1;
    close(link[0]);
    waitpid(child, nullptr, 0);
    return grown;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct tResult {
    tTimes StartUp;
    tTimes Bare;
    long MemoryKb = 0;
    double WallRatio() const { return Bare.Wall > 0 ? StartUp.Wall / Bare.Wall : 0; }
    double CpuRatio() const { return Bare.Cpu > 0 ? StartUp.Cpu / Bare.Cpu : 0; }
};

tResult Measure(const tSize& size)
{
    TempFolder folder("bench-start");
    TestDb db(folder.Path());
    BuildStation(db, size);
    tResult result;
    result.MemoryKb = StartUpMemoryKb(folder.Path());
    std::vector<double> startWall, startCpu, bareWall, bareCpu;
    for (int r = 0; r < size.Repeats; ++r) {
        size_t loaded = 0, read = 0;
        const tTimes start = Timed([&] { loaded = StartUp(folder.Path()); });
        const tTimes bare = Timed([&] { read = BareRead(db.file()); });
        if (loaded != static_cast<size_t>(size.Steps()) || read != loaded)
            std::fprintf(stderr, "start-up loaded %zu steps, the bare read %zu, of %d\n", loaded, read, size.Steps());
        startWall.push_back(start.Wall);
        startCpu.push_back(start.Cpu);
        bareWall.push_back(bare.Wall);
        bareCpu.push_back(bare.Cpu);
    }
    result.StartUp = {Median(startWall), Median(startCpu)};
    result.Bare = {Median(bareWall), Median(bareCpu)};
    return result;
}

}  // namespace

int main()
{
    StationLog().SetEcho(false);
    double worstWall = 0;
    double worstCpu = 0;
    for (const tSize& size : SIZES) {
        const tResult r = Measure(size);
        std::printf("%6d steps: start-up to idle %8.1f ms (CPU %8.1f ms), bare read %7.1f ms (CPU %7.1f ms), "
                    "ratio wall %.2f CPU %.2f, start-up memory %ld kB (%.2f kB a step)\n",
                    size.Steps(), r.StartUp.Wall * 1e3, r.StartUp.Cpu * 1e3, r.Bare.Wall * 1e3, r.Bare.Cpu * 1e3,
                    r.WallRatio(), r.CpuRatio(), r.MemoryKb, static_cast<double>(r.MemoryKb) / size.Steps());
        worstWall = std::max(worstWall, r.WallRatio());
        worstCpu = std::max(worstCpu, r.CpuRatio());
    }
    std::printf("start-up to idle / bare SQLite read of the same rows, worse of 5000 and 100000 steps: "
                "wall %.2f, CPU %.2f (target below 3)\n",
                worstWall, worstCpu);
    return 0;
}
