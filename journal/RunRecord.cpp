// The run record's one table, and the statements made from it.
#include "journal/RunRecord.h"

#include <stdexcept>

namespace {

using R = tLineRole;

/// The journal's text columns that every run row has (NOT NULL, empty when unknown).
tRecordColumn Text(const char* name, int since = 1)
{
    // Version-1 columns are made by CREATE TABLE and need no default, but later ones are added by
    // ALTER TABLE to tables that already hold rows, so NOT NULL needs DEFAULT '' there.
    return {name, since == 1 ? "TEXT NOT NULL" : "TEXT NOT NULL DEFAULT ''",
            since == 1 ? "TEXT NOT NULL" : "TEXT NOT NULL DEFAULT ''", since};
}

tRecordColumn Int(const char* name)
{
    // The cast names the PostgreSQL type that the line statement casts this column's parameter or
    // array to.
    return {name, "INTEGER NOT NULL", "INTEGER NOT NULL", 1, R::FORWARDED, nullptr, nullptr, "integer"};
}

tRecordColumn Real(const char* name)
{
    // A real may be NULL in both databases, and a NULL value is what marks a measurement as not a
    // resistance step's.
    return {name, "REAL", "DOUBLE PRECISION", 1, R::FORWARDED, nullptr, nullptr, "float8"};
}

/// The line's key of every table: the station the row came from.
const tRecordColumn LINE_STATION = {"station", "", "TEXT NOT NULL", 1, R::LINE_ONLY, nullptr, nullptr, ""};
/// A child row's run: the line's `run`, filled from the run row the statement inserted.
const tRecordColumn RUN_OF_ROW = {
    "run", "INTEGER NOT NULL REFERENCES runs(id)", "BIGINT NOT NULL", 1, R::RUN_KEY, nullptr, nullptr, ""};

// The order matters: DeliverRunRow reads the run row from front(), and DeliverRunSql treats every
// later table as a child of it. The runs id is RUN_KEY, not FORWARDED, so it travels as the $2
// parameter rather than as a column.
const std::vector<tRecordTable> TABLES = {
    {"runs",
     "line_runs",
     "FROM runs AS t WHERE t.id = ?1",
     {
         LINE_STATION,
         {"id", "INTEGER PRIMARY KEY", "BIGINT NOT NULL", 1, R::RUN_KEY, "run", nullptr, ""},
         Text("start"),
         {"end", "TEXT", "TEXT"},
         Text("host"),
         Text("test"),
         Text("part"),
         Text("department"),
         Text("scan"),
         {"result", "INTEGER", "INTEGER", 1, R::FORWARDED, nullptr, nullptr, "integer"},
         {"verdict", "TEXT", "TEXT"},
         {"complete", "INTEGER NOT NULL DEFAULT 0", "", 1, R::LOCAL, nullptr, nullptr, ""},
         Text("serial", 3),
         // Version 4: where the run was made and by what, its outcome, and whether it was its
         // part's first run. The line keys its runs by the station already.
         {"station", "TEXT NOT NULL DEFAULT ''", "", 4, R::LOCAL, nullptr, nullptr, ""},
         Text("program", 4),
         Text("operator", 4),
         Text("software", 4),
         Text("outcome", 4),
         {"first_run", "INTEGER NOT NULL DEFAULT 0", "INTEGER NOT NULL DEFAULT 0", 4, R::FORWARDED, nullptr, nullptr,
          "integer"},
         // Version 5: a first pass, the part's first run passed with no failed step repeated.
         {"first_pass", "INTEGER NOT NULL DEFAULT 0", "INTEGER NOT NULL DEFAULT 0", 5, R::FORWARDED, nullptr, nullptr,
          "integer"},
         {"received", "", "TIMESTAMPTZ NOT NULL DEFAULT now()", 1, R::LINE_ONLY, nullptr, nullptr, ""},
         {"started_at", "", "TIMESTAMPTZ", 4, R::INSTANT, nullptr, "start", ""},
         {"ended_at", "", "TIMESTAMPTZ", 4, R::INSTANT, nullptr, "end", ""},
     },
     ",\n  PRIMARY KEY (station, run)"},
    {"functions",
     "line_functions",
     "FROM functions AS t WHERE t.run = ?1 ORDER BY t.rowid",
     {LINE_STATION, RUN_OF_ROW, Int("ord"), Text("name"), Int("result"), Text("response")},
     ",\n  FOREIGN KEY (station, run) REFERENCES line_runs (station, run) ON DELETE CASCADE"},
    {"steps",
     "line_steps",
     "FROM steps AS t WHERE t.run = ?1 ORDER BY t.id",
     {LINE_STATION,
      {"id", "INTEGER PRIMARY KEY", "BIGINT NOT NULL", 1, R::FORWARDED, "step_id", nullptr, "bigint"},
      RUN_OF_ROW,
      Int("function"),
      Int("step"),
      Int("type"),
      Text("prompt"),
      Int("result"),
      Int("duration_ms"),
      Int("repeats"),
      Int("skips"),
      Int("keys")},
     ",\n  PRIMARY KEY (station, step_id),\n"
     "  FOREIGN KEY (station, run) REFERENCES line_runs (station, run) ON DELETE CASCADE"},
    {"measurements",
     "line_measurements",
     "FROM measurements AS t JOIN steps s ON s.id = t.step WHERE s.run = ?1 ORDER BY t.rowid",
     {LINE_STATION,
      {"step", "INTEGER NOT NULL REFERENCES steps(id)", "BIGINT NOT NULL", 1, R::FORWARDED, "step_id", nullptr,
       "bigint"},
      Int("channel"),
      Text("cavity"),
      Text("circuit"),
      Real("volts"),
      Real("lower"),
      Real("upper"),
      Real("value"),
      Real("target")},
     ",\n  FOREIGN KEY (station, step_id) REFERENCES line_steps (station, step_id) ON DELETE CASCADE"},
    {"diagnoses",
     "line_diagnoses",
     "FROM diagnoses AS t WHERE t.run = ?1 ORDER BY t.rowid",
     // One row per finding: a pair (a short, a swap) names its second pin as the partner.
     {LINE_STATION, RUN_OF_ROW, Int("function"), Int("step"), Text("kind"), Text("pin"), Text("text"),
      Text("partner", 4)},
     ",\n  FOREIGN KEY (station, run) REFERENCES line_runs (station, run) ON DELETE CASCADE"},
};

// LINE_ONLY and INSTANT columns exist only in the line's tables; their SQLite type is empty.
bool InJournal(const tRecordColumn& c)
{
    return c.Role != R::LINE_ONLY && c.Role != R::INSTANT;
}

// LOCAL columns, such as complete and the run row's station, stay in the station's file.
bool OnLine(const tRecordColumn& c)
{
    return c.Role != R::LOCAL;
}

// Only FORWARDED columns are read from the journal and sent. Key columns come from the run row the
// line statement inserted.
bool Travels(const tRecordColumn& c)
{
    return c.Role == R::FORWARDED;
}

/// A column name as PostgreSQL takes it whatever it is ("end" is a keyword there).
std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

std::string Joined(const std::vector<std::string>& parts, const char* between = ", ")
{
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : between) + p;
    return out;
}

