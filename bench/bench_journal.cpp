// A year's run journal of demo-sized runs (365,000 runs, 1,000 a day; or the count given as the
// first argument), built with bare batched inserts in one transaction on the station's schema.
// Then: the report as the quality engineer runs it (stationtool report, wall time), and the
// reads behind report, journal --last and journal --serial, each against a bare indexed query
// of the same rows; the ratios, the worst of them last. Not a ctest test: building the year
// takes a few minutes and a few GB of scratch disk.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/JournalReader.h"
#include "journal/JournalSql.h"
#include "journal/SqliteRunJournal.h"

namespace {

using tSteady = std::chrono::steady_clock;

constexpr int YEAR_RUNS = 365000;
constexpr int RUNS_A_DAY = 1000;
constexpr int FUNCTIONS = 6;
constexpr int STEPS = 28;         ///< the demo test's steps
constexpr int RETEST_EVERY = 25;  ///< one part in this many fails first and is tested again
constexpr int REPEATS = 15;       ///< of each of the small reads; the median is kept

double MsSince(tSteady::time_point t0)
{
    return std::chrono::duration<double, std::milli>(tSteady::now() - t0).count();
}

std::string Serial(int part)
{
    char text[32];
    std::snprintf(text, sizeof text, "DEMO-SN%07d", part);
    return text;
}

std::string Stamp(int run)
{
    const time_t t =
        1767225600 + static_cast<time_t>(run / RUNS_A_DAY) * 86400 + (run % RUNS_A_DAY) * 60;  // from 2026-01-01
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.000", &tm);
    return text;
}

/// Writes runs demo-sized runs: six functions, 28 steps, one to three channels on three steps
/// of four; a retested part's first run fails one step with a diagnosis naming a pin.
void BuildJournal(const std::string& path, int runs)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot make " + path);
    PrepareJournalSchema(db);
    JournalExecute(db, "PRAGMA synchronous = OFF");
    JournalExecute(db, "PRAGMA cache_size = -262144");
    {
        tJournalStatement run(db, "INSERT INTO runs (id, start, end, host, test, part, department, scan, result, "
                                  "verdict, complete) VALUES (?1, ?2, ?2, 'bench', 'DEMO', 'DEMO HARNESS', 'QA', ?3, "
                                  "?4, ?5, 1)");
        tJournalStatement suffix(db, "INSERT INTO scan_suffixes (suffix, run) VALUES (?1, ?2)");
        tJournalStatement function(
            db, "INSERT INTO functions (run, ord, name, result, response) VALUES (?1, ?2, ?3, ?4, ?5)");
        tJournalStatement step(db, "INSERT INTO steps (id, run, function, step, type, prompt, result, duration_ms, "
                                   "repeats, skips, keys) VALUES (?1, ?2, ?3, ?4, 2, ?5, ?6, 120, 0, 0, 0)");
        tJournalStatement measurement(db,
                                      "INSERT INTO measurements (step, channel, cavity, circuit, volts, lower, upper) "
                                      "VALUES (?1, ?2, ?3, ?4, 1.9, 1.6, 2.2)");
        tJournalStatement diagnosis(db, "INSERT INTO diagnoses (run, function, step, kind, pin, text) "
                                        "VALUES (?1, ?2, ?3, 'OPEN', ?4, ?5)");
        std::vector<std::string> prompts;
        for (int s = 0; s < STEPS; ++s)
            prompts.push_back("CHECK CIRCUIT " + std::to_string(s + 1));
        JournalExecute(db, "BEGIN");
        int64_t stepId = 0;
        int part = 0;
        bool retest = false;
        for (int r = 1; r <= runs; ++r) {
            if (!retest)
                ++part;
            const bool fails = !retest && part % RETEST_EVERY == 0;
            const std::string scan = Serial(part);
            run.Reset().Bind(1, int64_t{r}).Bind(2, Stamp(r)).Bind(3, scan).Bind(4, int64_t{fails ? 1 : 4});
            run.Bind(5, std::string(fails ? "TEST FAILED:  CONTINUITY" : "TEST PASSED")).Run();
            for (size_t i = 0; i < scan.size(); ++i)
                suffix.Reset().Bind(1, scan.substr(i)).Bind(2, int64_t{r}).Run();
            const int failedStep = fails ? part % STEPS : -1;
            for (int s = 0; s < STEPS; ++s) {
                step.Reset().Bind(1, ++stepId).Bind(2, int64_t{r}).Bind(3, int64_t{s / 5 + 1}).Bind(4, int64_t{s + 1});
                step.Bind(5, prompts[static_cast<size_t>(s)]).Bind(6, int64_t{s == failedStep ? 1 : 0}).Run();
                for (int c = 1; c <= s % 4; ++c) {
                    const std::string cavity = "A" + std::to_string(s + c);
                    measurement.Reset().Bind(1, stepId).Bind(2, int64_t{s + c}).Bind(3, cavity);
                    measurement.Bind(4, "SIG" + std::to_string(s + c)).Run();
                }
                if (s == failedStep) {
                    const std::string pin = "A" + std::to_string(s + 1) + " SIG" + std::to_string(s + 1);
                    diagnosis.Reset().Bind(1, int64_t{r}).Bind(2, int64_t{s / 5 + 1}).Bind(3, int64_t{s + 1});
                    diagnosis.Bind(4, pin).Bind(5, "OPEN " + pin).Run();
                }
            }
            for (int f = 1; f <= FUNCTIONS; ++f) {
                const bool failed = fails && f == failedStep / 5 + 1;
                function.Reset().Bind(1, int64_t{r}).Bind(2, int64_t{f}).Bind(3, "FUNCTION " + std::to_string(f));
                function.Bind(4, int64_t{failed ? 1 : 4}).Bind(5, std::string(failed ? "FAIL" : "PASS")).Run();
            }
            retest = fails;
        }
        JournalExecute(db, "COMMIT");
    }
    JournalExecute(db, "PRAGMA journal_mode = WAL");
    sqlite3_close(db);
}

