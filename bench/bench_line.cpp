// The journal's store and forward at the scale of a line: 16 stations at once (threads, each its
// own connection and its own journal of recorded demo-sized runs) forward into one scratch
// server, against the same rows written by one bare libpq client with COPY; and the demo run's
// wall time with forwarding on against off, as the operator has it: the station on the real
// clock against the simulator program at 3 ms board latency, its forwarder delivering each run
// to the scratch server while the next one runs. Starts its own scratch server
// (scripts/pg-scratch.sh) and simulator, and stops them. Run by hand: build/bench/bench_line [RUNS_PER_STATION].
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStation.h"
#include "journal/JournalSql.h"
#include "journal/SqliteRunJournal.h"
#include "line/LineForward.h"
#include "line/LineSchema.h"
#include "platform/StationLog.h"

namespace {

using tSteady = std::chrono::steady_clock;

constexpr int STATIONS = 16;
constexpr int FUNCTIONS = 6;
constexpr int STEPS = 28;           ///< the demo test's steps; one to three channels on three steps of four
constexpr int DEMO_RUNS = 2;        ///< a station's runs in one round (one takes some 9 s)
constexpr int DEMO_ROUNDS = 4;      ///< rounds of forwarding off and on, in turn first
constexpr int DEMO_LATENCY_MS = 3;  ///< the board's reply latency: a plant network's round trip
constexpr int FORWARD_WAIT_MS = 10000;

/// The scratch server for the benchmark's life.
class tScratchServer {
public:
    explicit tScratchServer(std::string state) : FState(std::move(state))
    {
        if (std::system(("bash " PG_SCRATCH " start " + FState + " >/dev/null").c_str()) != 0)
            throw std::runtime_error("the scratch server did not start");
        std::ifstream in(FState + "/url");
        std::getline(in, FAdminUrl);
    }
    ~tScratchServer() { (void)std::system(("bash " PG_SCRATCH " stop " + FState).c_str()); }
    /// A fresh database with the line's tables.
    std::string Line(const std::string& name) const
    {
        tPgConnection admin(FAdminUrl);
        admin.Exec("CREATE DATABASE " + name);
        const std::string url = FAdminUrl.substr(0, FAdminUrl.rfind("/postgres")) + "/" + name;
        tPgConnection line(url);
        InitLine(line);
        return url;
    }

private:
    std::string FState;
    std::string FAdminUrl;
};

/// A demo-sized run as the station records it.
tJournalRunRecord DemoRun(int r)
{
    tJournalRunRecord run;
    char start[32];
    std::snprintf(start, sizeof start, "2026-05-01 %02d:%02d:%02d.000", (r / 3600) % 24, (r / 60) % 60, r % 60);
    run.Run = {
        start, "bench", "DEMO", "DEMO HARNESS", "QA", "DEMO-SN" + std::to_string(r), "DEMO-SN" + std::to_string(r)};
    for (int s = 0; s < STEPS; ++s) {
        tJournalStep step{s / 5 + 1, s + 1, 2, "CHECK CIRCUIT " + std::to_string(s + 1), 0, 120, 0, 0, 0, {}};
        for (int c = 1; c <= s % 4; ++c)
            step.Measurements.push_back({s + c, "A" + std::to_string(s + c), "SIG" + std::to_string(s + c),
                                         1.9 + c * 0.001, 1.6, 2.2, false, 0});
        run.Steps.push_back(step);
    }
    for (int f = 1; f <= FUNCTIONS; ++f)
        run.Functions.push_back({f, "FUNCTION " + std::to_string(f), 4, "PASS"});
    if (r % 25 == 0)
        run.Diagnoses.push_back({1, 3, "OPEN", {"A3 SIG3"}, "OPEN A3 SIG3"});
    run.Ended = true;
    run.Result = 4;
    run.Verdict = "TEST PASSED";
    run.End = start;
    return run;
}

void RecordJournal(const std::string& path, int runs)
{
    tSqliteRunJournal journal(path, [](const std::string& why) { throw std::runtime_error(why); });
    for (int r = 1; r <= runs; ++r)
        journal.WriteRun(DemoRun(r));
}

/// COPY's text form of a value.
std::string CopyText(const unsigned char* text)
{
    if (text == nullptr)
        return "\\N";
    std::string out;
    for (const char* c = reinterpret_cast<const char*>(text); *c != '\0'; ++c) {
        if (*c == '\\' || *c == '\t' || *c == '\n')
            out += '\\';
        out += *c == '\t' ? 't' : *c == '\n' ? 'n' : *c;
    }
    return out;
}

/// Every row of one journal table as COPY lines, the station's name first.
void AppendCopyRows(sqlite3* db, const std::string& station, const std::string& select, std::string& out)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, select.c_str(), -1, &raw, nullptr);
    while (sqlite3_step(raw) == SQLITE_ROW) {
        out += station;
        for (int c = 0; c < sqlite3_column_count(raw); ++c)
            out += "\t" + CopyText(sqlite3_column_text(raw, c));
        out += "\n";
    }
    sqlite3_finalize(raw);
}

