// Loading a large selection: LoadFunctions on a 48-channel selection of 5,000 compiled steps
// (about half of them conductivity steps with three circuits each), against the bare time to
// read the same rows with SQLite alone. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRows.h"
#include "engine/StepKinds.h"
#include "model/StepLoader.h"
#include "platform/StationLog.h"
#include "testdb/SqliteTestDatabase.h"
#include "tests/model/TestDb.h"

namespace {

// Ten functions of 500 steps each make the 5,000 compiled steps that every benchmark below reads.
constexpr int CHANNELS = 48;
constexpr int FUNCTIONS = 10;
constexpr int STEPS_PER_FUNCTION = 500;

/// The benchmark station: built once, in a temporary folder.
class tBenchStation {
public:
    // Builds the whole station database once. All the per-function and per-circuit rows go in one
    // SQL script, and BEGIN/COMMIT wrap it so that the 5,000 step inserts commit as a single
    // transaction.
    tBenchStation() : FFolder("bench-load"), FDb(FFolder.Path())
    {
        FDb.connector(1, CHANNELS).part(1, 1, "BENCH HARNESS").column(1, "LINE").test(1, "BENCH", 1);
        std::string script = "BEGIN;\n";
        for (int f = 1; f <= FUNCTIONS; ++f) {
            script += "INSERT INTO tFncType VALUES (" + std::to_string(f) + "," + std::to_string(f) + ",'F" +
                      std::to_string(f) + "');\n";
            script += "INSERT INTO tFunc VALUES (" + std::to_string(f) + "," + std::to_string(f) + ",1);\n";
            // One selection row per function, with f as its selection order, so the selection
            // query returns the functions in order 1 to 10.
            script += "INSERT INTO tSelect VALUES (" + std::to_string(f) + ",1,1," + std::to_string(f) + ",1,0);\n";
            for (int s = 1; s <= STEPS_PER_FUNCTION; ++s)
                script += "INSERT INTO tCompile VALUES " + BenchStepValues(f, s, STEPS_PER_FUNCTION) + ";\n";
        }
        for (int c = 1; c <= CHANNELS; ++c)
            script += "INSERT INTO tCircuit VALUES (1," + std::to_string(c) + ",'C" + std::to_string(c) + "','');\n";
        FDb.sql(script + "COMMIT;\n");
        // Indexed by channel number, so slot 0 stays empty and the vector holds CHANNELS + 1
        // entries: 49 for 48 channels, with "C1" in slot 1 through "C48" in slot 48.
        FCircuits.assign(CHANNELS + 1, "");
        for (int c = 1; c <= CHANNELS; ++c)
            FCircuits[static_cast<size_t>(c)] = "C" + std::to_string(c);
    }

