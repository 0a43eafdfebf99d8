// The run journal's SQLite writer.
#include "journal/SqliteRunJournal.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "journal/JournalSql.h"
#include "journal/RunOutcome.h"
#include "journal/RunRecord.h"

namespace {

// The tables come from the record's definition (journal/RunRecord.h); these are the indexes.
const char* const JOURNAL_INDEXES_1 = R"SQL(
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
CREATE INDEX IF NOT EXISTS runs_by_serial ON runs(serial, complete);
CREATE INDEX IF NOT EXISTS runs_for_serial_yield ON runs(complete, test, start, result, scan, serial);
)SQL";

// Version 4's pairs: before it a finding that named two pins was two rows, one per pin. Each
// such pair becomes one row with the second pin as its partner, in the order they were written.
const char* const DIAGNOSIS_PAIRS_4 = R"SQL(
CREATE TEMP TABLE numbered AS SELECT rowid AS rid, run, function, step, kind, text, pin,
  row_number() OVER (PARTITION BY run, function, step, kind, text ORDER BY rowid) AS n
  FROM diagnoses WHERE kind IN ('SHORT', 'SWAPPED');
CREATE INDEX temp.numbered_of_finding ON numbered (run, function, step, kind, text, n);
UPDATE diagnoses SET partner = COALESCE((SELECT b.pin FROM numbered a JOIN numbered b ON b.run = a.run
  AND b.function = a.function AND b.step = a.step AND b.kind = a.kind AND b.text = a.text AND b.n = a.n + 1
  WHERE a.rid = diagnoses.rowid), '')
  WHERE rowid IN (SELECT rid FROM numbered WHERE n % 2 = 1);
DELETE FROM diagnoses WHERE rowid IN (SELECT rid FROM numbered WHERE n % 2 = 0);
DROP TABLE temp.numbered;
CREATE INDEX IF NOT EXISTS diagnoses_by_partner ON diagnoses(partner, run);
)SQL";

/// A judged run before runs.id of the same serial: runs.id is a retest of that part. Without a
/// serial, the station tells a retest by the part staying on the fixture, not by a scan text
/// that a whole batch of parts shares.
const char* const EARLIER_RUN_OF_SERIAL =
    "(runs.serial <> '' AND EXISTS (SELECT 1 FROM runs s WHERE s.id < runs.id AND s.complete = 1 AND "
    "s.result IN (1, 2, 4) AND s.serial = runs.serial))";

/// A step of runs.id that failed and was repeated: the part was mended on the fixture.
const char* const REPEATED_STEP = "EXISTS (SELECT 1 FROM steps p WHERE p.run = runs.id AND p.repeats > 0)";

/// A local time text "YYYY-MM-DD HH:MM:SS.mmm" as an instant with this machine's offset at
/// that time; any other text stays as it is.
std::string InstantOf(const std::string& column)
{
    const std::string minutes =
        "CAST(round((julianday(" + column + ") - julianday(" + column + ", 'utc')) * 1440) AS INTEGER)";
    return "CASE WHEN " + column + " IS NULL OR julianday(" + column + ") IS NULL OR " + column + " GLOB '*T*' THEN " +
           column + " ELSE replace(" + column + ", ' ', 'T') || CASE WHEN " + minutes +
           " < 0 THEN '-' ELSE '+' END || printf('%02d:%02d', abs(" + minutes + ") / 60, abs(" + minutes +
           ") % 60) END";
}

/// Version 4: older runs' times as instants (read as this station's local time), their outcome
/// and whether each was its part's first run, as the writer decides them from now on.
std::string RecordUpgrade4()
{
    return "UPDATE runs SET start = " + InstantOf("start") + ", \"end\" = " + InstantOf("\"end\"") +
           ";\nUPDATE runs SET outcome = CASE WHEN complete = 0 THEN 'incomplete' WHEN result = 4 THEN 'passed' "
           "WHEN result IN (1, 2) THEN 'failed' ELSE 'aborted' END;\n"
           "UPDATE runs SET first_run = complete = 1 AND result IN (1, 2, 4) AND NOT " +
           std::string(EARLIER_RUN_OF_SERIAL) + ";\n" + DIAGNOSIS_PAIRS_4;
}

/// Version 5: older runs' first passes. Their first-run flags are made again by serial alone:
/// the part's presence was not recorded, and a shared scan text is no part. The yields read
/// the first runs by their own index.
std::string RecordUpgrade5()
{
    return "UPDATE runs SET first_run = complete = 1 AND result IN (1, 2, 4) AND NOT " +
           std::string(EARLIER_RUN_OF_SERIAL) + ";\nUPDATE runs SET first_pass = first_run AND result = 4 AND NOT " +
           REPEATED_STEP + ";\nCREATE INDEX IF NOT EXISTS runs_of_first ON runs(first_run, test, start, first_pass);\n";
}