volatile size_t TextSink = 0;  ///< where the bytes read go, so that reading them is kept

/// Reads every row of sql, touching its first column; the rows read.
long ReadAll(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts = {},
             const std::vector<int64_t>& numbers = {})
{
    tJournalStatement q(db, sql);
    int k = 1;
    for (const std::string& t : texts)
        q.Bind(k++, t);
    for (const int64_t n : numbers)
        q.Bind(k++, n);
    long rows = 0;
    size_t bytes = 0;
    while (q.Step()) {
        ++rows;
        bytes += q.Text(0).size();
    }
    TextSink = TextSink + bytes;
    return rows;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// The median time of fn over n calls, in ms.
double MedianMs(int n, const std::function<void()>& fn)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        const tSteady::time_point t0 = tSteady::now();
        fn();
        times.push_back(MsSince(t0));
    }
    return Median(times);
}

/// A bare read of one run whole by its id: the detail the listing prints for one run.
void BareDetail(sqlite3* db, int64_t id)
{
    ReadAll(db,
            "SELECT id, start, end, host, test, part, department, scan, result, verdict, complete FROM runs "
            "WHERE id = ?1",
            {}, {id});
    ReadAll(db, "SELECT text FROM diagnoses WHERE run = ?1", {}, {id});
    ReadAll(db, "SELECT name, ord, result, response FROM functions WHERE run = ?1", {}, {id});
    tJournalStatement steps(db, "SELECT id FROM steps WHERE run = ?1");
    steps.Bind(1, id);
    while (steps.Step())
        ReadAll(db,
                "SELECT cavity, channel, circuit, volts, lower, upper, value, target FROM measurements "
                "WHERE step = ?1",
                {}, {steps.Int(0)});
    ReadAll(db, "SELECT text, function, step, kind, pin FROM diagnoses WHERE run = ?1", {}, {id});
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int runs = argc > 1 ? std::max(RETEST_EVERY * 2, std::atoi(argv[1])) : YEAR_RUNS;
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("bench-journal-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string path = (dir / "journal.db").string();

        tSteady::time_point t0 = tSteady::now();
        BuildJournal(path, runs);
        std::printf("journal of %d runs built in %.1f s (%.0f MB)\n", runs, MsSince(t0) / 1000.0,
                    static_cast<double>(std::filesystem::file_size(path)) / 1e6);
        std::fflush(stdout);

        // The report as the tool makes it, charts and page included.
        t0 = tSteady::now();
        const std::string command = std::string(STATIONTOOL) + " report " + dir.string() + " --out " +
                                    (dir / "report").string() + " > /dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("stationtool report failed");
        const double reportMs = MsSince(t0);
        std::printf("stationtool report on the journal: %.1f s (target under 30 s)\n", reportMs / 1000.0);
        std::fflush(stdout);

        tJournalReader reader(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);

        // report: the five counts against one indexed pass over the rows they count.
        const double reportReads = MedianMs(3, [&] {
            reader.YieldByTest();
            reader.YieldByDay();
            reader.FailuresByFunction();
            reader.FailuresByStep();
            reader.MostFailingPins(10);
        });
        const double reportBare = MedianMs(3, [&] {
            for (int pass = 0; pass < 2; ++pass)
                ReadAll(db, "SELECT test, start, result, scan, id FROM runs WHERE complete = 1");
            ReadAll(db, "SELECT name, result FROM functions");
            ReadAll(db, "SELECT prompt, function, step, result FROM steps");
            ReadAll(db, "SELECT pin, run FROM diagnoses WHERE pin <> ''");
        });

        // journal --last 10: the newest ten runs.
        const double lastReads = MedianMs(REPEATS, [&] { reader.Runs(10, ""); });
        const double lastBare = MedianMs(REPEATS, [&] {
            tJournalStatement q(db, "SELECT id, start, end, host, test, part, department, scan, result, verdict, "
                                    "complete FROM runs ORDER BY id DESC LIMIT 10");
            while (q.Step())
                ReadAll(db, "SELECT text FROM diagnoses WHERE run = ?1", {}, {q.Int(0)});
        });

        // journal --serial: a part found by its number, and shown whole.
        const std::string serial = Serial(runs / 2 + 1).substr(5);  // a part tested once
        const double serialReads = MedianMs(REPEATS, [&] {
            const std::vector<tJournalRunRow> found = reader.Runs(0, serial);
            if (found.size() != 1)
                throw std::runtime_error("serial " + serial + " found " + std::to_string(found.size()) + " runs");
            reader.Run(found[0].Id);
        });
        const double serialBare = MedianMs(REPEATS, [&] {
            tJournalStatement q(db, "SELECT id FROM runs WHERE scan = ?1");
            q.Bind(1, "DEMO-" + serial);
            while (q.Step())
                BareDetail(db, q.Int(0));
        });
        sqlite3_close(db);

        const double ratios[] = {reportReads / reportBare, lastReads / lastBare, serialReads / serialBare};
        std::printf("report reads      %9.1f ms, bare %9.1f ms: ratio %.2f\n", reportReads, reportBare, ratios[0]);
        std::printf("journal --last 10 %9.3f ms, bare %9.3f ms: ratio %.2f\n", lastReads, lastBare, ratios[1]);
        std::printf("journal --serial  %9.3f ms, bare %9.3f ms: ratio %.2f\n", serialReads, serialBare, ratios[2]);
        std::filesystem::remove_all(dir);
        std::printf(
            "journal reads over bare indexed queries, worst of report, --last, --serial: %.2f (target below 3)\n",
            *std::max_element(std::begin(ratios), std::end(ratios)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_journal: %s\n", e.what());
        return 1;
    }
    return 0;
}