    const std::string& Folder() const { return FFolder.Path(); }
    const std::string& File() const { return FDb.file(); }
    const std::vector<std::string>& Circuits() const { return FCircuits; }

private:
    TempFolder FFolder;
    TestDb FDb;
    std::vector<std::string> FCircuits;
};

// A function-local static is built on the first call and shared by all three benchmarks. main
// calls this before any benchmark runs, so building the database is never timed.
tBenchStation& Station()
{
    static tBenchStation station;
    return station;
}

void BM_LoadFunctions(benchmark::State& state)
{
    tSqliteTestDatabase db(Station().Folder(), true);
    tBiasList ltFailOn(FAILON_ENTRIES);
    // (CHANNELS - 1) / 8 + 1 is channels in groups of eight, rounded up: for 48 it is 47 / 8 + 1 =
    // 6.
    const tLoadContext context{&db,       CHANNELS,    (CHANNELS - 1) / 8 + 1, &Station().Circuits(), false,
                               &ltFailOn, FindStepLoad};
    size_t steps = 0;
    for (auto _ : state) {
        const tLoadedTest test = LoadFunctions(context);
        // Only the last iteration's count is kept, and every iteration loads the same selection.
        steps = test.StepCount();
        if (!test.Errors.empty())
            state.SkipWithError("the benchmark's test program has bad steps");
        // Keeps the loaded test's data observable, so the compiler cannot drop the load as unused.
        benchmark::DoNotOptimize(test.ltFuncList.data());
    }
    state.counters["steps"] = static_cast<double>(steps);
}

/// The database layer's share: the selection and step statements through tSqliteTestDatabase.
void BM_DatabaseRows(benchmark::State& state)
{
    tSqliteTestDatabase db(Station().Folder(), true);
    size_t steps = 0;
    for (auto _ : state) {
        // Reset each pass so the counter reports one pass over the selection, not a running total.
        steps = 0;
        for (const tSelectedFunctionRow& row : db.ReadSelectedFunctions()) {
            db.ReadShowString(row.TestId, row.TestIdNum, row.PartIdNum);
            steps += db.ReadSteps(row.FunctionIdNum).size();
        }
    }
    state.counters["steps"] = static_cast<double>(steps);
}

/// A tCompile row as a plain reader keeps it.
struct tBareRow {
    // Three integer columns come before the two text columns and seven follow them, which makes
    // ten integers.
    int Ints[10];
    std::string Prompt;
    std::string Command;
};

std::string Text(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    // Copies exactly sqlite3_column_bytes characters. A NULL column gives an empty string.
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

/// The same statements (the selection, then the steps of each function) with SQLite alone.
void BM_BareSqlite(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(Station().File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    size_t steps = 0;
    for (auto _ : state) {
        std::vector<int> functions;
        sqlite3_stmt* select = nullptr;
        // The same selection the database layer runs: functions in selection order, joined to
        // their function type.
        sqlite3_prepare_v2(db,
                           "SELECT a.i_Function_ID, a.i_Selected_U_Order, c.s_FunctionType_U_Name,\n"
                           "       a.i_Column_ID, a.i_Part_ID\n"
                           "FROM tSelect a, tFunc b, tFncType c\n"
                           "WHERE a.i_Function_ID=b.i_Function_ID\n"
                           "AND b.i_FunctionType_ID=c.i_FunctionType_ID\n"
                           "ORDER BY a.i_Selected_U_Order",
                           -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW)
            functions.push_back(sqlite3_column_int(select, 0));
        sqlite3_finalize(select);
        std::vector<std::vector<tBareRow>> rows;
        for (const int function : functions) {
            sqlite3_stmt* stmt = nullptr;
            // Each function's steps are read in i_Compiled_U_State order, one statement per
            // function, as the station's loader reads them.
            const std::string sql = "SELECT * FROM tCompile\nWHERE i_Function_ID=" + std::to_string(function) +
                                    "\nORDER BY i_Compiled_U_State";
            sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
            std::vector<tBareRow>& list = rows.emplace_back();
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                tBareRow& row = list.emplace_back();
                row.Ints[0] = sqlite3_column_int(stmt, 0);
                row.Ints[1] = sqlite3_column_int(stmt, 1);
                row.Ints[2] = sqlite3_column_int(stmt, 2);
                row.Prompt = Text(stmt, 3);
                row.Command = Text(stmt, 4);
                // Columns 5 to 11 go to Ints[3] to Ints[9], after the three leading integers.
                for (int c = 5; c < 12; ++c)
                    row.Ints[c - 2] = sqlite3_column_int(stmt, c);
            }
            sqlite3_finalize(stmt);
        }
        // Counted after the statements are finalized and recounted each pass, so the counter holds
        // a single pass's steps.
        steps = 0;
        for (const auto& list : rows)
            steps += list.size();
        benchmark::DoNotOptimize(rows.data());
    }
    // The connection stays open across all iterations, so opening the file is never part of the
    // timed loop.
    sqlite3_close(db);
    state.counters["steps"] = static_cast<double>(steps);
}

// Five repetitions of at least one second each, reported as aggregates only. The median aggregate
// is what tRatioReporter picks up for the ratio.
BENCHMARK(BM_LoadFunctions)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DatabaseRows)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSqlite)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

/// Console output as usual, keeping each benchmark's median time per iteration.
class tRatioReporter : public benchmark::ConsoleReporter {
public:
    // The base reporter still prints to the console. Only the "median" aggregate rows are stored,
    // keyed by function name, in the benchmarks' millisecond unit.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.aggregate_name == "median") {
                MedianReal[run.run_name.function_name] = run.GetAdjustedRealTime();
                MedianCpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
    }
    std::map<std::string, double> MedianReal;
    std::map<std::string, double> MedianCpu;
};

}  // namespace

int main(int argc, char** argv)
{
    StationLog().SetEcho(false);
    benchmark::Initialize(&argc, argv);
    // Builds the benchmark station before any timing starts.
    Station();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Wall time is what the operator waits for; on a shared machine it is noisy, so the CPU
    // time of the same runs is given beside it.
    const auto ratio = [](std::map<std::string, double>& median) {
        // operator[] yields 0 for a benchmark that did not run, for example one excluded by a
        // filter. The bare > 0 check then prints a ratio of 0 instead of dividing by zero.
        const double bare = median["BM_BareSqlite"];
        return bare > 0 ? median["BM_LoadFunctions"] / bare : 0.0;
    };
    // FUNCTIONS * STEPS_PER_FUNCTION is 10 × 500 = 5,000 steps.
    std::printf("LoadFunctions / bare SQLite read of the same %d steps: wall %.2f, CPU %.2f (target below 3)\n",
                FUNCTIONS * STEPS_PER_FUNCTION, ratio(reporter.MedianReal), ratio(reporter.MedianCpu));
    benchmark::Shutdown();
    return 0;
}