struct tCopyTable {
    const char* Copy;
    const char* Select;
};
const tCopyTable COPY_TABLES[] = {
    {"COPY line_runs (station, run, start, \"end\", host, test, part, department, scan, serial, result, verdict) "
     "FROM STDIN",
     "SELECT id, start, \"end\", host, test, part, department, scan, serial, result, verdict FROM runs "
     "WHERE complete = 1 ORDER BY id"},
    {"COPY line_functions (station, run, ord, name, result, response) FROM STDIN",
     "SELECT run, ord, name, result, response FROM functions ORDER BY rowid"},
    {"COPY line_steps (station, run, step_id, function, step, type, prompt, result, duration_ms, repeats, skips, "
     "keys) FROM STDIN",
     "SELECT run, id, function, step, type, prompt, result, duration_ms, repeats, skips, keys FROM steps ORDER BY id"},
    {"COPY line_measurements (station, step_id, channel, cavity, circuit, volts, lower, upper, value, target) "
     "FROM STDIN",
     "SELECT step, channel, cavity, circuit, volts, lower, upper, value, target FROM measurements ORDER BY rowid"},
    {"COPY line_diagnoses (station, run, function, step, kind, pin, text) FROM STDIN",
     "SELECT run, function, step, kind, pin, text FROM diagnoses ORDER BY rowid"},
};

void Check(PGresult* result, ExecStatusType want, const char* what)
{
    const bool ok = result != nullptr && PQresultStatus(result) == want;
    const std::string why = result != nullptr ? PQresultErrorMessage(result) : "no result";
    PQclear(result);
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + why);
}

/// The same rows by one bare client: every table one COPY, all in one transaction. The COPY
/// text is made before the clock starts; the time is the server's taking of it.
double BareCopyMs(const std::string& url, const std::vector<std::string>& journals)
{
    std::vector<std::string> data(std::size(COPY_TABLES));
    for (size_t s = 0; s < journals.size(); ++s) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(journals[s].c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        for (size_t t = 0; t < std::size(COPY_TABLES); ++t)
            AppendCopyRows(db, "bench-" + std::to_string(s + 1), COPY_TABLES[t].Select, data[t]);
        sqlite3_close(db);
    }
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(conn));
    const auto t0 = tSteady::now();
    Check(PQexec(conn, "BEGIN"), PGRES_COMMAND_OK, "BEGIN");
    for (size_t t = 0; t < std::size(COPY_TABLES); ++t) {
        Check(PQexec(conn, COPY_TABLES[t].Copy), PGRES_COPY_IN, "COPY");
        PQputCopyData(conn, data[t].data(), static_cast<int>(data[t].size()));
        PQputCopyEnd(conn, nullptr);
        Check(PQgetResult(conn), PGRES_COMMAND_OK, "COPY end");
        while (PGresult* extra = PQgetResult(conn))
            PQclear(extra);
    }
    Check(PQexec(conn, "COMMIT"), PGRES_COMMAND_OK, "COMMIT");
    const double ms = MsSince(t0);
    PQfinish(conn);
    return ms;
}

/// The 16 stations forwarding at once, each its own thread and connection.
double ForwardMs(const std::string& url, const std::vector<std::string>& journals)
{
    std::vector<std::thread> stations;
    std::vector<std::string> failures(journals.size());
    const auto t0 = tSteady::now();
    for (size_t s = 0; s < journals.size(); ++s)
        stations.emplace_back([&, s] {
            try {
                tPgConnection server(url, 30000);
                ForwardJournal(server, journals[s], "bench-" + std::to_string(s + 1));
            } catch (const std::exception& e) {
                failures[s] = e.what();
            }
        });
    for (std::thread& t : stations)
        t.join();
    const double ms = MsSince(t0);
    for (const std::string& failure : failures)
        if (!failure.empty())
            throw std::runtime_error(failure);
    return ms;
}

int64_t Rows(const std::string& url, const std::string& table)
{
    tPgConnection server(url);
    return std::stoll(server.Exec("SELECT count(*) FROM " + table).Rows.at(0).at(0).value_or("0"));
}

/// The line's runs of one station.
int64_t StationRuns(const std::string& url, const std::string& station)
{
    tPgConnection server(url);
    return std::stoll(
        server.Exec("SELECT count(*) FROM line_runs WHERE station = $1", {station}).Rows.at(0).at(0).value_or("0"));
}

