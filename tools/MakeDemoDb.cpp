// make-demo-db [--force] STATION_DIR
// Writes STATION_DIR/DataBase/station.db: the station's schema and the demo station (the part
// "DEMO HARNESS" and its test DEMO, selected). The SQL is built into the program, so it runs from
// any folder. An existing database is kept unless --force is given.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "db/StationSql.h"
#include "testdb/SqliteTestDatabase.h"
#include "tools/ToolCli.h"

namespace fs = std::filesystem;

namespace {
/// The station's database folder, made when the station folder has none.
fs::path DatabaseFolder(const std::string& stationDir)
{
    fs::create_directories(stationDir);
    const std::string existing = tSqliteTestDatabase::FindDatabaseFolder(stationDir);
    if (!existing.empty())
        return existing;
    const fs::path folder = fs::path(stationDir) / tSqliteTestDatabase::DATABASE_FOLDER;
    fs::create_directory(folder);
    return folder;
}

/// Builds the database in a new file beside the target, then moves it into place, so that a
/// failure never leaves a half-written station.db.
void WriteDatabase(const fs::path& target)
{
    const fs::path scratch = target.string() + ".new-" + std::to_string(getpid());
    fs::remove(scratch);
    try {
        tSqliteDatabase db(scratch.string(), tSqliteDatabase::tMode::CREATE);
        tSqliteTransaction transaction(db);
        db.ExecuteScript(STATION_SCHEMA_SQL);
        db.ExecuteScript(STATION_DEMO_SQL);
        transaction.Commit();
    } catch (...) {
        std::error_code ignored;
        fs::remove(scratch, ignored);
        throw;
    }
    fs::rename(scratch, target);
}

/// Opens the new database the way the station does and reports what it will load.
void Verify(const std::string& stationDir)
{
    tSqliteTestDatabase db(stationDir, true);
    db.CheckSchema();
    const tConnectorRow connector = db.ReadConnector();
    const auto functions = db.ReadSelectedFunctions();
    std::printf("%s: %d channels, %zu functions selected\n", db.FileName().c_str(), connector.PinNumber,
                functions.size());
    for (const tSelectedFunctionRow& f : functions)
        std::printf("  %s (%zu steps)\n", f.FunctionName.c_str(), db.ReadSteps(f.FunctionIdNum).size());
}
}  // namespace

int main(int argc, char** argv)
{
    bool force = false;
    std::string stationDir;
    CLI::App app("Writes STATION_DIR/DataBase/station.db: the station's schema and the demo station (the part "
                 "\"DEMO HARNESS\" and its test DEMO, selected).",
                 "make-demo-db");
    AddVersionFlag(app, "make-demo-db");
    app.add_option("STATION_DIR", stationDir, "The station folder")->required();
    app.add_flag("--force", force, "Replace an existing database");
    app.footer("Exit codes: 0 written; 2 bad arguments or an existing database without --force; 3 the database "
               "could not be written.");
    if (const std::optional<int> exit = ParseCommandLine(app, argc, argv))
        return *exit;
    try {
        const fs::path target = DatabaseFolder(stationDir) / tSqliteTestDatabase::DATABASE_FILE;
        if (fs::exists(target) && !force) {
            PrintUsageError(app, target.string() + " exists; give --force to replace it");
            return EXIT_USAGE;
        }
        WriteDatabase(target);
        Verify(stationDir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-demo-db: %s\n", e.what());
        return EXIT_UNREADABLE;
    }
    return EXIT_CLEAN;
}