/// What a schema version brings beside its columns: indexes, and older rows made as it writes them.
std::string UpgradeBeyondColumns(int version)
{
    switch (version) {
    case 1:
        return JOURNAL_INDEXES_1;
    case 2:
        return JOURNAL_INDEXES_2;
    case 3:
        return JOURNAL_SERIAL_3;
    case 4:
        return RecordUpgrade4();
    case 5:
        return RecordUpgrade5();
    default:
        return "";
    }
}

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
        // Each version's columns come from the record's table; then what else it brings.
        for (int step = version + 1; step <= JOURNAL_SCHEMA_VERSION; ++step)
            JournalExecute(db,
                           (step == 1 ? JournalCreateSql() : JournalAddColumnsSql(step)) + UpgradeBeyondColumns(step));
        JournalExecute(db, "PRAGMA user_version = " + std::to_string(JOURNAL_SCHEMA_VERSION));
        JournalExecute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {
constexpr double UNIX_EPOCH_DAYS = 25569.0;  // 1970-01-01 in station days
constexpr double MILLISECONDS_PER_DAY = 86400000.0;
constexpr double MINUTES_PER_DAY = 1440.0;

/// Whole milliseconds since the Unix epoch of a time in days.
long long EpochMs(double days)
{
    return std::llround((days - UNIX_EPOCH_DAYS) * MILLISECONDS_PER_DAY);
}
}  // namespace

