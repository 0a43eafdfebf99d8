#include "line/LineSchema.h"

#include <sstream>

#include "generated/db/StationSql.h"
#include "journal/RunRecord.h"

namespace {
const char* const META_TABLES_SQL = R"SQL(
CREATE TABLE line_meta (
  schema_version  INTEGER NOT NULL,
  program_version INTEGER NOT NULL,
  changed_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
INSERT INTO line_meta (schema_version, program_version) VALUES (1, 0);
CREATE TABLE line_station (
  station         TEXT PRIMARY KEY,
  last_contact    TIMESTAMPTZ NOT NULL,
  program_version INTEGER NOT NULL
);
)SQL";

// Version 2: the line's journal. Each station forwards its complete runs here with the same
// rows as its own journal (journal/RunRecord.h defines both), keyed by the station's name and
// its local run id, so that a second delivery of a run changes nothing. A step keeps its local
// id beside the run's, which its measurements name. A station's contact row carries the runs it
// still has to forward.
const char* const JOURNAL_INDEXES_SQL_2 = R"SQL(
CREATE INDEX IF NOT EXISTS line_functions_of_run ON line_functions (station, run);
CREATE INDEX IF NOT EXISTS line_steps_of_run ON line_steps (station, run);
CREATE INDEX IF NOT EXISTS line_measurements_of_step ON line_measurements (station, step_id);
CREATE INDEX IF NOT EXISTS line_diagnoses_of_run ON line_diagnoses (station, run);
CREATE INDEX IF NOT EXISTS line_runs_by_serial ON line_runs (serial, run);
CREATE INDEX IF NOT EXISTS line_runs_by_start ON line_runs (start);
ALTER TABLE line_station ADD COLUMN IF NOT EXISTS backlog INTEGER NOT NULL DEFAULT 0;
)SQL";

// Version 3: each run's instants, program revision, operator, software, outcome and first-run
// flag (the columns come from the record's table). Runs forwarded before carry their start
// and end as text without a zone: the server reads them in its own time zone. A finding that
// named two pins was two rows, one per pin: each pair becomes one row with its partner.
const char* const JOURNAL_RECORD_SQL_3 = R"SQL(
UPDATE line_runs SET started_at = start::timestamptz, ended_at = "end"::timestamptz WHERE started_at IS NULL;
UPDATE line_runs SET outcome = CASE WHEN result = 4 THEN 'passed' WHEN result IN (1, 2) THEN 'failed'
  ELSE 'aborted' END WHERE outcome = '';
CREATE INDEX IF NOT EXISTS line_runs_by_instant ON line_runs (started_at, station, run);
CREATE TEMP TABLE numbered ON COMMIT DROP AS SELECT ctid AS c, station, run, function, step, kind, text, pin,
  row_number() OVER (PARTITION BY station, run, function, step, kind, text ORDER BY ctid) AS n
  FROM line_diagnoses WHERE kind IN ('SHORT', 'SWAPPED') AND partner = '';
UPDATE line_diagnoses d SET partner = b.pin FROM numbered a JOIN numbered b ON b.station = a.station
  AND b.run = a.run AND b.function = a.function AND b.step = a.step AND b.kind = a.kind AND b.text = a.text
  AND b.n = a.n + 1 WHERE d.ctid = a.c AND a.n % 2 = 1;
DELETE FROM line_diagnoses WHERE ctid IN (SELECT c FROM numbered WHERE n % 2 = 0);
)SQL";

// Version 4: each run's first-pass flag, a first run passed with no failed step repeated, as the
// stations decide it from now on. Runs forwarded before get their flags made here: every judged
// run is taken for its part's first (the line orders a serial's runs itself; a run without one
// was a part of its own, its presence on the fixture not recorded).
const char* const JOURNAL_RECORD_SQL_4 = R"SQL(
UPDATE line_runs SET first_run = (result IN (1, 2, 4))::int;
UPDATE line_runs r SET first_pass = (result = 4 AND NOT EXISTS (SELECT 1 FROM line_steps s
  WHERE s.station = r.station AND s.run = r.run AND s.repeats > 0))::int;
)SQL";

// Version 3 also keeps the history of the line's program versions: one row a version a push
// made (the server's time, the station folder, who pushed) and its changes, one text row a
// line, so that a listing can pick one test's lines and every line stays bounded.
const char* const HISTORY_TABLES_SQL_3 = R"SQL(
CREATE TABLE IF NOT EXISTS line_history (
  version     INTEGER PRIMARY KEY,
  pushed_at   TIMESTAMPTZ NOT NULL,
  station_dir TEXT NOT NULL,
  pushed_by   TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS line_history_change (
  version INTEGER NOT NULL REFERENCES line_history (version),
  seq     INTEGER NOT NULL,
  test    TEXT NOT NULL,
  change  TEXT NOT NULL,
  PRIMARY KEY (version, seq)
);
CREATE INDEX IF NOT EXISTS line_history_change_by_test ON line_history_change (test, version);
)SQL";

