// Reading the run journal read-only for listings and the yield report.
#include "journal/JournalReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "journal/JournalArchive.h"
#include "journal/JournalSql.h"
#include "journal/RecordRows.h"
#include "journal/RunOutcome.h"
#include "journal/SqliteRunJournal.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 2000;  ///< the station may be writing a step

/// A run's columns as RunOfRecord reads them, by name; a journal before version 3 has no serial,
/// one before version 4 no station, program, operator, software, outcome or first-run flag, one
/// before version 5 no first-pass flag.
std::string RunColumns(int version)
{
    std::string columns = "id, start, \"end\", host, test, part, department, scan, result, verdict, complete, "
                          "(SELECT group_concat(text, '; ') FROM (SELECT DISTINCT text FROM diagnoses d "
                          "WHERE d.run = runs.id)) AS diagnosis, ";
    columns += version >= 3 ? "serial" : "'' AS serial";
    columns += version >= 4 ? ", station, program, operator, software, outcome, first_run"
                            : ", '' AS station, '' AS program, '' AS operator, '' AS software, '' AS outcome, "
                              "0 AS first_run";
    columns += version >= 5   ? ", first_pass"
               : version == 4 ? ", first_run AND result = 4 AS first_pass"
                              : ", 0 AS first_pass";
    return columns;
}

std::vector<tJournalCount> Counts(sqlite3* db, const std::string& sql, int limit = 0)
{
    tJournalStatement q(db, sql);
    if (limit != 0)
        q.Bind(1, int64_t{limit});
    std::vector<tJournalCount> counts;
    while (q.Step())
        counts.push_back(
            {q.Text(0), q.Text(1), static_cast<int>(q.Int(2)), static_cast<int>(q.Int(3)), static_cast<int>(q.Int(4))});
    return counts;
}

// The yields count judged runs only: passed (4), failed (1) or failed at once (2). A run cut
// short (stopped, a board fault, a software fault) judged no part, so it is neither a pass nor
// a failure, and a part's first judged run is its first pass or not.
#define JUDGED_RUN(t) t ".complete = 1 AND " t ".result IN (1, 2, 4)"

/// The judged runs that are their part's first, each with whether it was a first pass, as the
/// station decided when the run ended.
const char* const FIRST_RUNS_STORED = "WITH first AS (SELECT * FROM runs WHERE first_run = 1) ";

/// A journal before version 5 decided no first pass: its first runs are made here by serial (a
/// serial's first judged run; every judged run without a serial), a first pass is one passed with
/// no failed step repeated. The unary plus keeps the serial index out of the lookup of the runs
/// without a serial, which all share serial ''.
const char* const FIRST_RUNS_BY_SERIAL =
    "WITH first AS (SELECT r.*, r.result = 4 AND NOT EXISTS (SELECT 1 FROM steps p "
    "WHERE p.run = r.id AND p.repeats > 0) AS first_pass FROM runs r WHERE " JUDGED_RUN(
        "r") " AND (+r.serial = '' OR r.id = (SELECT MIN(id) FROM whole_runs s WHERE s.serial = r.serial "
             "AND " JUDGED_RUN("s") "))) ";

/// A journal before version 3 has no serial: every judged run is its part's first.
const char* const FIRST_RUNS_ALL =
    "WITH first AS (SELECT r.*, r.result = 4 AND NOT EXISTS (SELECT 1 FROM steps p "
    "WHERE p.run = r.id AND p.repeats > 0) AS first_pass FROM runs r WHERE " JUDGED_RUN("r") ") ";

/// An archive file is read through views that leave out the runs the journal still holds (a
/// move cut short between its copy and its delete), so that each run is read once. The rowid
/// columns keep the row order the readers sort by.
const char* const ARCHIVE_VIEWS = R"SQL(
CREATE TEMP VIEW runs AS SELECT * FROM main.runs WHERE id NOT IN (SELECT id FROM live.runs);
CREATE TEMP VIEW whole_runs AS SELECT * FROM main.runs WHERE id NOT IN (SELECT id FROM live.runs);
CREATE TEMP VIEW functions AS SELECT rowid AS rowid, * FROM main.functions
  WHERE run NOT IN (SELECT id FROM live.runs);
