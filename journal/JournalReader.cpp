// Reading the run journal read-only for listings and the yield report.
#include "journal/JournalReader.h"

#include <sqlite3.h>

#include "journal/JournalSql.h"
#include "journal/SqliteRunJournal.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 2000;  ///< the station may be writing a step

/// A run's columns as RunRowOf reads them; a journal before version 3 has no serial.
std::string RunColumns(int version)
{
    return std::string("id, start, end, host, test, part, department, scan, result, verdict, complete, "
                       "(SELECT group_concat(text, '; ') FROM (SELECT DISTINCT text FROM diagnoses d "
                       "WHERE d.run = runs.id)), ") +
           (version >= 3 ? "serial" : "''");
}

tJournalRunRow RunRowOf(const tJournalStatement& q)
{
    tJournalRunRow r;
    r.Id = q.Int(0);
    r.Run = {q.Text(1), q.Text(3), q.Text(4), q.Text(5), q.Text(6), q.Text(7), q.Text(12)};
    r.End = q.Text(2);
    r.Result = q.IsNull(8) ? -1 : static_cast<int>(q.Int(8));
    r.Verdict = q.Text(9);
    r.Complete = q.Int(10) != 0;
    r.Diagnosis = q.Text(11);
    return r;
}

std::vector<tJournalCount> Counts(sqlite3* db, const std::string& sql, int limit = 0)
{
    tJournalStatement q(db, sql);
    if (limit > 0)
        q.Bind(1, int64_t{limit});
    std::vector<tJournalCount> counts;
    while (q.Step())
        counts.push_back(
            {q.Text(0), q.Text(1), static_cast<int>(q.Int(2)), static_cast<int>(q.Int(3)), static_cast<int>(q.Int(4))});
    return counts;
}

/// Complete runs that are a part's first: the first run of each scan text, every run without one.
const char* const FIRST_PASS_RUNS = "WITH first AS (SELECT * FROM runs r WHERE complete = 1 AND (scan = '' OR id = "
                                    "(SELECT MIN(id) FROM runs s WHERE s.scan = r.scan AND s.complete = 1))) ";

/// From version 3 a run with a serial is its part's first when it is the serial's first run, so
/// a serial that passes at its second try is no first pass; runs without one are judged by
/// their scan text among themselves, as before. The unary plus keeps the serial index out of
/// the scan's lookup: every run without a serial shares serial '', so that index would walk
/// them all for each run.
const char* const FIRST_PASS_RUNS_BY_SERIAL =
    "WITH first AS (SELECT * FROM runs r WHERE complete = 1 AND ("
    "(serial <> '' AND id = (SELECT MIN(id) FROM runs s WHERE s.serial = r.serial AND s.complete = 1)) OR "
    "(serial = '' AND (scan = '' OR id = (SELECT MIN(id) FROM runs s WHERE s.scan = r.scan AND s.complete = 1 "
    "AND +s.serial = ''))))) ";

}  // namespace

tJournalReader::tJournalReader(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string failure = JournalFailure(FDb, "open");
        sqlite3_close(FDb);
        throw tJournalError(failure);
    }
    sqlite3_busy_timeout(FDb, BUSY_TIMEOUT_MS);
    try {
        tJournalStatement version(FDb, "PRAGMA user_version");
        const int v = version.Step() ? static_cast<int>(version.Int(0)) : 0;
        FVersion = v;
        if (v < 1 || v > JOURNAL_SCHEMA_VERSION)
            throw tJournalError("journal " + path + ": not a run journal of schema version 1 to " +
                                std::to_string(JOURNAL_SCHEMA_VERSION));
    } catch (...) {
        sqlite3_close(FDb);
        throw;
    }
}

tJournalReader::~tJournalReader()
{
    sqlite3_close(FDb);
}

std::vector<tJournalRunRow> tJournalReader::Runs(int last, const std::string& serial)
{
    // Newest first straight down the primary key. A serial is matched anywhere in the scan
    // text: the runs with a scan suffix that begins with it (a range of the suffix index;
    // 0xFF follows every byte of UTF-8 text). A journal of the first version has no suffixes:
    // its scan texts are searched whole.
    // From version 3 a run whose serial column is the text is found as well (by its index).
    std::string where = "id <= (SELECT MAX(id) FROM runs)";
    if (!serial.empty() && FVersion >= 3)
        where = "id IN (SELECT id FROM runs WHERE serial = ?1 UNION "
                "SELECT run FROM scan_suffixes WHERE suffix >= ?1 AND suffix < ?3)";
    else if (!serial.empty())
        where = FVersion >= 2 ? "id IN (SELECT run FROM scan_suffixes WHERE suffix >= ?1 AND suffix < ?3)"
                              : "id IN (SELECT id FROM runs WHERE instr(scan, ?1) > 0)";
    tJournalStatement q(FDb,
                        "SELECT " + RunColumns(FVersion) + " FROM runs WHERE " + where + " ORDER BY id DESC LIMIT ?2");
    q.Bind(1, serial).Bind(2, int64_t{last > 0 ? last : -1});
    if (where.find("?3") != std::string::npos)
        q.Bind(3, serial + '\xFF');
    std::vector<tJournalRunRow> rows;
    while (q.Step())
        rows.push_back(RunRowOf(q));
    return rows;
}

