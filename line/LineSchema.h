#pragma once
// The line's tables on its PostgreSQL server: the station's program tables (the schema of
// db/schema.sql without the selection tables, which stay each station's own), the line's
// version row and the stations' contact rows, and the line's journal (the stations' forwarded
// runs: line_runs, line_functions, line_steps, line_measurements, line_diagnoses).
#include <string>
#include <vector>

#include "line/PgConnection.h"

/// The version of the line's tables this build knows; a server of a newer one is refused.
constexpr int LINE_SCHEMA_VERSION = 4;

/// The tables a station's programs are made of, in the order they are copied.
const std::vector<std::string>& LineProgramTables();

/// The statements that create the program tables in a dialect (PostgreSQL: REAL becomes
/// DOUBLE PRECISION, so a value keeps every digit it had in SQLite).
std::vector<std::string> ProgramTableStatements(bool forPostgres);

struct tLineVersion {
    int SchemaVersion = 0;
    int ProgramVersion = 0;
    std::string ChangedAt;  ///< the server's time of the last push
};

/// The line's version row; throws tLineError when the server has no line tables or tables of a
/// newer schema than this build's.
tLineVersion ReadLineVersion(tPgConnection& db);

/// Creates the line's tables, or brings older ones up to LINE_SCHEMA_VERSION, in one
/// transaction; returns what it did ("created", "up to date", "migrated from N").
std::string InitLine(tPgConnection& db);