CREATE TEMP VIEW steps AS SELECT * FROM main.steps WHERE run NOT IN (SELECT id FROM live.runs);
CREATE TEMP VIEW measurements AS SELECT rowid AS rowid, * FROM main.measurements
  WHERE step NOT IN (SELECT id FROM live.steps);
CREATE TEMP VIEW diagnoses AS SELECT rowid AS rowid, * FROM main.diagnoses
  WHERE run NOT IN (SELECT id FROM live.runs);
CREATE TEMP VIEW scan_suffixes AS SELECT * FROM main.scan_suffixes WHERE run NOT IN (SELECT id FROM live.runs);
)SQL";

/// The journal file's every run, under the name the first-run lookups read when a filter
/// narrows "runs".
const char* const WHOLE_RUNS_VIEW = "CREATE TEMP VIEW whole_runs AS SELECT * FROM main.runs";

/// A filter's runs: the views "runs" and the rows under them show only the runs listed in
/// "chosen", so that every figure counts those; "whole_runs" still holds every run.
const char* const CHOSEN_VIEWS = R"SQL(
DROP VIEW IF EXISTS temp.runs;
DROP VIEW IF EXISTS temp.functions;
DROP VIEW IF EXISTS temp.steps;
DROP VIEW IF EXISTS temp.measurements;
DROP VIEW IF EXISTS temp.diagnoses;
CREATE TEMP VIEW runs AS SELECT * FROM whole_runs WHERE id IN (SELECT id FROM chosen);
CREATE TEMP VIEW functions AS SELECT rowid AS rowid, * FROM main.functions WHERE run IN (SELECT id FROM chosen);
CREATE TEMP VIEW steps AS SELECT * FROM main.steps WHERE run IN (SELECT id FROM chosen);
CREATE TEMP VIEW measurements AS SELECT rowid AS rowid, * FROM main.measurements
  WHERE step IN (SELECT id FROM main.steps WHERE run IN (SELECT id FROM chosen));
CREATE TEMP VIEW diagnoses AS SELECT rowid AS rowid, * FROM main.diagnoses WHERE run IN (SELECT id FROM chosen);
)SQL";

/// The scan suffixes of the chosen runs (a journal from version 2 on).
const char* const CHOSEN_SUFFIXES = R"SQL(
DROP VIEW IF EXISTS temp.scan_suffixes;
CREATE TEMP VIEW scan_suffixes AS SELECT * FROM main.scan_suffixes WHERE run IN (SELECT id FROM chosen);
)SQL";

/// Each failed function under the step that failed it, so that the failures per step add up to
/// the failures per function: its step that failed (result 1 or 2; the walk ends there), else
/// its first held step the operator skipped (steps.skips; the function fails at its end
/// whatever the skipped step returned: 8, 0 or 4). A failed function without either is
/// counted under its own name. The names' list lets the failed functions be sought in the
/// name and result index rather than read from the whole table.
const char* const FAILED_FUNCTION_STEPS =
    "SELECT COALESCE(s.function || '.' || s.step || ' ' || s.prompt, f.ord || ' ' || f.name), '', COUNT(*), 0, "
    "COUNT(*) FROM functions f LEFT JOIN steps s ON s.id = COALESCE("
    "(SELECT MAX(x.id) FROM steps x WHERE x.run = f.run AND x.function = f.ord AND x.result IN (1, 2)), "
    "(SELECT MIN(x.id) FROM steps x WHERE x.run = f.run AND x.function = f.ord AND x.skips > 0)) "
    "WHERE f.name IN (SELECT DISTINCT name FROM functions) AND f.result IN (1, 2) GROUP BY 1";

/// A map's values in its key order.
template <typename Map>
std::vector<typename Map::mapped_type> ValuesOf(Map& map)
{
    std::vector<typename Map::mapped_type> values;
    values.reserve(map.size());
    for (auto& entry : map)
        values.push_back(std::move(entry.second));
    return values;
}

/// The count rows of many files summed by name and day.
std::vector<tJournalCount> SumByName(const std::vector<tJournalCount>& counts)
{
    std::map<std::pair<std::string, std::string>, tJournalCount> sums;
    for (const tJournalCount& c : counts) {
        tJournalCount& sum = sums[{c.Name, c.Day}];
        sum.Name = c.Name;
        sum.Day = c.Day;
        sum.Runs += c.Runs;
        sum.Passed += c.Passed;
        sum.Failures += c.Failures;
    }
    return ValuesOf(sums);
}