/// A station's runs reach the line within a bounded wait, or the benchmark stops.
void AwaitStationRuns(const std::string& url, const std::string& station, int64_t runs)
{
    const auto t0 = tSteady::now();
    while (StationRuns(url, station) < runs) {
        if (MsSince(t0) > FORWARD_WAIT_MS)
            throw std::runtime_error("station " + station + " did not forward its runs");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

/// runs demo runs of a fresh station (its own journal, its own name on the line) against
/// the simulator program on the real clock, wall time of each. With forwarding on, the
/// station's forwarder delivers each run to the line from its own thread while the next one
/// runs; every run but the last must be on the line when the last one ends.
std::vector<double> DemoRunsMs(const tSimProcess& sim, const std::string& url, bool forwarding, int round,
                               int runs = DEMO_RUNS)
{
    const std::string name = std::string("demo-") + (forwarding ? "on-" : "off-") + std::to_string(round);
    tBenchStationExtras extras;
    extras.StationIni = "[Line]\nUrl=" + url + "\nStation=" + name + "\n";
    extras.Services = [forwarding](tStationServices& services) {
        services.LoadLine = [](const std::string& folder, const tStationSettings&) {
            return tLinePrograms{folder, "", ""};
        };
        if (forwarding)
            services.StartForwarder = [](const std::string& journal, const tStationSettings& s) {
                return std::make_unique<tLineForwarder>(tForwardSettings{s.LineUrl, s.LineStation, journal, 3000});
            };
    };
    tBenchStation station(sim, false, extras);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        double wallMs = 0, pausesMs = 0, cpuMs = 0;
        station.Run(wallMs, pausesMs, cpuMs);
        times.push_back(wallMs);
        if (forwarding && r == runs - 1 && StationRuns(url, name) < runs - 1)
            throw std::runtime_error("the forwarder did not deliver during the runs");
        station.Form->Driver.JournalIdle();  // the run is settled: the forwarder takes it meanwhile
    }
    if (forwarding)
        AwaitStationRuns(url, name, runs);
    return times;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    StationLog().SetEcho(false);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    try {
        TempFolder folder("bench-line");
        tScratchServer scratch(folder.Path() + "pg");
        std::vector<std::string> journals;
        for (int s = 1; s <= STATIONS; ++s) {
            journals.push_back(folder.Path() + "journal-" + std::to_string(s) + ".db");
            RecordJournal(journals.back(), runs);
        }
        const std::string forwarded = scratch.Line("bench_forward");
        const std::string bare = scratch.Line("bench_bare");

        const double forwardMs = ForwardMs(forwarded, journals);
        const double bareMs = BareCopyMs(bare, journals);
        const int64_t lineRuns = Rows(forwarded, "line_runs");
        const int64_t measurements = Rows(forwarded, "line_measurements");
        if (lineRuns != Rows(bare, "line_runs") || measurements != Rows(bare, "line_measurements"))
            throw std::runtime_error("the forwarded and the copied rows differ");

        std::vector<double> off;
        std::vector<double> on;
        tSimProcess sim(BenchNet());
        sim.Expect("latency " + std::to_string(DEMO_LATENCY_MS));
        (void)DemoRunsMs(sim, forwarded, false, 0, 1);  // warms the simulator and the file cache
        for (int round = 1; round <= DEMO_ROUNDS; ++round) {
            // In turn first and second, so that neither gains from going later.
            for (const bool forwarding : {round % 2 == 0, round % 2 != 0}) {
                const std::vector<double> t = DemoRunsMs(sim, forwarded, forwarding, round);
                (forwarding ? on : off).insert((forwarding ? on : off).end(), t.begin(), t.end());
            }
        }
        std::printf(
            "demo run wall time at %d ms, real clock: forwarding off %.1f ms, on %.1f ms (median of %zu): ratio %.3f "
            "(target below 1.02)\n",
            DEMO_LATENCY_MS, Median(off), Median(on), on.size(), Median(on) / Median(off));

        std::printf("%d stations x %d demo-sized runs: %lld runs, %lld measurement rows\n", STATIONS, runs,
                    static_cast<long long>(lineRuns), static_cast<long long>(measurements));
        std::printf("forwarded (16 threads, one statement a run): %.0f ms, %.0f runs/s, %.0f measurement rows/s\n",
                    forwardMs, lineRuns * 1000.0 / forwardMs, measurements * 1000.0 / forwardMs);
        std::printf("bare libpq COPY, one client:                 %.0f ms, %.0f runs/s, %.0f measurement rows/s\n",
                    bareMs, lineRuns * 1000.0 / bareMs, measurements * 1000.0 / bareMs);
        {
            tPgConnection server(forwarded);
            const std::string bytes =
                server
                    .Exec("SELECT pg_total_relation_size('line_runs') + pg_total_relation_size('line_functions') + "
                          "pg_total_relation_size('line_steps') + pg_total_relation_size('line_measurements') + "
                          "pg_total_relation_size('line_diagnoses')")
                    .Rows.at(0)
                    .at(0)
                    .value_or("0");
            std::printf("line journal on the server: %.1f KB a run, indexes included\n",
                        std::stod(bytes) / 1024.0 / static_cast<double>(lineRuns));
        }
        std::printf("forward / bare COPY: %.2f (target below 2)\n", forwardMs / bareMs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_line: %s\n", e.what());
        return 1;
    }
    return 0;
}
