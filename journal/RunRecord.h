#pragma once
// The run record, defined once: every table and column of the station's journal and of the
// line's journal, with its type in each dialect and the schema version that added it. Both
// schemas and their upgrades, the writer's INSERT statements and the forwarder's statement with
// its parameter numbers are made from this table, so a field that reaches the line is one row.
#include <string>
#include <vector>

/// How a column reaches the line's copy of its table.
enum class tLineRole {
    FORWARDED,  ///< the journal's value, sent by the forwarder
    RUN_KEY,    ///< the run's id: the line's `run` (the run row's own id is sent once)
    LOCAL,      ///< the station's own: not on the line
    LINE_ONLY,  ///< the line's own: filled by the line (Line holds its declaration)
    INSTANT,    ///< the line's instant of a journal text column (From), as timestamptz
};

struct tRecordColumn {
    const char* Name;
    const char* Sqlite;  ///< SQLite declaration after the name; empty for a line-only column
    const char* Line;    ///< PostgreSQL declaration after the name; empty when not on the line
    int Since = 1;       ///< the journal schema version that added it (1: the first schema)
    tLineRole Role = tLineRole::FORWARDED;
    const char* LineName = nullptr;  ///< the line's name when it differs
    const char* From = nullptr;      ///< INSTANT: the journal column it is the instant of
    /// The forwarder's array element type: "integer", "bigint", "float8" or "text"; empty
    /// for columns that do not travel.
    const char* Cast = "text";

    /// The column's name on the line.
    std::string OnLine() const { return LineName != nullptr ? LineName : Name; }
};

struct tRecordTable {
    const char* Name;      ///< the journal's table
    const char* LineName;  ///< the line's table
    /// The rows of one run (?1) as "FROM ... AS t ...": the forwarder reads t's columns.
    const char* OfRun;
    std::vector<tRecordColumn> Columns;
    /// The line's table constraints after its columns (its key, foreign keys).
    const char* LineTail = "";
};

/// Every table of the run record, the run's own row first.
const std::vector<tRecordTable>& RunRecordTables();
const tRecordTable& RecordTable(const std::string& name);

/// The journal's CREATE TABLE statements of schema version 1 (later columns come by upgrade,
/// so that a new file and an upgraded one have their columns in one order).
std::string JournalCreateSql();
/// The ALTER TABLE statements that add the columns of one schema version.
std::string JournalAddColumnsSql(int version);

/// The line's CREATE TABLE statements of every table, then an ADD COLUMN IF NOT EXISTS for
/// each column, so that the statement brings any older line's tables up to this record.
std::string LineTablesSql();

/// "INSERT INTO table (a, b) VALUES (?1, ?2)" over the named columns, in their order.
std::string JournalInsertSql(const std::string& table, const std::vector<std::string>& columns);

/// The journal's rows of one run (?1) as the forwarder reads them, column by column as the
/// line's statement takes them, and each column's array type.
struct tForwardSelect {
    std::string Sql;
    std::vector<std::string> Casts;
};
std::vector<tForwardSelect> ForwardSelects();

/// The one statement that delivers a run to the line: $1 the station, $2 the run's id, the
/// run row's columns, then the station's backlog, then one array per forwarded column of each
/// child table; returns the number of runs it inserted (0: the line had the run).
std::string DeliverRunSql();