/// A chosen run as the summary counts it.
struct tSummaryRun {
    std::string Day;
    int Result = 0;  ///< -1 while the run has none
    std::string Serial;
    bool Complete = false;
    std::optional<std::string> Program;  ///< none in a journal that records no revision
    bool FirstRun = false;               ///< its part's first judged run
    bool FirstPass = false;              ///< and passed with no failed step repeated
};

}  // namespace

/// One file read: the journal itself, or an archive file read beside it.
class tJournalReader::tFile {
public:
    /// Opens path read-only; throws tJournalError when it is not a journal this tool reads.
    explicit tFile(const std::string& path);
    /// Opens an archive file read-only over the journal at journalPath.
    tFile(const std::string& path, const std::string& journalPath);
    ~tFile() { sqlite3_close(FDb); }
    tFile(const tFile&) = delete;
    tFile& operator=(const tFile&) = delete;

    std::vector<tJournalRunRow> Runs(int last, const std::string& serial);
    std::optional<tJournalRunDetail> Run(int64_t id);
    std::vector<tJournalCount> YieldByTest();
    std::vector<tJournalCount> YieldByDay();
    tJournalShift Shift(const std::string& since);
    std::vector<tJournalTime> RunTimeByDay();
    std::vector<tJournalTime> TimeByFunction();
    /// whole: this file is the whole journal, so groups without a failure are left out here.
    std::vector<tJournalCount> FailuresByFunction(bool whole);
    std::vector<tJournalCount> FailuresByStep(bool whole);
    /// count 0: every pin.
    std::vector<tJournalCount> MostFailingPins(int count);
    /// Narrows "runs" and the rows under them to the filter's runs.
    void Choose(const tJournalFilter& filter);
    /// Every chosen run, for the summary.
    template <typename F>
    void ForEachChosenRun(F&& visit);
    /// The runs table has the column (a later journal's).
    bool HasRunColumn(const std::string& name) const;

    sqlite3* Connection() const { return FDb; }

private:
    void Open(const std::string& path);
    /// The "first" table of the yield queries for this file's version.
    const char* FirstPassRuns() const;

    sqlite3* FDb = nullptr;
    int FVersion = 0;  ///< the file's schema version
};

tJournalReader::tFile::tFile(const std::string& path)
{
    Open(path);
    try {
        JournalExecute(FDb, WHOLE_RUNS_VIEW);
    } catch (...) {
        sqlite3_close(FDb);
        throw;
    }
}

void tJournalReader::tFile::Open(const std::string& path)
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

tJournalReader::tFile::tFile(const std::string& path, const std::string& journalPath)
{
    Open(path);
    try {
        tJournalStatement attach(FDb, "ATTACH DATABASE ?1 AS live");
        attach.Bind(1, journalPath).Run();
        JournalExecute(FDb, ARCHIVE_VIEWS);
    } catch (...) {
        sqlite3_close(FDb);
        throw;
    }
}

std::vector<tJournalRunRow> tJournalReader::tFile::Runs(int last, const std::string& serial)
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
        rows.push_back(RunOfRecord(q));
    return rows;
}

std::optional<tJournalRunDetail> tJournalReader::tFile::Run(int64_t id)
{
    tJournalRunDetail d;
    tJournalStatement run(FDb, "SELECT " + RunColumns(FVersion) + " FROM runs WHERE id = ?1");
    run.Bind(1, id);
    if (!run.Step())
        return std::nullopt;
    d.Row = RunOfRecord(run);
    tJournalStatement functions(FDb, "SELECT ord, name, result, response FROM functions WHERE run = ?1 ORDER BY rowid");
    functions.Bind(1, id);
    while (functions.Step())
        d.Functions.push_back(FunctionOfRecord(functions));
    tJournalStatement steps(FDb, "SELECT id, function, step, type, prompt, result, duration_ms, repeats, skips, keys "
                                 "FROM steps WHERE run = ?1 ORDER BY id");
    tJournalStatement measurements(FDb, "SELECT channel, cavity, circuit, volts, lower, upper, value, target "
                                        "FROM measurements WHERE step = ?1 ORDER BY rowid");
    steps.Bind(1, id);
    while (steps.Step()) {
        tJournalStep s = StepOfRecord(steps);
        measurements.Reset().Bind(1, steps.Int("id"));
        while (measurements.Step())
            s.Measurements.push_back(MeasurementOfRecord(measurements));
        d.Steps.push_back(std::move(s));
        d.StepIds.push_back(steps.Int("id"));
    }
    // From version 4 a finding is one row, its second pin the partner; before, each pin was a
    // row of its own. char(31) cannot be part of a pin.
    tJournalStatement diagnoses(
        FDb, FVersion >= 4 ? "SELECT function, step, kind, text, pin || CASE WHEN partner <> '' THEN char(31) || "
                             "partner ELSE '' END AS pins FROM diagnoses WHERE run = ?1 ORDER BY rowid"
                           : "SELECT function, step, kind, text, group_concat(pin, char(31)) AS pins FROM diagnoses "
                             "WHERE run = ?1 GROUP BY function, step, kind, text ORDER BY MIN(rowid)");
    diagnoses.Bind(1, id);
    while (diagnoses.Step())
        d.Diagnoses.push_back(DiagnosisOfRecord(diagnoses));
    return d;
}