/// The line's journal tables as this build writes them, from any older version.
std::string JournalTablesSql()
{
    return LineTablesSql() + JOURNAL_INDEXES_SQL_2 + JOURNAL_RECORD_SQL_3;
}

std::string WithoutComments(const std::string& sql)
{
    std::istringstream in(sql);
    std::string line, out;
    while (std::getline(in, line)) {
        const size_t comment = line.find("--");
        out += line.substr(0, comment) + "\n";
    }
    return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool IsSelectionStatement(const std::string& statement)
{
    return statement.find("tSelect") != std::string::npos;
}

bool Blank(const std::string& text)
{
    return text.find_first_not_of(" \n\t") == std::string::npos;
}
}  // namespace

const std::vector<std::string>& LineProgramTables()
{
    static const std::vector<std::string> tables = {"tOptions", "tBoard", "tConnect", "tPart", "tCavity",
                                                    "tCircuit", "tColor", "tColumn",  "tTest", "tXTstFnc",
                                                    "tFncType", "tFunc",  "tCompile"};
    return tables;
}

std::vector<std::string> ProgramTableStatements(bool forPostgres)
{
    std::vector<std::string> statements;
    std::istringstream in(WithoutComments(STATION_SCHEMA_SQL));
    std::string statement;
    while (std::getline(in, statement, ';')) {
        if (Blank(statement) || IsSelectionStatement(statement))
            continue;
        statements.push_back(forPostgres ? Replaced(statement, " REAL ", " DOUBLE PRECISION ") : statement);
    }
    return statements;
}

tLineVersion ReadLineVersion(tPgConnection& db)
{
    const tPgRows exists = db.Exec("SELECT to_regclass('line_meta') IS NOT NULL");
    if (exists.Rows.empty() || exists.Rows[0][0] != std::optional<std::string>("t"))
        throw tLineError(db.Name() + ": no line tables (stationtool line init creates them)");
    const tPgRows row =
        db.Exec("SELECT schema_version, program_version, "
                "to_char(changed_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') || ' UTC' FROM line_meta");
    if (row.Rows.size() != 1)
        throw tLineError(db.Name() + ": line_meta must hold one row, it holds " + std::to_string(row.Rows.size()));
    tLineVersion version;
    version.SchemaVersion = std::stoi(row.Rows[0][0].value_or("0"));
    version.ProgramVersion = std::stoi(row.Rows[0][1].value_or("0"));
    version.ChangedAt = row.Rows[0][2].value_or("");
    if (version.SchemaVersion > LINE_SCHEMA_VERSION)
        throw tLineError(db.Name() + ": line schema version " + std::to_string(version.SchemaVersion) +
                         " is newer than this station's " + std::to_string(LINE_SCHEMA_VERSION) +
                         " (update the station)");
    return version;
}

std::string InitLine(tPgConnection& db)
{
    tPgTransaction transaction(db);
    // One init at a time: a second waits here and then finds the tables made.
    db.Exec("SELECT pg_advisory_xact_lock(726101)");
    const tPgRows exists = db.Exec("SELECT to_regclass('line_meta') IS NOT NULL");
    if (!exists.Rows.empty() && exists.Rows[0][0] == std::optional<std::string>("t")) {
        const tLineVersion version = ReadLineVersion(db);
        if (version.SchemaVersion == LINE_SCHEMA_VERSION)
            return "line tables up to date (schema version " + std::to_string(LINE_SCHEMA_VERSION) + ")";
        // Each later schema version adds its step here, oldest first, then bumps the row.
        // The journal's tables and their later columns come whole (each statement is idempotent).
        db.ExecScript(JournalTablesSql());
        db.ExecScript(HISTORY_TABLES_SQL_3);
        if (version.SchemaVersion < 4)
            db.ExecScript(JOURNAL_RECORD_SQL_4);
        db.Exec("UPDATE line_meta SET schema_version = $1", {std::to_string(LINE_SCHEMA_VERSION)});
        transaction.Commit();
        return "line tables migrated from schema version " + std::to_string(version.SchemaVersion) + " to " +
               std::to_string(LINE_SCHEMA_VERSION);
    }
    for (const std::string& statement : ProgramTableStatements(true))
        db.ExecScript(statement);
    db.ExecScript(META_TABLES_SQL);
    db.ExecScript(JournalTablesSql());
    db.ExecScript(HISTORY_TABLES_SQL_3);
    db.Exec("UPDATE line_meta SET schema_version = $1", {std::to_string(LINE_SCHEMA_VERSION)});
    transaction.Commit();
    return "line tables created (schema version " + std::to_string(LINE_SCHEMA_VERSION) + ")";
}
