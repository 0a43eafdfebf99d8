#include "testdb/StationDatabaseCopy.h"

#include <sqlite3.h>

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

/// Copies one SQLite database file to another through the engine, so that a database in use
/// (or with a journal beside it) is copied as one consistent state.
void CopyDatabase(const std::string& from, const std::string& to)
{
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    const auto close = [&] {
        sqlite3_close(source);
        sqlite3_close(target);
    };
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(source ? source : target);
        close();
        throw tDatabaseError(from + ": cannot be copied: " + message);
    }
    // The copy is scratch: nothing of it has to outlive the process, so it is never synced.
    sqlite3_exec(target, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    const int rc = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
    sqlite3_backup_finish(backup);
    const std::string message = sqlite3_errmsg(target);
    close();
    if (rc != SQLITE_DONE)
        throw tDatabaseError(from + ": cannot be copied: " + message);
}

/// The station's database file; throws when the station folder has none.
fs::path StationDatabaseFile(const std::string& stationDir)
{
    const std::string folder = tSqliteTestDatabase::FindDatabaseFolder(stationDir);
    const fs::path source = fs::path(folder) / tSqliteTestDatabase::DATABASE_FILE;
    if (folder.empty() || !fs::is_regular_file(source))
        throw tDatabaseError(stationDir + ": no " + tSqliteTestDatabase::DATABASE_FOLDER + "/" +
                             tSqliteTestDatabase::DATABASE_FILE);
    return source;
}

}  // namespace

tStationDatabaseCopy::tStationDatabaseCopy(const std::string& stationDir)
{
    const fs::path source = StationDatabaseFile(stationDir);
    std::string scratch = (fs::temp_directory_path() / "stationtool-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr)
        throw tDatabaseError("cannot make a temporary folder for the copy of " + source.string());
    FFolder = scratch;
    try {
        const fs::path folder = FFolder / tSqliteTestDatabase::DATABASE_FOLDER;
        fs::create_directory(folder);
        CopyDatabase(source.string(), (folder / tSqliteTestDatabase::DATABASE_FILE).string());
        FDb = std::make_unique<tSqliteTestDatabase>(FFolder.string());
        // The tools select test after test in the copy; a sync per selection would cost more
        // than all the reading.
        FDb->WriteAsScratch();
        FDb->IndexForLookups();
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
        throw;
    }
}

tStationDatabaseCopy::~tStationDatabaseCopy()
{
    FDb.reset();
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
}
