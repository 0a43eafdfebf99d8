// The run journal's SQLite writer.
#include "journal/SqliteRunJournal.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "journal/JournalSql.h"

namespace {

const char* const JOURNAL_SCHEMA = R"SQL(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  start TEXT NOT NULL,
  end TEXT,
  host TEXT NOT NULL,
  test TEXT NOT NULL,
  part TEXT NOT NULL,
  department TEXT NOT NULL,
  scan TEXT NOT NULL,
  result INTEGER,
  verdict TEXT,
  complete INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE functions (
  run INTEGER NOT NULL REFERENCES runs(id),
  ord INTEGER NOT NULL,
  name TEXT NOT NULL,
  result INTEGER NOT NULL,
  response TEXT NOT NULL
);
CREATE TABLE steps (
  id INTEGER PRIMARY KEY,
  run INTEGER NOT NULL REFERENCES runs(id),
  function INTEGER NOT NULL,
  step INTEGER NOT NULL,
  type INTEGER NOT NULL,
  prompt TEXT NOT NULL,
  result INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  repeats INTEGER NOT NULL,
  skips INTEGER NOT NULL,
  keys INTEGER NOT NULL
);
CREATE TABLE measurements (
  step INTEGER NOT NULL REFERENCES steps(id),
  channel INTEGER NOT NULL,
  cavity TEXT NOT NULL,
  circuit TEXT NOT NULL,
  volts REAL,
  lower REAL,
  upper REAL,
  value REAL,
  target REAL
);
CREATE TABLE diagnoses (
  run INTEGER NOT NULL REFERENCES runs(id),
  function INTEGER NOT NULL,
  step INTEGER NOT NULL,
  kind TEXT NOT NULL,
  pin TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX steps_of_run ON steps(run);
CREATE INDEX measurements_of_step ON measurements(step);
CREATE INDEX diagnoses_of_run ON diagnoses(run);
)SQL";

// Version 2: an index for every lookup the tools make, so that a year's journal reads in
// seconds: a run's functions, a serial's first run, covering indexes that the yield, failure
// and pin counts walk in their group order, and every suffix of every scan text, so that the
// runs whose scan contains a serial are those with a suffix that begins with it: a range of
// one index.
const char* const JOURNAL_INDEXES_2 = R"SQL(
CREATE INDEX IF NOT EXISTS functions_of_run ON functions(run);
CREATE INDEX IF NOT EXISTS runs_by_scan ON runs(scan, complete);
CREATE INDEX IF NOT EXISTS runs_for_yield ON runs(complete, test, start, result, scan);
CREATE INDEX IF NOT EXISTS functions_by_name ON functions(name, result);
CREATE INDEX IF NOT EXISTS steps_by_place ON steps(function, step, prompt, result);
CREATE INDEX IF NOT EXISTS diagnoses_by_pin ON diagnoses(pin, run);
CREATE TABLE IF NOT EXISTS scan_suffixes (
  suffix TEXT NOT NULL,
  run INTEGER NOT NULL REFERENCES runs(id),
  PRIMARY KEY (suffix, run)
) WITHOUT ROWID;
WITH RECURSIVE k(id, scan, i) AS (
  SELECT id, scan, 1 FROM runs WHERE scan <> ''
  UNION ALL SELECT id, scan, i + 1 FROM k WHERE i < length(scan))
INSERT OR IGNORE INTO scan_suffixes (suffix, run) SELECT substr(scan, i), id FROM k;
)SQL";

// Version 3: the part's serial on each run, and the indexes that find a serial's runs and its
// first run, and that the yield walks with the serial beside the scan; runs by start, which a
// run written again after a failed write looks up.
const char* const JOURNAL_SERIAL_3 = R"SQL(
CREATE INDEX IF NOT EXISTS runs_by_start ON runs(start);
ALTER TABLE runs ADD COLUMN serial TEXT NOT NULL DEFAULT '';
CREATE INDEX IF NOT EXISTS runs_by_serial ON runs(serial, complete);
CREATE INDEX IF NOT EXISTS runs_for_serial_yield ON runs(complete, test, start, result, scan, serial);
)SQL";

constexpr int BUSY_TIMEOUT_MS = 200;  ///< a reader (stationtool) holds the file at most this long

