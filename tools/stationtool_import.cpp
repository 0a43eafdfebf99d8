// stationtool import-paradox PARADOX_DIR STATION_DIR [--force] [--codepage CP]
// Brings an existing station's Paradox tables across into STATION_DIR/DataBase/station.db. The
// new database is written in a scratch folder beside the target, checked as check-test checks
// (the station's schema check and set-up reader, then every test), and only then renamed into
// place: a failed import leaves the station's database as it was.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "db/StationSql.h"
#include "engine/StepKinds.h"
#include "import/ParadoxImport.h"
#include "testdb/StationDatabaseCopy.h"
#include "tools/stationtool.h"

namespace fs = std::filesystem;

namespace {

/// A station folder of its own inside the target's DataBase folder, holding the new database
/// until it is checked; removed with whatever is left in it.
class tScratchStation {
public:
    explicit tScratchStation(const fs::path& databaseFolder)
            : FFolder(databaseFolder / (".import-" + std::to_string(getpid())))
    {
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
        fs::create_directories(FFolder / tSqliteTestDatabase::DATABASE_FOLDER);
    }
    ~tScratchStation()
    {
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
    tScratchStation(const tScratchStation&) = delete;
    tScratchStation& operator=(const tScratchStation&) = delete;

    const fs::path& Folder() const { return FFolder; }
    fs::path DatabaseFile() const
    {
        return FFolder / tSqliteTestDatabase::DATABASE_FOLDER / tSqliteTestDatabase::DATABASE_FILE;
    }

private:
    fs::path FFolder;
};

/// The station's database folder (its name matched without regard to case), made when missing.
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

void PrintImport(const tParadoxImport& import)
{
    for (const tImportedTable& table : import.Tables) {
        std::printf("table %s file=%s rows=%zu codepage=%s\n", table.Table.c_str(), Quoted(table.File).c_str(),
                    table.Rows, Quoted(table.Encoding).c_str());
        for (const std::string& column : table.IgnoredColumns)
            std::printf("  ignored column=%s\n", Quoted(column).c_str());
    }
    for (const std::string& file : import.SkippedFiles)
        std::printf("skipped file=%s\n", Quoted(file).c_str());
}

/// The new database as the station would open it, then every test as check-test checks it;
/// returns the findings. A database the station would refuse throws.
size_t CheckImported(const fs::path& scratchStation)
{
    tStationDatabaseCopy copy(scratchStation.string());
    ITestDatabase& db = copy.Database();
    db.CheckSchema();
    LoadAsStation(db, FindStepLoad);
    return CheckTests(db, {});
}

}  // namespace

bool ParseImportArguments(const std::vector<std::string>& args, tImportArguments& import)
{
    std::vector<std::string> folders;
    for (size_t k = 0; k < args.size(); ++k) {
        if (args[k] == "--force")
            import.Force = true;
        else if (args[k] == "--codepage" && k + 1 < args.size() && !args[k + 1].empty())
            import.Codepage = args[++k];
        else if (!args[k].empty() && args[k][0] != '-')
            folders.push_back(args[k]);
        else
            return false;
    }
    if (folders.size() != 2)
        return false;
    import.ParadoxDir = folders[0];
    import.StationDir = folders[1];
    return true;
}

int RunImportParadox(const tImportArguments& import)
{
    const fs::path target = DatabaseFolder(import.StationDir) / tSqliteTestDatabase::DATABASE_FILE;
    if (fs::exists(target) && !import.Force) {
        std::fprintf(stderr, "stationtool: %s exists; give --force to replace it\n", target.c_str());
        return EXIT_USAGE;
    }
    const tScratchStation scratch(target.parent_path());
    PrintImport(
        ImportParadoxTables({import.ParadoxDir, scratch.DatabaseFile().string(), STATION_SCHEMA_SQL, import.Codepage}));
    const size_t findings = CheckImported(scratch.Folder());
    fs::rename(scratch.DatabaseFile(), target);
    std::printf("imported %s\n", Quoted(target.string()).c_str());
    return findings == 0 ? EXIT_CLEAN : EXIT_BAD_STEPS;
}