const char* tJournalReader::tFile::FirstPassRuns() const
{
    return FVersion >= 5 ? FIRST_RUNS_STORED : FVersion >= 3 ? FIRST_RUNS_BY_SERIAL : FIRST_RUNS_ALL;
}

std::vector<tJournalCount> tJournalReader::tFile::YieldByTest()
{
    return Counts(FDb, std::string(FirstPassRuns()) +
                           "SELECT test, '', COUNT(*), SUM(first_pass), SUM(NOT first_pass) FROM first GROUP BY test "
                           "ORDER BY test");
}

std::vector<tJournalCount> tJournalReader::tFile::YieldByDay()
{
    return Counts(FDb, std::string(FirstPassRuns()) +
                           "SELECT test, substr(start, 1, 10) AS day, COUNT(*), SUM(first_pass), SUM(NOT first_pass) "
                           "FROM first GROUP BY test, day ORDER BY day, test");
}

tJournalShift tJournalReader::tFile::Shift(const std::string& since)
{
    // Each run's outcome as the writer decided it when it ended (judged or cut short), and the
    // part's first runs and first passes as the yield reads them.
    tJournalShift shift;
    tJournalStatement all(FDb,
                          "SELECT COALESCE(SUM(" JUDGED_RUN("r") "), 0), COALESCE(SUM(result = 4), 0), "
                                                                 "COALESCE(SUM(NOT (" JUDGED_RUN(
                                                                     "r") ")), 0) FROM runs r WHERE complete = 1 AND "
                                                                          "start >= ?1");
    all.Bind(1, since);
    if (all.Step()) {
        shift.Tested = static_cast<int>(all.Int(0));
        shift.Passed = static_cast<int>(all.Int(1));
        shift.CutShort = static_cast<int>(all.Int(2));
    }
    tJournalStatement first(FDb, std::string(FirstPassRuns()) +
                                     "SELECT COUNT(*), COALESCE(SUM(first_pass), 0) FROM first WHERE start >= ?1");
    first.Bind(1, since);
    if (first.Step()) {
        shift.FirstRuns = static_cast<int>(first.Int(0));
        shift.FirstPassed = static_cast<int>(first.Int(1));
    }
    return shift;
}

std::vector<tJournalCount> tJournalReader::tFile::FailuresByFunction(bool whole)
{
    // A function failed its part with result 1 or 2; one cut short by the station (an abort,
    // a software fault) is no failure of the part.
    return Counts(FDb, "SELECT f.name, '', COUNT(*), SUM(f.result = 4), SUM(f.result IN (1, 2)) FROM functions f "
                       "GROUP BY f.name" +
                           std::string(whole ? " HAVING SUM(f.result IN (1, 2)) > 0 ORDER BY 5 DESC, 1" : ""));
}

namespace {
std::vector<tJournalTime> Times(sqlite3* db, const std::string& sql)
{
    tJournalStatement q(db, sql);
    std::vector<tJournalTime> times;
    while (q.Step())
        times.push_back({q.Text(0), static_cast<int>(q.Int(1)), q.Real(2)});
    return times;
}
}  // namespace