int UtcOffsetMinutesAt(double days)
{
    const long long ms = EpochMs(days);
    const time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

double LocalDays(double days)
{
    return days + UtcOffsetMinutesAt(days) / MINUTES_PER_DAY;
}

std::string JournalLocalText(double localDays)
{
    const long long whole = EpochMs(localDays);
    const time_t seconds = static_cast<time_t>(whole >= 0 ? whole / 1000 : (whole - 999) / 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(((whole % 1000) + 1000) % 1000));
    return text;
}

std::string JournalTime(double days)
{
    const int offset = UtcOffsetMinutesAt(days);
    const int size = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', size / 60 % 100, size % 60);
    return JournalLocalText(days + offset / MINUTES_PER_DAY) + zone;
}

/// The writer's statements, prepared once.
class tSqliteRunJournal::tStatements {
public:
    explicit tStatements(sqlite3* db)
            : InsertRun(db, JournalInsertSql("runs", {"start", "host", "test", "part", "department", "scan", "serial",
                                                      "station", "program", "operator", "software", "outcome"})),
              InsertScanSuffixes(db, "WITH RECURSIVE k(i) AS (SELECT 1 WHERE ?1 <> '' UNION ALL SELECT i + 1 FROM k "
                                     "WHERE i < length(?1)) INSERT INTO scan_suffixes (suffix, run) "
                                     "SELECT substr(?1, i), ?2 FROM k"),
              EndRun(db, "UPDATE runs SET end = :end, result = :result, verdict = :verdict, complete = 1, outcome = "
                         ":outcome, first_run = :outcome IN ('passed', 'failed') AND NOT :stayed_on AND NOT " +
                             std::string(EARLIER_RUN_OF_SERIAL) + " WHERE id = :id"),
              MarkFirstPass(db, "UPDATE runs SET first_pass = first_run AND outcome = 'passed' AND NOT " +
                                    std::string(REPEATED_STEP) + " WHERE id = :id"),
              InsertFunction(db, JournalInsertSql("functions", {"run", "ord", "name", "result", "response"})),
              InsertStep(db, JournalInsertSql("steps", {"run", "function", "step", "type", "prompt", "result",
                                                        "duration_ms", "repeats", "skips", "keys"})),
              InsertMeasurement(db, JournalInsertSql("measurements", {"step", "channel", "cavity", "circuit", "volts",
                                                                      "lower", "upper", "value", "target"})),
              InsertDiagnosis(
                  db, JournalInsertSql("diagnoses", {"run", "function", "step", "kind", "pin", "partner", "text"})),
              FindDiagnosis(db, "SELECT 1 FROM diagnoses WHERE run = :run AND kind = :kind AND CASE WHEN :pin = '' "
                                "THEN pin = '' AND text = :text ELSE (pin = :pin AND partner = :partner) OR "
                                "(pin = :partner AND partner = :pin) END"),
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
    tJournalStatement MarkFirstPass;
    tJournalStatement InsertFunction;
    tJournalStatement InsertStep;
    tJournalStatement InsertMeasurement;
    tJournalStatement InsertDiagnosis;
    tJournalStatement FindDiagnosis;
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
    tJournalStatement& i = q.InsertRun.Reset();
    i.Set("start", run.Start).Set("host", run.Host).Set("test", run.Test).Set("part", run.Part);
    i.Set("department", run.Department).Set("scan", run.Scan).Set("serial", run.Serial);
    i.Set("station", run.Station).Set("program", run.Program).Set("operator", run.Operator);
    i.Set("software", run.Software).Set("outcome", std::string(OutcomeName(tRunOutcome::INCOMPLETE))).Run();
    const int64_t id = sqlite3_last_insert_rowid(FDb);
    q.InsertScanSuffixes.Reset().Bind(1, run.Scan).Bind(2, id).Run();
    return id;
}

void tSqliteRunJournal::InsertStep(tStatements& q, int64_t runId, const tJournalStep& step)
{
    tJournalStatement& i = q.InsertStep.Reset();
    i.Set("run", runId).Set("function", int64_t{step.Function}).Set("step", int64_t{step.Step});
    i.Set("type", int64_t{step.Type}).Set("prompt", step.Prompt).Set("result", int64_t{step.Result});
    i.Set("duration_ms", step.DurationMs).Set("repeats", int64_t{step.Repeats}).Set("skips", int64_t{step.Skips});
    i.Set("keys", int64_t{step.Keys}).Run();
    const int64_t stepId = sqlite3_last_insert_rowid(FDb);
    for (const tJournalMeasurement& m : step.Measurements) {
        tJournalStatement& s = q.InsertMeasurement.Reset();
        s.Set("step", stepId).Set("channel", int64_t{m.Channel}).Set("cavity", m.Cavity).Set("circuit", m.Circuit);
        // Reset keeps no bindings: the columns a kind leaves out stay NULL.
        if (m.Resistance)
            s.Set("value", m.Volts).Set("target", m.Target);
        else
            s.Set("volts", m.Volts).Set("lower", m.Lower).Set("upper", m.Upper);
        s.Run();
    }
}

void tSqliteRunJournal::InsertFunction(tStatements& q, int64_t runId, const tJournalFunction& function)
{
    tJournalStatement& i = q.InsertFunction.Reset();
    i.Set("run", runId).Set("ord", int64_t{function.Order}).Set("name", function.Name);
    i.Set("result", int64_t{function.Result}).Set("response", function.Response).Run();
}

void tSqliteRunJournal::InsertDiagnosis(tStatements& q, int64_t runId, const tJournalDiagnosis& diagnosis)
{
    // One row per finding, once per run: a finding seen again (a step repeated, a pair found
    // from its other side) adds nothing.
    const std::string pin = diagnosis.Pins.empty() ? "" : diagnosis.Pins[0];
    const std::string partner = diagnosis.Pins.size() < 2 ? "" : diagnosis.Pins[1];
    q.FindDiagnosis.Reset().Set("run", runId).Set("kind", diagnosis.Kind).Set("pin", pin).Set("partner", partner);
    if (q.FindDiagnosis.Set("text", diagnosis.Text).Step())
        return;
    tJournalStatement& i = q.InsertDiagnosis.Reset();
    i.Set("run", runId).Set("function", int64_t{diagnosis.Function}).Set("step", int64_t{diagnosis.Step});
    i.Set("kind", diagnosis.Kind).Set("pin", pin).Set("partner", partner).Set("text", diagnosis.Text).Run();
}

void tSqliteRunJournal::CompleteRun(tStatements& q, int64_t runId, const tRunEnd& run)
{
    // The outcome and whether the run was its part's first, and a first pass, decided once here
    // and read by every figure after.
    const std::string outcome = OutcomeName(OutcomeOfResult(true, run.Result));
    q.EndRun.Reset().Set("id", runId).Set("end", run.End).Set("result", int64_t{run.Result});
    q.EndRun.Set("verdict", run.Verdict).Set("outcome", outcome).Set("stayed_on", int64_t{run.PartStayedOn}).Run();
    q.MarkFirstPass.Reset().Set("id", runId).Run();
}

void tSqliteRunJournal::BeginRun(const tJournalRun& run)
{
    FRunId = 0;
    int64_t id = 0;
    if (Guarded("run start", [&](tStatements& q) { id = InsertRun(q, run); })) {
        FRunId = id;
        FPartStayedOn = run.PartStayedOn;
    }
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
        Guarded("run end", [&](tStatements& q) { CompleteRun(q, FRunId, {result, verdict, end, FPartStayedOn}); });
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
            CompleteRun(q, id, {run.Result, run.Verdict, run.End, run.Run.PartStayedOn});
        written = id;
    });
    if (ok)
        FRunId = written;  // the latest run the file holds, whose verdict may still be corrected
}

std::unique_ptr<IRunJournal> OpenSqliteRunJournal(const std::string& path, tJournalFault fault)
{
    return std::make_unique<tSqliteRunJournal>(path, std::move(fault));
}
