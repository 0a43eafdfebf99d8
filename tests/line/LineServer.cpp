#include "tests/line/LineServer.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "line/LineSchema.h"
#include "testdb/SqliteTestDatabase.h"

namespace {
const char* const ADMIN_DATABASE = "/postgres";

std::string AdminUrl()
{
    std::ifstream in(std::string(LINE_STATE_DIR) + "/url");
    std::string url;
    if (!std::getline(in, url) || url.empty())
        throw std::runtime_error("no scratch server: ctest starts it (scripts/pg-scratch.sh start " +
                                 std::string(LINE_STATE_DIR) + ")");
    return url;
}
}  // namespace

std::string LineUrl(const std::string& database)
{
    std::string url = AdminUrl();
    return url.substr(0, url.rfind(ADMIN_DATABASE)) + "/" + database;
}

std::string FreshLineDatabase(const std::string& database)
{
    tPgConnection admin(AdminUrl());
    admin.Exec("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    admin.Exec("CREATE DATABASE " + database);
    return LineUrl(database);
}

std::string WithPassword(const std::string& url, const std::string& password)
{
    const size_t colon = url.find(':', url.find("//") + 2);
    const size_t at = url.find('@');
    return url.substr(0, colon + 1) + password + url.substr(at);
}

void KeepOnlyTheSelection(const std::string& programFolder)
{
    tSqliteDatabase db(tSqliteTestDatabase::FindDatabaseFolder(programFolder) + "/station.db",
                       tSqliteDatabase::tMode::READ_WRITE);
    for (const std::string& table : LineProgramTables())
        db.Execute("DELETE FROM " + table);
}

std::string RunCommand(const std::string& command, int& code)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = pclose(pipe);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}
