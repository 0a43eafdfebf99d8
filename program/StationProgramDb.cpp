/*
 * Finds a station's SQLite database file under its station folder, opens it read-only or
 * read-write, and reads one part row together with its connector's pin count. FindPart and
 * PartById share one query prefix and each adds its own WHERE and ORDER BY. Both pass the prepared
 * statement to PartOf, which takes only the first row. PartOf rejects a missing part, or a part
 * whose connector has no positive pin count, with tProgramError.
 */
#include "program/StationProgramDb.h"

#include <filesystem>

#include "testdb/SqliteTestDatabase.h"

std::string StationDatabaseFileOf(const std::string& stationDir)
{
    const std::string folder = tSqliteTestDatabase::FindDatabaseFolder(stationDir);
    const std::filesystem::path file = std::filesystem::path(folder) / tSqliteTestDatabase::DATABASE_FILE;
    // An empty folder means no database folder was found; a directory or any other entry that is
    // not a regular file at that path is refused the same way.
    if (folder.empty() || !std::filesystem::is_regular_file(file))
        throw tProgramError(stationDir + ": no " + tSqliteTestDatabase::DATABASE_FOLDER + "/" +
                            tSqliteTestDatabase::DATABASE_FILE);
    return file.string();
}

std::unique_ptr<tSqliteDatabase> OpenStationDatabase(const std::string& stationDir, bool write)
{
    return std::make_unique<tSqliteDatabase>(StationDatabaseFileOf(stationDir),
                                             write ? tSqliteDatabase::tMode::READ_WRITE
                                                   : tSqliteDatabase::tMode::READ_ONLY);
}

namespace {
tPartRow PartOf(tSqliteStatement& q, const std::string& what)
{
    if (!q.Step())
        throw tProgramError("the station has no part " + what);
    // The LEFT JOIN keeps a part whose connector row is missing; its NULL pin count reads as 0, so
    // the check below rejects it.
    tPartRow part{q.Int(0), q.Text(1), q.Int(2), q.IsNull(3) ? 0 : q.Int(3)};
    if (part.Pins < 1)
        throw tProgramError("part " + part.Name + ": connector " + std::to_string(part.ConnectorId) +
                            " has no pin count");
    return part;
}

const char* const PART_QUERY = "SELECT p.i_Part_ID, p.s_Part_U_Name, p.i_Connector_ID, c.i_connector_U_PinNumber "
                               "FROM tPart p LEFT JOIN tConnect c ON c.i_Connector_ID = p.i_Connector_ID ";
}  // namespace

tPartRow FindPart(tSqliteDatabase& db, const std::string& name)
{
    if (name.empty()) {
        // With no name given, the part with the lowest id is taken.
        tSqliteStatement q = db.Prepare(std::string(PART_QUERY) + "ORDER BY p.i_Part_ID LIMIT 1");
        return PartOf(q, "at all");
    }
    // When several parts share the name, ORDER BY with LIMIT 1 returns the one with the lowest id.
    tSqliteStatement q = db.Prepare(std::string(PART_QUERY) + "WHERE p.s_Part_U_Name = ? ORDER BY p.i_Part_ID LIMIT 1");
    q.Bind(1, name);
    return PartOf(q, "named " + name);
}

tPartRow PartById(tSqliteDatabase& db, int partId)
{
    tSqliteStatement q = db.Prepare(std::string(PART_QUERY) + "WHERE p.i_Part_ID = ?");
    q.Bind(1, static_cast<int64_t>(partId));
    return PartOf(q, std::to_string(partId));
}