tJournalRunDetail tJournalReader::Run(int64_t id)
{
    tJournalRunDetail d;
    tJournalStatement run(FDb, "SELECT " + RunColumns(FVersion) + " FROM runs WHERE id = ?1");
    run.Bind(1, id);
    if (!run.Step())
        throw tJournalError("journal: no run " + std::to_string(id));
    d.Row = RunRowOf(run);
    tJournalStatement functions(FDb, "SELECT ord, name, result, response FROM functions WHERE run = ?1 ORDER BY rowid");
    functions.Bind(1, id);
    while (functions.Step())
        d.Functions.push_back({static_cast<int>(functions.Int(0)), functions.Text(1),
                               static_cast<int>(functions.Int(2)), functions.Text(3)});
    tJournalStatement steps(FDb, "SELECT id, function, step, type, prompt, result, duration_ms, repeats, skips, keys "
                                 "FROM steps WHERE run = ?1 ORDER BY id");
    tJournalStatement measurements(FDb, "SELECT channel, cavity, circuit, volts, lower, upper, value, target, "
                                        "value IS NOT NULL FROM measurements WHERE step = ?1 ORDER BY rowid");
    steps.Bind(1, id);
    while (steps.Step()) {
        tJournalStep s{static_cast<int>(steps.Int(1)), static_cast<int>(steps.Int(2)),
                       static_cast<int>(steps.Int(3)), steps.Text(4),
                       static_cast<int>(steps.Int(5)), steps.Int(6),
                       static_cast<int>(steps.Int(7)), static_cast<int>(steps.Int(8)),
                       static_cast<int>(steps.Int(9)), {}};
        measurements.Reset().Bind(1, steps.Int(0));
        while (measurements.Step()) {
            const bool resistance = measurements.Int(8) != 0;
            s.Measurements.push_back({static_cast<int>(measurements.Int(0)), measurements.Text(1), measurements.Text(2),
                                      resistance ? measurements.Real(6) : measurements.Real(3), measurements.Real(4),
                                      measurements.Real(5), resistance, measurements.Real(7)});
        }
        d.Steps.push_back(std::move(s));
    }
    tJournalStatement diagnoses(FDb, "SELECT function, step, kind, text, group_concat(pin, ', ') FROM diagnoses "
                                     "WHERE run = ?1 GROUP BY function, step, kind, text ORDER BY MIN(rowid)");
    diagnoses.Bind(1, id);
    while (diagnoses.Step())
        d.Diagnoses.push_back({static_cast<int>(diagnoses.Int(0)),
                               static_cast<int>(diagnoses.Int(1)),
                               diagnoses.Text(2),
                               {diagnoses.Text(4)},
                               diagnoses.Text(3)});
    return d;
}

const char* tJournalReader::FirstPassRuns() const
{
    return FVersion >= 3 ? FIRST_PASS_RUNS_BY_SERIAL : FIRST_PASS_RUNS;
}

std::vector<tJournalCount> tJournalReader::YieldByTest()
{
    return Counts(FDb, std::string(FirstPassRuns()) +
                           "SELECT test, '', COUNT(*), SUM(result = 4), SUM(result <> 4) FROM first GROUP BY test "
                           "ORDER BY test");
}

std::vector<tJournalCount> tJournalReader::YieldByDay()
{
    return Counts(FDb, std::string(FirstPassRuns()) +
                           "SELECT test, substr(start, 1, 10) AS day, COUNT(*), SUM(result = 4), SUM(result <> 4) "
                           "FROM first GROUP BY test, day ORDER BY day, test");
}

tJournalShift tJournalReader::Shift(const std::string& since)
{
    tJournalShift shift;
    tJournalStatement all(FDb, "SELECT COUNT(*), COALESCE(SUM(result = 4), 0) FROM runs WHERE complete = 1 AND "
                               "start >= ?1");
    all.Bind(1, since);
    if (all.Step()) {
        shift.Tested = static_cast<int>(all.Int(0));
        shift.Passed = static_cast<int>(all.Int(1));
    }
    tJournalStatement first(FDb, std::string(FirstPassRuns()) +
                                     "SELECT COUNT(*), COALESCE(SUM(result = 4), 0) FROM first WHERE start >= ?1");
    first.Bind(1, since);
    if (first.Step()) {
        shift.FirstRuns = static_cast<int>(first.Int(0));
        shift.FirstPassed = static_cast<int>(first.Int(1));
    }
    return shift;
}

std::vector<tJournalCount> tJournalReader::FailuresByFunction()
{
    return Counts(FDb, "SELECT f.name, '', COUNT(*), SUM(f.result = 4), SUM(f.result NOT IN (0, 4)) FROM functions f "
                       "GROUP BY f.name HAVING SUM(f.result NOT IN (0, 4)) > 0 ORDER BY 5 DESC, 1");
}

std::vector<tJournalCount> tJournalReader::FailuresByStep()
{
    return Counts(FDb, "SELECT s.function || '.' || s.step || ' ' || s.prompt, '', COUNT(*), SUM(s.result = 0), "
                       "SUM(s.result NOT IN (0, 8)) FROM steps s GROUP BY s.function, s.step, s.prompt "
                       "HAVING SUM(s.result NOT IN (0, 8)) > 0 ORDER BY 5 DESC, 1");
}

std::vector<tJournalCount> tJournalReader::MostFailingPins(int count)
{
    return Counts(FDb,
                  "SELECT pin, '', COUNT(DISTINCT run), 0, COUNT(*) FROM diagnoses WHERE pin <> '' "
                  "GROUP BY pin ORDER BY 5 DESC, 1 LIMIT ?1",
                  count);
}