bool HasRunKey(const tRecordTable& table)
{
    for (const tRecordColumn& c : table.Columns)
        if (c.Role == R::RUN_KEY)
            return true;
    return false;
}

/// The run row's part of the statement: station, run, its forwarded columns and their instants.
std::string DeliverRunRow(int& parameter)
{
    const tRecordTable& runs = TABLES.front();
    // $1 is the station and $2 is the run id, so forwarded columns take numbers from $3 on.
    std::vector<std::string> names = {"station", "run"}, values = {"$1", "$2::bigint"};
    std::vector<std::pair<std::string, int>> numbered;
    parameter = 3;
    for (const tRecordColumn& c : runs.Columns) {
        if (!Travels(c))
            continue;
        names.push_back(Quoted(c.OnLine()));
        // Every parameter cast: one used twice (a text and its instant) takes one type.
        values.push_back("$" + std::to_string(parameter) + "::" + c.Cast);
        // The numbers are kept by column name so that an instant column can reuse its text's
        // parameter.
        numbered.emplace_back(c.Name, parameter++);
    }
    for (const tRecordColumn& c : runs.Columns) {
        if (c.Role != R::INSTANT)
            continue;
        // An instant reuses the parameter of its From column, so a start sent as $5 also fills
        // started_at with $5::text::timestamptz. An instant whose From column does not travel is
        // left out.
        for (const auto& [name, number] : numbered)
            if (name == c.From) {
                names.push_back(Quoted(c.OnLine()));
                values.push_back("$" + std::to_string(number) + "::text::timestamptz");
            }
    }
    // When (station, run) is already on the line, ON CONFLICT inserts nothing and r stays empty.
    // Each child SELECT FROM r then inserts nothing too, so delivering a run twice adds no rows.
    return "WITH r AS (\n  INSERT INTO line_runs (" + Joined(names) + ")\n  VALUES (" + Joined(values) +
           ")\n  ON CONFLICT DO NOTHING RETURNING station, run)";
}

/// A child table's part of the statement: its rows inserted for the run row inserted, each
/// forwarded column one array parameter.
std::string DeliverChildRows(const tRecordTable& table, int& parameter, const std::string& alias)
{
    std::vector<std::string> names = {"station"}, arrays;
    std::string keys = "r.station";
    // Measurements have no run key and reach their run through step_id, so only tables with a
    // RUN_KEY column get the run.
    if (HasRunKey(table)) {
        names.emplace_back("run");
        keys += ", r.run";
    }
    for (const tRecordColumn& c : table.Columns) {
        if (!Travels(c))
            continue;
        names.push_back(Quoted(c.OnLine()));
        // Each forwarded column is one typed array. unnest with several arrays zips them into
        // rows, and u.* follows the same column order as names because both come from this loop.
        arrays.push_back("$" + std::to_string(parameter++) + "::" + c.Cast + "[]");
    }
    return alias + " AS (\n  INSERT INTO " + table.LineName + " (" + Joined(names) + ")\n  SELECT " + keys +
           ", u.* FROM r, unnest(" + Joined(arrays) + ") AS u)";
}

}  // namespace