std::vector<tJournalTime> tJournalReader::tFile::RunTimeByDay()
{
    return Times(FDb, "SELECT substr(start, 1, 10), COUNT(*), "
                      "COALESCE(SUM((julianday(end) - julianday(start)) * 86400000.0), 0) FROM runs "
                      "WHERE complete = 1 AND end IS NOT NULL GROUP BY 1 ORDER BY 1");
}

std::vector<tJournalTime> tJournalReader::tFile::TimeByFunction()
{
    // Run by run: one join of all steps with their functions, grouped by name, sorts every step
    // of the journal and takes minutes on a year of runs; a run's few steps and functions are
    // matched here instead. A step counts under each function row of its run and place.
    tJournalStatement runs(FDb, "SELECT id FROM runs WHERE complete = 1");
    tJournalStatement functions(FDb, "SELECT ord, name FROM functions WHERE run = ?1");
    tJournalStatement steps(FDb, "SELECT function, duration_ms FROM steps WHERE run = ?1");
    std::map<std::string, tJournalTime> byName;
    std::vector<std::pair<int64_t, tJournalTime*>> ofRun;
    std::vector<tJournalTime*> timed;
    while (runs.Step()) {
        const int64_t run = runs.Int(0);
        ofRun.clear();
        functions.Reset().Bind(1, run);
        while (functions.Step()) {
            const std::string name = functions.Text(1);
            tJournalTime& t = byName[name];
            t.Name = name;
            ofRun.emplace_back(functions.Int(0), &t);
        }
        if (ofRun.empty())
            continue;
        timed.clear();
        steps.Reset().Bind(1, run);
        while (steps.Step()) {
            const int64_t function = steps.Int(0);
            for (const auto& [ord, t] : ofRun)
                if (ord == function) {
                    t->TotalMs += static_cast<double>(steps.Int(1));
                    timed.push_back(t);
                }
        }
        std::sort(timed.begin(), timed.end());
        timed.erase(std::unique(timed.begin(), timed.end()), timed.end());
        for (tJournalTime* t : timed)
            ++t->Runs;
    }
    std::vector<tJournalTime> times;
    for (const auto& [name, t] : byName)
        if (t.Runs > 0)
            times.push_back(t);
    return times;
}

std::vector<tJournalCount> tJournalReader::tFile::FailuresByStep(bool whole)
{
    // Only steps that failed a function are counted: every group has a failure.
    return Counts(FDb, std::string(FAILED_FUNCTION_STEPS) + (whole ? " ORDER BY 5 DESC, 1" : ""));
}

std::vector<tJournalCount> tJournalReader::tFile::MostFailingPins(int count)
{
    return Counts(FDb,
                  std::string("SELECT pin, '', COUNT(DISTINCT run), 0, COUNT(*) FROM ") +
                      (FVersion >= 4 ? "(SELECT pin, run FROM diagnoses WHERE pin <> '' UNION ALL "
                                       "SELECT partner, run FROM diagnoses WHERE partner <> '')"
                                     : "diagnoses WHERE pin <> ''") +
                      " GROUP BY pin ORDER BY 5 DESC, 1 LIMIT ?1",
                  count > 0 ? count : -1);
}

bool tJournalReader::tFile::HasRunColumn(const std::string& name) const
{
    tJournalStatement q(FDb, "SELECT 1 FROM pragma_table_info('runs', 'main') WHERE name = ?1");
    q.Bind(1, name);
    return q.Step();
}

void tJournalReader::tFile::Choose(const tJournalFilter& filter)
{
    // A run's station and program revision are read where the journal records them; without
    // the column a filter on it chooses no run.
    std::string where = "1";
    std::vector<std::string> values;
    const auto add = [&](const std::string& value, const std::string& test) {
        if (value.empty())
            return;
        values.push_back(value);
        where += " AND " + test + " ?" + std::to_string(values.size());
    };
    add(filter.From, "substr(start, 1, 10) >=");
    add(filter.To, "substr(start, 1, 10) <=");
    add(filter.Test, "test =");
    add(filter.Station, HasRunColumn("station") ? "station =" : "0 AND '' =");
    add(filter.Revision, HasRunColumn("program") ? "program =" : "0 AND '' =");
    JournalExecute(FDb, "DROP TABLE IF EXISTS temp.chosen; CREATE TEMP TABLE chosen (id INTEGER PRIMARY KEY)");
    tJournalStatement insert(FDb, "INSERT INTO chosen SELECT id FROM whole_runs WHERE " + where);
    for (size_t k = 0; k < values.size(); ++k)
        insert.Bind(static_cast<int>(k + 1), values[k]);
    insert.Run();
    JournalExecute(FDb, CHOSEN_VIEWS);
    if (FVersion >= 2)
        JournalExecute(FDb, CHOSEN_SUFFIXES);
}

