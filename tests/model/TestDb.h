#pragma once
// Fixture databases for tests: a station folder whose DataBase/station.db holds the station's
// schema, filled by chained calls:
//
//   TempFolder station("loader");
//   TestDb(station.Path()).connector(1, 24).part(1, 1, "HARNESS")
//       .column(1, "LINE").test(3, "T1", 1).functionType(1, 1, "CONTINUITY").function(10, 1, 1)
//       .step({.FunctionId = 10, .State = 1, .Type = 2, .Command = "[1,2]", .Percent = 4})
//       .select(10, 3, 1, 1, 1);
//
// Every call writes at once, so a tSqliteTestDatabase opened on the folder sees it.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "testdb/SqliteDatabase.h"
#include "testdb/SqliteTestDatabase.h"

/// A fresh, empty folder under the system's temporary folder, removed with everything in it
/// when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    /// The folder, ending with "/" like the station's program folder.
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

class TestDb {
public:
    /// Makes programFolder/<dbFolder>/station.db (folders as needed) with the schema; a file
    /// already there is replaced.
    explicit TestDb(const std::string& programFolder, const std::string& dbFolder = "DataBase");

    /// The options row, made on the first call: the named columns take the values, the others 0.
    TestDb& options(std::initializer_list<std::pair<const char*, int>> values);
    TestDb& channelDefault(int channel, double volts, int defaultId = 1);
    TestDb& connector(int id, int pins);
    TestDb& cavity(int connectorId, int channel, const std::string& name);
    TestDb& part(int id, int connectorId, const std::string& name);
    TestDb& circuit(int partId, int channel, const std::string& circuitId, const std::string& notes = "");
    TestDb& color(const std::string& hex);
    TestDb& column(int id, const std::string& name);
    TestDb& test(int id, const std::string& name, int columnId, bool deleted = false);
    TestDb& functionType(int id, int order, const std::string& name);
    TestDb& function(int id, int functionTypeId, int partId);
    /// A row of tXTstFnc: the function belongs to the test.
    TestDb& testFunction(int testId, int functionId);
    TestDb& step(const tCompileRow& row);
    /// A selection row (tSelect), and one of its backup (tSelectOld).
    TestDb& select(int functionId, int testId, int partId, int order, int department, int libraryId = 0);
    TestDb& selectOld(int functionId, int testId, int partId, int order, int department, int libraryId = 0);
    /// The demo station of db/demo.sql.
    TestDb& demo();
    /// Any SQL script, for cases the calls above do not make (a dropped table, odd values).
    TestDb& sql(const std::string& script);

    /// Rows of a query, every value as text (NULL as ""), for checking what was written.
    std::vector<std::vector<std::string>> query(const std::string& sql);
    const std::string& programFolder() const { return FProgramFolder; }
    const std::string& file() const { return FDb->FileName(); }

private:
    using tValue = std::variant<int64_t, double, std::string>;
    /// Runs one statement with its ? parameters bound in order.
    TestDb& Run(const std::string& sql, const std::vector<tValue>& values);

    std::string FProgramFolder;
    std::unique_ptr<tSqliteDatabase> FDb;
};

/// Runs command through the shell; its standard output, and its exit code in code (-1 when it
/// did not exit). Throws std::runtime_error when it cannot be started.
std::string RunCommand(const std::string& command, int& code);