const std::vector<tRecordTable>& RunRecordTables()
{
    return TABLES;
}

const tRecordTable& RecordTable(const std::string& name)
{
    for (const tRecordTable& t : TABLES)
        if (name == t.Name)
            return t;
    // An unknown name is a fault in the calling code, not in the data, hence logic_error.
    throw std::logic_error("no journal table " + name);
}

std::string JournalCreateSql()
{
    std::string sql;
    for (const tRecordTable& t : TABLES) {
        std::vector<std::string> columns;
        for (const tRecordColumn& c : t.Columns)
            if (InJournal(c) && c.Since == 1)
                columns.push_back(std::string(c.Name) + " " + c.Sqlite);
        sql += "CREATE TABLE " + std::string(t.Name) + " (\n  " + Joined(columns, ",\n  ") + "\n);\n";
    }
    return sql;
}

std::string JournalAddColumnsSql(int version)
{
    std::string sql;
    for (const tRecordTable& t : TABLES)
        for (const tRecordColumn& c : t.Columns)
            if (InJournal(c) && c.Since == version && version > 1)
                sql += "ALTER TABLE " + std::string(t.Name) + " ADD COLUMN " + c.Name + " " + c.Sqlite + ";\n";
    return sql;
}

std::string LineTablesSql()
{
    std::string sql;
    for (const tRecordTable& t : TABLES) {
        std::vector<std::string> columns;
        for (const tRecordColumn& c : t.Columns)
            if (OnLine(c) && c.Since == 1)
                columns.push_back(Quoted(c.OnLine()) + " " + c.Line);
        sql += "CREATE TABLE IF NOT EXISTS " + std::string(t.LineName) + " (\n  " + Joined(columns, ",\n  ") +
               t.LineTail + "\n);\n";
    }
    // Every later column is added with IF NOT EXISTS whatever the line's version, so the whole
    // script can run again on any existing line database.
    for (const tRecordTable& t : TABLES)
        for (const tRecordColumn& c : t.Columns)
            if (OnLine(c) && c.Since > 1)
                sql += "ALTER TABLE " + std::string(t.LineName) + " ADD COLUMN IF NOT EXISTS " + Quoted(c.OnLine()) +
                       " " + c.Line + ";\n";
    return sql;
}

std::string JournalInsertSql(const std::string& table, const std::vector<std::string>& columns)
{
    std::vector<std::string> values;
    for (const std::string& c : columns) {
        bool known = false;
        // A column counts only if it is a journal column of that table. For steps with run and
        // step, the result is "INSERT INTO steps (run, step) VALUES (:run, :step)", the names
        // tJournalStatement::Set binds.
        for (const tRecordColumn& k : RecordTable(table).Columns)
            known = known || (InJournal(k) && c == k.Name);
        if (!known)
            throw std::logic_error("no journal column " + table + "." + c);
        values.push_back(":" + c);
    }
    return "INSERT INTO " + table + " (" + Joined(columns) + ") VALUES (" + Joined(values) + ")";
}

std::vector<tForwardSelect> ForwardSelects()
{
    std::vector<tForwardSelect> selects;
    for (const tRecordTable& t : TABLES) {
        tForwardSelect s;
        std::vector<std::string> columns;
        // This uses the same Travels filter and order as the line statement, so a SELECT's i-th
        // column feeds the i-th parameter or array, with Casts beside it. Runs come first, as
        // TABLES holds them.
        for (const tRecordColumn& c : t.Columns) {
            if (!Travels(c))
                continue;
            columns.push_back("t.\"" + std::string(c.Name) + "\"");
            s.Casts.emplace_back(c.Cast);
        }
        s.Sql = "SELECT " + Joined(columns) + " " + t.OfRun;
        selects.push_back(std::move(s));
    }
    return selects;
}

std::string DeliverRunSql()
{
    int parameter = 0;
    std::string sql = DeliverRunRow(parameter) + ",\n";
    // The backlog takes the number right after the run row's last parameter, and the child arrays
    // follow it.
    const int backlog = parameter++;
    sql +=
        "c AS (\n  INSERT INTO line_station (station, last_contact, program_version, backlog) VALUES ($1, now(), 0, $" +
        std::to_string(backlog) +
        "::integer)\n  ON CONFLICT (station) DO UPDATE SET last_contact = now(), backlog = excluded.backlog)";
    for (size_t k = 1; k < TABLES.size(); ++k)
        sql += ",\n" + DeliverChildRows(TABLES[k], parameter, "t" + std::to_string(k));
    // The count is 1 when the run was new and 0 when it was already on the line.
    return sql + "\nSELECT count(*) FROM r";
}