template <typename F>
void tJournalReader::tFile::ForEachChosenRun(F&& visit)
{
    tJournalStatement q(FDb, std::string(FirstPassRuns()) + "SELECT substr(r.start, 1, 10), r.result, " +
                                 (FVersion >= 3 ? "r.serial" : "''") + ", r.complete, " +
                                 (HasRunColumn("program") ? "r.program" : "NULL") +
                                 ", f.id IS NOT NULL, COALESCE(f.first_pass, 0) FROM runs r LEFT JOIN first f "
                                 "ON f.id = r.id");
    while (q.Step())
        visit(tSummaryRun{q.Text(0), q.IsNull(1) ? -1 : static_cast<int>(q.Int(1)), q.Text(2), q.Int(3) != 0,
                          q.IsNull(4) ? std::optional<std::string>() : q.Text(4), q.Int(5) != 0, q.Int(6) != 0});
}

tJournalReader::tJournalReader(const std::string& path)
{
    FFiles.push_back(std::make_unique<tFile>(path));
    for (const std::string& archive : ArchiveFilesOf(path))
        FFiles.push_back(std::make_unique<tFile>(archive, path));
}

tJournalReader::~tJournalReader() = default;

sqlite3* tJournalReader::Connection() const
{
    return FFiles.front()->Connection();
}

std::vector<tJournalRunRow> tJournalReader::Runs(int last, const std::string& serial)
{
    if (FFiles.size() == 1)
        return FFiles.front()->Runs(last, serial);
    // Every file's newest, then the newest of them all: ids are the journal's throughout.
    std::vector<tJournalRunRow> rows;
    for (const auto& file : FFiles) {
        std::vector<tJournalRunRow> more = file->Runs(last, serial);
        rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    std::sort(rows.begin(), rows.end(), [](const tJournalRunRow& a, const tJournalRunRow& b) { return a.Id > b.Id; });
    if (last > 0 && rows.size() > static_cast<size_t>(last))
        rows.resize(static_cast<size_t>(last));
    return rows;
}

tJournalRunDetail tJournalReader::Run(int64_t id)
{
    for (const auto& file : FFiles)
        if (std::optional<tJournalRunDetail> run = file->Run(id))
            return std::move(*run);
    throw tJournalError("journal: no run " + std::to_string(id));
}

std::vector<tJournalCount> tJournalReader::Yield(bool byDay)
{
    // Each run's first-run and first-pass flags are the file's own, so the files' counts add up.
    std::map<std::pair<std::string, std::string>, tJournalCount> counts;
    for (const auto& file : FFiles)
        for (const tJournalCount& c : byDay ? file->YieldByDay() : file->YieldByTest()) {
            tJournalCount& sum = counts[byDay ? std::make_pair(c.Day, c.Name) : std::make_pair(c.Name, std::string())];
            sum.Name = c.Name;
            sum.Day = c.Day;
            sum.Runs += c.Runs;
            sum.Passed += c.Passed;
            sum.Failures += c.Failures;
        }
    return ValuesOf(counts);
}

std::vector<tJournalCount> tJournalReader::YieldByTest()
{
    return FFiles.size() == 1 ? FFiles.front()->YieldByTest() : Yield(false);
}

std::vector<tJournalCount> tJournalReader::YieldByDay()
{
    return FFiles.size() == 1 ? FFiles.front()->YieldByDay() : Yield(true);
}

tJournalShift tJournalReader::Shift(const std::string& since)
{
    // A shift's runs are recent, so they are in the journal itself: archives hold older months.
    return FFiles.front()->Shift(since);
}

std::vector<tJournalTime> tJournalReader::SummedTimes(std::vector<tJournalTime> (tFile::*times)())
{
    std::map<std::string, tJournalTime> sums;
    for (const auto& file : FFiles)
        for (const tJournalTime& t : ((*file).*times)()) {
            tJournalTime& sum = sums[t.Name];
            sum.Name = t.Name;
            sum.Runs += t.Runs;
            sum.TotalMs += t.TotalMs;
        }
    return ValuesOf(sums);
}

std::vector<tJournalTime> tJournalReader::RunTimeByDay()
{
    return SummedTimes(&tFile::RunTimeByDay);
}

std::vector<tJournalTime> tJournalReader::TimeByFunction()
{
    // Where a run's time goes: the functions with the most time per run first.
    std::vector<tJournalTime> rows = SummedTimes(&tFile::TimeByFunction);
    std::stable_sort(rows.begin(), rows.end(), [](const tJournalTime& a, const tJournalTime& b) {
        return a.TotalMs / std::max(a.Runs, 1) > b.TotalMs / std::max(b.Runs, 1);
    });
    return rows;
}

std::vector<tJournalCount> tJournalReader::Summed(std::vector<tJournalCount> (tFile::*counts)(bool), size_t limit)
{
    // Each file's groups, failures or not, summed; then those with a failure, most first.
    std::vector<tJournalCount> all;
    for (const auto& file : FFiles) {
        std::vector<tJournalCount> more = ((*file).*counts)(false);
        all.insert(all.end(), more.begin(), more.end());
    }
    std::vector<tJournalCount> rows = SumByName(all);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const tJournalCount& c) { return c.Failures <= 0; }),
               rows.end());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const tJournalCount& a, const tJournalCount& b) { return a.Failures > b.Failures; });
    if (limit > 0 && rows.size() > limit)
        rows.resize(limit);
    return rows;
}

