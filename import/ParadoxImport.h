#pragma once
// Reading an existing station's Paradox tables (one .DB file per table, .MB files for long
// texts) into a new SQLite test database with the station's own schema.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

/// One table brought across.
struct tImportedTable {
    std::string Table;     ///< as the schema names it
    std::string File;      ///< the Paradox file it came from
    std::string Encoding;  ///< the code page its texts were recoded from
    size_t Rows = 0;
    std::vector<std::string> IgnoredColumns;  ///< fields of the file the station does not read
};

struct tParadoxImport {
    std::vector<tImportedTable> Tables;     ///< in schema order
    std::vector<std::string> SkippedFiles;  ///< tables of the folder the station does not read
};

struct tParadoxImportRequest {
    std::string ParadoxDir;         ///< the old station's DataBase folder
    std::string DatabaseFile;       ///< the new SQLite file; must not exist yet
    std::string SchemaSql;          ///< the station's schema (db/schema.sql)
    std::string Codepage;           ///< overrides every table's code page; "" keeps the headers'
    std::function<bool()> Stopped;  ///< asked between tables and records; true ends the import
};

/// The import was told to stop (the operator interrupted it); nothing of it is committed.
class tImportStopped : public std::runtime_error {
public:
    tImportStopped() : std::runtime_error("the import was interrupted") {}
};

/// Creates DatabaseFile from the schema and fills every table of it from the Paradox file of
/// the same name (letter case ignored) in one transaction. Field types: alpha, memo, date and
/// time to text (recoded to UTF-8), short, long, autoincrement and logical to integers, number,
/// currency and BCD to reals, each converted to the column's kind; an empty field takes the
/// column's default. Throws tDatabaseError naming the file, table or column when a table is
/// missing, lacks a column the station needs, is damaged, or holds a value that does not fit
/// its column, and throws tImportStopped once request.Stopped says so; the caller removes the
/// file then.
tParadoxImport ImportParadoxTables(const tParadoxImportRequest& request);
