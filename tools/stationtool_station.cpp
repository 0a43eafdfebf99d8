// The station side of stationtool: a private copy of the database, the start-up readings and
// the selection of one test, as the station itself does them.
#include <sqlite3.h>

#include <cstdlib>
#include <unistd.h>

#include "engine/StepKinds.h"
#include "model/Globals.h"
#include "tools/stationtool.h"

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
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    const int rc = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
    sqlite3_backup_finish(backup);
    const std::string message = sqlite3_errmsg(target);
    close();
    if (rc != SQLITE_DONE)
        throw tDatabaseError(from + ": cannot be copied: " + message);
}

} // namespace

tStationCopy::tStationCopy(const std::string& stationDir)
{
    const std::string folder = tTestDatabase::FindDatabaseFolder(stationDir);
    const fs::path source = fs::path(folder) / tTestDatabase::DATABASE_FILE;
    if (folder.empty() || !fs::is_regular_file(source))
        throw tDatabaseError(stationDir + ": no " + tTestDatabase::DATABASE_FOLDER + "/" +
                             tTestDatabase::DATABASE_FILE);
    std::string scratch = (fs::temp_directory_path() / "stationtool-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr)
        throw tDatabaseError("cannot make a temporary folder for the copy of " + source.string());
    FFolder = scratch;
    try {
        fs::create_directory(FFolder / tTestDatabase::DATABASE_FOLDER);
        CopyDatabase(source.string(), (FFolder / tTestDatabase::DATABASE_FOLDER / tTestDatabase::DATABASE_FILE).string());
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
        throw;
    }
}

tStationCopy::~tStationCopy()
{
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
}

tStationSetup ReadStationSetup(tTestDatabase& db)
{
    tStationSetup setup;
    setup.bInsp = db.ReadOptions().bInsp;
    Def.fill(0);
    for (const tChannelDefault& row : db.ReadChannelDefaults())
        if (row.Channel >= 0 && row.Channel < static_cast<int>(Def.size()))
            Def[static_cast<size_t>(row.Channel)] = static_cast<float>(row.Value);
    setup.iChlNum = db.ReadConnector().PinNumber;
    setup.iBrdNum = (setup.iChlNum - 1) / 8 + 1;
    const int listed = setup.iChlNum >= 1 && setup.iChlNum <= MAX_CHANNELS ? setup.iChlNum : MAX_CHANNELS;
    setup.ltCirID.assign(static_cast<size_t>(listed) + 1, "");
    for (const tCircuitRow& row : db.ReadCircuits())
        if (row.Channel >= 0 && row.Channel <= listed)
            setup.ltCirID[static_cast<size_t>(row.Channel)] = row.CircuitId;
    return setup;
}

tLoadedTest LoadAsStation(tTestDatabase& db, tStationSetup& setup, tBiasList& ltFailOn)
{
    db.EliminateDuplicatesInSelectTable();
    setup = ReadStationSetup(db);
    ltFailOn.assign(FAILON_ENTRIES, std::nullopt);
    const tLoadContext context{&db, setup.iChlNum, setup.iBrdNum, &setup.ltCirID, setup.bInsp, &ltFailOn, FindStepLoad};
    return LoadFunctions(context);
}

std::vector<tTestEntry> ListTests(const std::string& databaseFile)
{
    tSqliteDatabase db(databaseFile, tSqliteDatabase::tMode::READ_ONLY);
    tSqliteStatement query = db.Prepare("SELECT I_Test_ID, S_Test_U_Name, I_Column_ID FROM tTest\n"
                                        "WHERE F_Test_U_Deleted = 0\n"
                                        "ORDER BY I_Test_ID");
    std::vector<tTestEntry> tests;
    while (query.Step())
        tests.push_back({query.Int(0), query.Text(1), query.Int(2)});
    return tests;
}

std::vector<std::string> SelectTest(tTestDatabase& db, const tTestEntry& test)
{
    std::vector<std::string> problems;
    db.EmptySelectTable();
    const std::vector<int> functions = db.FunctionsOfTest(test.TestId);
    if (functions.empty())
        problems.push_back("I_Test_ID " + std::to_string(test.TestId) + " not found in tXTstFnc.");
    for (const int functionId : functions) {
        const std::optional<tFunctionRow> function = db.LookupFunction(functionId);
        if (!function) {
            problems.push_back("I_Function_ID " + std::to_string(functionId) + " not found in tFunc.db.");
            continue;
        }
        const std::optional<int> order = db.FunctionTypeOrder(function->FunctionTypeId);
        if (!order) {
            problems.push_back("I_FunctionType_ID " + std::to_string(function->FunctionTypeId) +
                               " not found in tFncType.db.");
            continue;
        }
        try {
            db.InsertSelection(functionId, test.TestId, function->PartId, *order, test.ColumnId);
        } catch (const tDatabaseError& e) {
            problems.push_back(e.what());
        }
    }
    return problems;
}