int UserVersion(sqlite3* db)
{
    tJournalStatement version(db, "PRAGMA user_version");
    return version.Step() ? static_cast<int>(version.Int(0)) : 0;
}

}  // namespace

void PrepareJournalSchema(sqlite3* db)
{
    const int version = UserVersion(db);
    if (version > JOURNAL_SCHEMA_VERSION)
        throw tJournalError("journal: schema version " + std::to_string(version) + " is newer than this station's " +
                            std::to_string(JOURNAL_SCHEMA_VERSION));
    if (version == JOURNAL_SCHEMA_VERSION)
        return;
    // Version 0 is a new file: the whole schema at once. Each later version adds its part;
    // the steps of one upgrade commit together, so a failed upgrade leaves the older version.
    JournalExecute(db, "BEGIN IMMEDIATE");
    try {
        if (version < 1)
            JournalExecute(db, JOURNAL_SCHEMA);
        if (version < 2)
            JournalExecute(db, JOURNAL_INDEXES_2);
        if (version < 3)
            JournalExecute(db, JOURNAL_SERIAL_3);
        JournalExecute(db, "PRAGMA user_version = " + std::to_string(JOURNAL_SCHEMA_VERSION));
        JournalExecute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::string JournalTime(double days)
{
    constexpr double UNIX_EPOCH_DAYS = 25569.0;  // 1970-01-01 in station days
    const double ms = std::round((days - UNIX_EPOCH_DAYS) * 86400000.0);
    const auto whole = static_cast<long long>(ms);
    const time_t seconds = static_cast<time_t>(whole / 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);  // station days are already local time
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(((whole % 1000) + 1000) % 1000));
    return text;
}

/// The writer's statements, prepared once.
class tSqliteRunJournal::tStatements {
public:
    explicit tStatements(sqlite3* db)
            : InsertRun(
                  db,
                  "INSERT INTO runs (start, host, test, part, department, scan, serial) VALUES (?1, ?2, ?3, ?4, ?5, "
                  "?6, ?7)"),
              InsertScanSuffixes(db, "WITH RECURSIVE k(i) AS (SELECT 1 WHERE ?1 <> '' UNION ALL SELECT i + 1 FROM k "
                                     "WHERE i < length(?1)) INSERT INTO scan_suffixes (suffix, run) "
                                     "SELECT substr(?1, i), ?2 FROM k"),
              EndRun(db, "UPDATE runs SET end = ?2, result = ?3, verdict = ?4, complete = 1 WHERE id = ?1"),
              InsertFunction(db,
                             "INSERT INTO functions (run, ord, name, result, response) VALUES (?1, ?2, ?3, ?4, ?5)"),
              InsertStep(db,
                         "INSERT INTO steps (run, function, step, type, prompt, result, duration_ms, repeats, skips, "
                         "keys) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
              InsertMeasurement(db, "INSERT INTO measurements (step, channel, cavity, circuit, volts, lower, upper, "
                                    "value, target) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
              InsertDiagnosis(
                  db, "INSERT INTO diagnoses (run, function, step, kind, pin, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
              FindWritten(db, "SELECT id FROM runs WHERE start = ?1 AND host = ?2 AND test = ?3 AND part = ?4"),
              DeleteMeasurements(db, "DELETE FROM measurements WHERE step IN (SELECT id FROM steps WHERE run = ?1)"),
              DeleteSteps(db, "DELETE FROM steps WHERE run = ?1"),
              DeleteFunctions(db, "DELETE FROM functions WHERE run = ?1"),
              DeleteDiagnoses(db, "DELETE FROM diagnoses WHERE run = ?1"),
              DeleteScanSuffixes(db, "DELETE FROM scan_suffixes WHERE run = ?1"),
              DeleteRun(db, "DELETE FROM runs WHERE id = ?1"), Begin(db, "BEGIN IMMEDIATE"), Commit(db, "COMMIT")
    {}

    tJournalStatement InsertRun;
    tJournalStatement InsertScanSuffixes;
    tJournalStatement EndRun;
    tJournalStatement InsertFunction;
    tJournalStatement InsertStep;
    tJournalStatement InsertMeasurement;
    tJournalStatement InsertDiagnosis;
    // A run written whole replaces what of it reached the file before.
    tJournalStatement FindWritten;
    tJournalStatement DeleteMeasurements;
    tJournalStatement DeleteSteps;
    tJournalStatement DeleteFunctions;
    tJournalStatement DeleteDiagnoses;
    tJournalStatement DeleteScanSuffixes;
    tJournalStatement DeleteRun;
    tJournalStatement Begin;
    tJournalStatement Commit;
};

tSqliteRunJournal::tSqliteRunJournal(const std::string& path, tJournalFault fault) : FFault(std::move(fault))
{
    try {
        Open(path);
    } catch (const std::exception& e) {
        FSql.reset();
        Fail(e.what());
    }
}

tSqliteRunJournal::~tSqliteRunJournal()
{
    FSql.reset();
    sqlite3_close(FDb);
}

void tSqliteRunJournal::Open(const std::string& path)
{
    // Never through a link planted in the folder; SQLite makes a new file with mode 0644
    // whatever the umask allows more, and its -wal and -shm files with the same mode.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &FDb, flags, nullptr) != SQLITE_OK)
        throw tJournalError(JournalFailure(FDb, "open " + path));
    sqlite3_busy_timeout(FDb, BUSY_TIMEOUT_MS);
    // WAL: a step's transaction is on the disk when it commits, and a station killed mid-run
    // leaves every committed step; NORMAL sync keeps the commits cheap.
    JournalExecute(FDb, "PRAGMA journal_mode = WAL");
    JournalExecute(FDb, "PRAGMA synchronous = NORMAL");
    PrepareJournalSchema(FDb);
    FSql = std::make_unique<tStatements>(FDb);
}

void tSqliteRunJournal::Fail(const std::string& reason)
{
    if (FFault)
        FFault(reason);
}

template <typename F>
bool tSqliteRunJournal::Guarded(const char* what, F&& write)
{
    if (!Healthy())
        return false;
    try {
        // IMMEDIATE: the write lock is taken at the start (waiting the busy time-out for it),
        // so a transaction never fails half-way for want of it.
        FSql->Begin.Reset().Run();
        try {
            write(*FSql);
            FSql->Commit.Reset().Run();
        } catch (...) {
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const std::exception& e) {
        Fail(std::string(what) + ": " + e.what());
        return false;
    }
    return true;
}

int64_t tSqliteRunJournal::InsertRun(tStatements& q, const tJournalRun& run)
{
    q.InsertRun.Reset().Bind(1, run.Start).Bind(2, run.Host).Bind(3, run.Test).Bind(4, run.Part);
    q.InsertRun.Bind(5, run.Department).Bind(6, run.Scan).Bind(7, run.Serial).Run();
    const int64_t id = sqlite3_last_insert_rowid(FDb);
    q.InsertScanSuffixes.Reset().Bind(1, run.Scan).Bind(2, id).Run();
    return id;
}

void tSqliteRunJournal::InsertStep(tStatements& q, int64_t runId, const tJournalStep& step)
{
    q.InsertStep.Reset().Bind(1, runId).Bind(2, int64_t{step.Function});
    q.InsertStep.Bind(3, int64_t{step.Step}).Bind(4, int64_t{step.Type}).Bind(5, step.Prompt);
    q.InsertStep.Bind(6, int64_t{step.Result}).Bind(7, step.DurationMs).Bind(8, int64_t{step.Repeats});
    q.InsertStep.Bind(9, int64_t{step.Skips}).Bind(10, int64_t{step.Keys}).Run();
    const int64_t stepId = sqlite3_last_insert_rowid(FDb);
    for (const tJournalMeasurement& m : step.Measurements) {
        tJournalStatement& s = q.InsertMeasurement.Reset();
        s.Bind(1, stepId).Bind(2, int64_t{m.Channel}).Bind(3, m.Cavity).Bind(4, m.Circuit);
        if (m.Resistance)
            s.BindNull(5).BindNull(6).BindNull(7).Bind(8, m.Volts).Bind(9, m.Target);
        else
            s.Bind(5, m.Volts).Bind(6, m.Lower).Bind(7, m.Upper).BindNull(8).BindNull(9);
        s.Run();
    }
}

void tSqliteRunJournal::InsertFunction(tStatements& q, int64_t runId, const tJournalFunction& function)
{
    q.InsertFunction.Reset().Bind(1, runId).Bind(2, int64_t{function.Order});
    q.InsertFunction.Bind(3, function.Name).Bind(4, int64_t{function.Result}).Bind(5, function.Response).Run();
}

void tSqliteRunJournal::InsertDiagnosis(tStatements& q, int64_t runId, const tJournalDiagnosis& diagnosis)
{
    // One row per pin named, so that the pins can be counted.
    const std::vector<std::string> pins = diagnosis.Pins.empty() ? std::vector<std::string>{""} : diagnosis.Pins;
    for (const std::string& pin : pins) {
        q.InsertDiagnosis.Reset().Bind(1, runId).Bind(2, int64_t{diagnosis.Function});
        q.InsertDiagnosis.Bind(3, int64_t{diagnosis.Step}).Bind(4, diagnosis.Kind).Bind(5, pin);
        q.InsertDiagnosis.Bind(6, diagnosis.Text).Run();
    }
}

void tSqliteRunJournal::CompleteRun(tStatements& q, int64_t runId, int result, const std::string& verdict,
                                    const std::string& end)
{
    q.EndRun.Reset().Bind(1, runId).Bind(2, end).Bind(3, int64_t{result}).Bind(4, verdict).Run();
}

void tSqliteRunJournal::BeginRun(const tJournalRun& run)
{
    FRunId = 0;
    int64_t id = 0;
    if (Guarded("run start", [&](tStatements& q) { id = InsertRun(q, run); }))
        FRunId = id;
}

void tSqliteRunJournal::AddStep(const tJournalStep& step)
{
    if (FRunId != 0)
        Guarded("step", [&](tStatements& q) { InsertStep(q, FRunId, step); });
}

void tSqliteRunJournal::AddFunction(const tJournalFunction& function)
{
    if (FRunId != 0)
        Guarded("function", [&](tStatements& q) { InsertFunction(q, FRunId, function); });
}

void tSqliteRunJournal::AddDiagnosis(const tJournalDiagnosis& diagnosis)
{
    if (FRunId != 0)
        Guarded("diagnosis", [&](tStatements& q) { InsertDiagnosis(q, FRunId, diagnosis); });
}

void tSqliteRunJournal::EndRun(int result, const std::string& verdict, const std::string& end)
{
    // The run stays the current one until the next starts, so that its verdict can be corrected.
    if (FRunId != 0)
        Guarded("run end", [&](tStatements& q) { CompleteRun(q, FRunId, result, verdict, end); });
}

void tSqliteRunJournal::WriteRun(const tJournalRunRecord& run)
{
    if (!Healthy()) {
        Fail("run: the journal is not open");
        return;
    }
    int64_t written = 0;
    const bool ok = Guarded("run", [&](tStatements& q) {
        std::vector<int64_t> earlier;
        q.FindWritten.Reset().Bind(1, run.Run.Start).Bind(2, run.Run.Host).Bind(3, run.Run.Test);
        for (q.FindWritten.Bind(4, run.Run.Part); q.FindWritten.Step();)
            earlier.push_back(q.FindWritten.Int(0));
        for (const int64_t id : earlier)
            for (tJournalStatement* d : {&q.DeleteMeasurements, &q.DeleteSteps, &q.DeleteFunctions, &q.DeleteDiagnoses,
                                         &q.DeleteScanSuffixes, &q.DeleteRun})
                d->Reset().Bind(1, id).Run();
        const int64_t id = InsertRun(q, run.Run);
        for (const tJournalStep& s : run.Steps)
            InsertStep(q, id, s);
        for (const tJournalFunction& f : run.Functions)
            InsertFunction(q, id, f);
        for (const tJournalDiagnosis& d : run.Diagnoses)
            InsertDiagnosis(q, id, d);
        if (run.Ended)
            CompleteRun(q, id, run.Result, run.Verdict, run.End);
        written = id;
    });
    if (ok)
        FRunId = written;  // the latest run the file holds, whose verdict may still be corrected
}

std::unique_ptr<IRunJournal> OpenSqliteRunJournal(const std::string& path, tJournalFault fault)
{
    return std::make_unique<tSqliteRunJournal>(path, std::move(fault));
}