std::vector<tJournalCount> tJournalReader::FailuresByFunction()
{
    return FFiles.size() == 1 ? FFiles.front()->FailuresByFunction(true) : Summed(&tFile::FailuresByFunction, 0);
}

std::vector<tJournalCount> tJournalReader::FailuresByStep()
{
    return FFiles.size() == 1 ? FFiles.front()->FailuresByStep(true) : Summed(&tFile::FailuresByStep, 0);
}

std::vector<tJournalCount> tJournalReader::MostFailingPins(int count)
{
    if (FFiles.size() == 1)
        return FFiles.front()->MostFailingPins(count);
    std::vector<tJournalCount> all;
    for (const auto& file : FFiles) {
        std::vector<tJournalCount> more = file->MostFailingPins(0);
        all.insert(all.end(), more.begin(), more.end());
    }
    std::vector<tJournalCount> rows = SumByName(all);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const tJournalCount& a, const tJournalCount& b) { return a.Failures > b.Failures; });
    if (count > 0 && rows.size() > static_cast<size_t>(count))
        rows.resize(static_cast<size_t>(count));
    return rows;
}

void tJournalReader::SetFilter(const tJournalFilter& filter)
{
    for (const auto& file : FFiles)
        file->Choose(filter);
}

tJournalSummary tJournalReader::Summary()
{
    tJournalSummary sum;
    std::set<std::string> serials;
    std::set<std::string> revisions;
    for (const auto& file : FFiles)
        file->ForEachChosenRun([&](const tSummaryRun& r) {
            ++sum.Runs;
            // A serial is one part however often it ran; without one, each first run is a part.
            if (!r.Serial.empty())
                serials.insert(r.Serial);
            else if (r.FirstRun)
                ++sum.Parts;
            switch (OutcomeOfResult(r.Complete, r.Result)) {
            case tRunOutcome::PASSED:
                ++sum.Passed;
                break;
            case tRunOutcome::FAILED:
                ++sum.Failed;
                break;
            case tRunOutcome::ABORTED:
                ++sum.Aborted;
                break;
            case tRunOutcome::INCOMPLETE:
                ++sum.Incomplete;
                break;
            }
            sum.FirstRuns += r.FirstRun ? 1 : 0;
            sum.FirstPassed += r.FirstPass ? 1 : 0;
            if (sum.FirstDay.empty() || r.Day < sum.FirstDay)
                sum.FirstDay = r.Day;
            if (r.Day > sum.LastDay)
                sum.LastDay = r.Day;
            if (r.Program && !r.Program->empty())  // runs written before revisions were recorded have none
                revisions.insert(*r.Program);
        });
    sum.Parts += static_cast<int>(serials.size());
    sum.RevisionsKnown = FFiles.front()->HasRunColumn("program") && (!revisions.empty() || sum.Runs == 0);
    sum.Revisions.assign(revisions.begin(), revisions.end());
    return sum;
}
