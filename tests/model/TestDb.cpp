/*
 * Builds scratch folders and fixture station databases for tests. TempFolder makes a folder whose
 * name holds the process id and a process-wide counter, and removes it when destroyed. TestDb
 * creates the database file under a program folder and applies the schema first. Each builder
 * method then binds its arguments to one INSERT through Run and returns the fixture, so calls
 * chain and every row is written at once. query reads rows back as text for checks, and RunCommand
 * captures a shell command's standard output and exit code.
 */
#include "tests/model/TestDb.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "db/StationSql.h"

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& tag)
{
    // The atomic counter keeps two folders with the same tag apart in one process, even on
    // different threads: "station-loader-1234-0", then "station-loader-1234-1".
    static std::atomic<int> counter{0};
    const fs::path path = fs::temp_directory_path() /
                          ("station-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Clears a folder with the same name that a process with the same pid left behind, so the
    // folder always starts empty.
    fs::remove_all(path);
    fs::create_directories(path);
    // The trailing "/" lets callers append file names directly, as they do to a program folder.
    FPath = path.string() + "/";
}

TempFolder::~TempFolder()
{
    // The error_code overload does not throw, so a failed removal cannot escape the destructor,
    // even during stack unwinding.
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
}

TestDb::TestDb(const std::string& programFolder, const std::string& dbFolder) : FProgramFolder(programFolder)
{
    const fs::path folder = fs::path(programFolder) / dbFolder;
    fs::create_directories(folder);
    const fs::path file = folder / tSqliteTestDatabase::DATABASE_FILE;
    // Removing the old file makes CREATE start from an empty database; a missing file is not an
    // error for this overload.
    fs::remove(file);
    FDb = std::make_unique<tSqliteDatabase>(file.string(), tSqliteDatabase::tMode::CREATE);
    FDb->Execute("PRAGMA synchronous=OFF");  // a fixture need not survive a power cut
    // The schema must exist before any builder call, since every INSERT and UPDATE names its
    // tables.
    FDb->ExecuteScript(STATION_SCHEMA_SQL);
}

TestDb& TestDb::Run(const std::string& sql, const std::vector<tValue>& values)
{
    // SQLite numbers parameters from 1, so values[i] binds to parameter i+1.
    tSqliteStatement statement = FDb->Prepare(sql);
    for (size_t i = 0; i < values.size(); ++i)
        std::visit([&](const auto& v) { statement.Bind(static_cast<int>(i) + 1, v); }, values[i]);
    // Steps until Step returns false, so the statement runs to completion whether or not it yields
    // rows.
    while (statement.Step()) {
    }
    return *this;
}

TestDb& TestDb::options(std::initializer_list<std::pair<const char*, int>> values)
{
    // query gives text, so the count is compared with "0"; the row is inserted only on the first
    // call, and later calls update that same row.
    if (query("SELECT count(*) FROM tOptions")[0][0] == "0")
        Run("INSERT INTO tOptions DEFAULT VALUES", {});
    for (const auto& [column, value] : values)
        Run("UPDATE tOptions SET " + QuotedName(column) + "=?", {int64_t{value}});
    return *this;
}

TestDb& TestDb::channelDefault(int channel, double volts, int defaultId)
{
    // The VALUES are positional, so the arguments follow the table's column order (defaultId,
    // channel, volts), not the order of the method's parameters.
    return Run("INSERT INTO tBoard VALUES (?,?,?)", {int64_t{defaultId}, int64_t{channel}, volts});
}

TestDb& TestDb::connector(int id, int pins)
{
    return Run("INSERT INTO tConnect VALUES (?,?)", {int64_t{id}, int64_t{pins}});
}

TestDb& TestDb::cavity(int connectorId, int channel, const std::string& name)
{
    return Run("INSERT INTO tCavity VALUES (?,?,?)", {int64_t{connectorId}, int64_t{channel}, name});
}

TestDb& TestDb::part(int id, int connectorId, const std::string& name)
{
    return Run("INSERT INTO tPart VALUES (?,?,?)", {int64_t{id}, int64_t{connectorId}, name});
}

TestDb& TestDb::circuit(int partId, int channel, const std::string& circuitId, const std::string& notes)
{
    return Run("INSERT INTO tCircuit VALUES (?,?,?,?)", {int64_t{partId}, int64_t{channel}, circuitId, notes});
}

TestDb& TestDb::color(const std::string& hex)
{
    return Run("INSERT INTO tColor VALUES (?)", {hex});
}

TestDb& TestDb::column(int id, const std::string& name)
{
    return Run("INSERT INTO tColumn VALUES (?,?)", {int64_t{id}, name});
}

TestDb& TestDb::test(int id, const std::string& name, int columnId, bool deleted)
{
    // The bool widens to 0 or 1 for the integer column.
    return Run("INSERT INTO tTest VALUES (?,?,?,?)", {int64_t{id}, name, int64_t{columnId}, int64_t{deleted}});
}

TestDb& TestDb::functionType(int id, int order, const std::string& name)
{
    return Run("INSERT INTO tFncType VALUES (?,?,?)", {int64_t{id}, int64_t{order}, name});
}

TestDb& TestDb::function(int id, int functionTypeId, int partId)
{
    return Run("INSERT INTO tFunc VALUES (?,?,?)", {int64_t{id}, int64_t{functionTypeId}, int64_t{partId}});
}

TestDb& TestDb::testFunction(int testId, int functionId)
{
    return Run("INSERT INTO tXTstFnc VALUES (?,?)", {int64_t{testId}, int64_t{functionId}});
}

TestDb& TestDb::step(const tCompileRow& r)
{
    // Twelve placeholders, one per field in the table's column order; only Prompt and Command are
    // bound as text.
    return Run("INSERT INTO tCompile VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
               {int64_t{r.FunctionId}, int64_t{r.State}, int64_t{r.Type}, r.Prompt, r.Command, int64_t{r.Resistance},
                int64_t{r.Time}, int64_t{r.Recon}, int64_t{r.DropOut}, int64_t{r.Percent}, int64_t{r.OnPass},
                int64_t{r.OnFail}});
}

TestDb& TestDb::select(int functionId, int testId, int partId, int order, int department, int libraryId)
{
    return Run("INSERT INTO tSelect VALUES (?,?,?,?,?,?)", {int64_t{functionId}, int64_t{testId}, int64_t{partId},
                                                            int64_t{order}, int64_t{department}, int64_t{libraryId}});
}

TestDb& TestDb::selectOld(int functionId, int testId, int partId, int order, int department, int libraryId)
{
    return Run("INSERT INTO tSelectOld VALUES (?,?,?,?,?,?)",
               {int64_t{functionId}, int64_t{testId}, int64_t{partId}, int64_t{order}, int64_t{department},
                int64_t{libraryId}});
}

TestDb& TestDb::demo()
{
    return sql(STATION_DEMO_SQL);
}

TestDb& TestDb::sql(const std::string& script)
{
    // The script runs as given, with nothing bound, and it may hold several statements.
    FDb->ExecuteScript(script);
    return *this;
}

std::vector<std::vector<std::string>> TestDb::query(const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    tSqliteStatement statement = FDb->Prepare(sql);
    while (statement.Step()) {
        std::vector<std::string> row;
        // ColumnCount is read for every row, and each value is taken through Text, so every cell
        // is a string whatever its column type.
        for (int c = 0; c < statement.ColumnCount(); ++c)
            row.push_back(statement.Text(c));
        rows.push_back(row);
    }
    return rows;
}

std::string RunCommand(const std::string& command, int& code)
{
    std::string out;
    // Mode "r" captures only the command's standard output; its standard error is not captured.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    // fread returns 0 at end of file or on error, which ends the loop; appending exactly n bytes
    // keeps any zero bytes in the output.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns a wait status: a normal exit gives its exit code (exit 3 gives 3), and a
    // command ended by a signal gives -1.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}
