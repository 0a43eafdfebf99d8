// stationtool import-paradox PARADOX_DIR STATION_DIR [--force] [--codepage CP]
// Brings an existing station's Paradox tables across into STATION_DIR/DataBase/station.db. The
// new database is written in a scratch folder beside the target, checked as check-test checks
// (the station's schema check and set-up reader, then every test), and only then renamed into
// place: a failed import leaves the station's database as it was. SIGTERM or SIGINT stops the
// import between records and removes its scratch folder; scratch folders of imports whose
// process died (killed outright) are removed by the next import.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "db/StationSql.h"
#include "engine/StepKinds.h"
#include "import/ParadoxImport.h"
#include "testdb/StationDatabaseCopy.h"
#include "tools/stationtool.h"

namespace fs = std::filesystem;

namespace {

const std::string SCRATCH_PREFIX = ".import-";

/// Set by the signal handler only; the import asks it between records and stops there, so the
/// scratch folder is removed by ordinary code rather than inside the handler.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void NoteStopSignal(int signal)
{
    StopSignal = signal;
}

/// SIGTERM and SIGINT noted instead of ending the process while it lives.
class tStopSignals {
public:
    tStopSignals()
    {
        struct sigaction note {};
        note.sa_handler = NoteStopSignal;
        sigemptyset(&note.sa_mask);
        note.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &note, &FOldTerm);
        sigaction(SIGINT, &note, &FOldInt);
    }
    ~tStopSignals()
    {
        sigaction(SIGTERM, &FOldTerm, nullptr);
        sigaction(SIGINT, &FOldInt, nullptr);
    }
    tStopSignals(const tStopSignals&) = delete;
    tStopSignals& operator=(const tStopSignals&) = delete;

    static bool Stopped() { return StopSignal != 0; }
    static void ThrowWhenStopped()
    {
        if (Stopped())
            throw tImportStopped();
    }

private:
    struct sigaction FOldTerm {};
    struct sigaction FOldInt {};
};

/// The process id a scratch folder name carries; none when the name is not one.
std::optional<pid_t> ScratchOwner(const std::string& name)
{
    if (name.rfind(SCRATCH_PREFIX, 0) != 0 || name.size() == SCRATCH_PREFIX.size() || name.size() > 18)
        return std::nullopt;
    long long pid = 0;
    for (size_t k = SCRATCH_PREFIX.size(); k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9')
            return std::nullopt;
        pid = pid * 10 + (name[k] - '0');
    }
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool IsDead(pid_t pid)
{
    return kill(pid, 0) == -1 && errno == ESRCH;
}

/// Removes the scratch folders an import left when its process was killed outright; a folder
/// of a process that still lives (or may: no permission to ask) is left alone.
void RemoveDeadScratchFolders(const fs::path& databaseFolder)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(databaseFolder, error)) {
        const std::optional<pid_t> owner = ScratchOwner(entry.path().filename().string());
        std::error_code status;
        if (!owner || *owner == getpid() || !entry.is_directory(status) || entry.is_symlink(status) || !IsDead(*owner))
            continue;
        std::error_code removed;
        fs::remove_all(entry.path(), removed);
        if (removed)
            std::fprintf(stderr, "stationtool: cannot remove %s: %s\n", entry.path().c_str(),
                         removed.message().c_str());
        else
            std::printf("removed scratch folder=%s of ended import\n", Quoted(entry.path().string()).c_str());
    }
}

/// A station folder of its own inside the target's DataBase folder, holding the new database
/// until it is checked; removed with whatever is left in it.
class tScratchStation {
public:
    explicit tScratchStation(const fs::path& databaseFolder)
            : FFolder(databaseFolder / (SCRATCH_PREFIX + std::to_string(getpid())))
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

void ImportParadoxOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("PARADOX_DIR", a.ParadoxDir, "The folder of the existing station's Paradox tables")->required();
    command.add_option("STATION_DIR", a.StationDir, "The station folder the database is written into")->required();
    command.add_flag("--force", a.Force, "Replace the station's existing database");
    command.add_option("--codepage", a.Codepage, "The tables' code page, in place of each table's own")
        ->check(NOT_EMPTY);
}

namespace {

/// Writes and checks the new database in a scratch folder, then puts it in place; the scratch
/// folder goes whichever way this ends.
size_t ImportThroughScratch(const tToolArguments& import, const fs::path& target)
{
    const tScratchStation scratch(target.parent_path());
    PrintImport(ImportParadoxTables({import.ParadoxDir, scratch.DatabaseFile().string(), STATION_SCHEMA_SQL,
                                     import.Codepage, &tStopSignals::Stopped}));
    tStopSignals::ThrowWhenStopped();
    const size_t findings = CheckImported(scratch.Folder());
    tStopSignals::ThrowWhenStopped();
    fs::rename(scratch.DatabaseFile(), target);
    return findings;
}

}  // namespace

int RunImportParadox(const tToolArguments& import)
{
    // Noted before the scratch folder exists, so no signal can leave it behind.
    const tStopSignals signals;
    const fs::path databaseFolder = DatabaseFolder(import.StationDir);
    RemoveDeadScratchFolders(databaseFolder);
    const fs::path target = databaseFolder / tSqliteTestDatabase::DATABASE_FILE;
    if (fs::exists(target) && !import.Force) {
        throw tUsageError(target.string() + " exists; give --force to replace it");
    }
    try {
        const size_t findings = ImportThroughScratch(import, target);
        std::printf("imported %s\n", Quoted(target.string()).c_str());
        return findings == 0 ? EXIT_CLEAN : EXIT_FINDING;
    } catch (const tImportStopped&) {
        std::fprintf(stderr, "stationtool: import interrupted; %s left as it was\n", target.c_str());
        return EXIT_INTERRUPTED_BASE + static_cast<int>(StopSignal);
    }
}
