/*
 * Test helpers for the scratch PostgreSQL server. The admin URL is read from the url file under
 * LINE_STATE_DIR, and each database URL is made from it by replacing its final "/postgres".
 * Creating a database and turning its connections on or off go through an admin connection.
 * tSilentServer listens on a loopback port but never accepts, so a client can connect and then
 * hears nothing. Eventually polls a condition, and Quick shortens the forwarder's retry timings.
 */
#include "tests/line/LineServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "line/LineSchema.h"
#include "testdb/SqliteTestDatabase.h"

namespace {
const char* const ADMIN_DATABASE = "/postgres";

std::string AdminUrl()
{
    std::ifstream in(std::string(LINE_STATE_DIR) + "/url");
    std::string url;
    // Only the first line is read. A missing file or an empty first line throws, and the message
    // names the state folder.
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

tSilentServer::tSilentServer()
{
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    // The zero-filled address leaves port 0, so bind takes a free port, which getsockname then
    // reads back into Port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(FSocket, 4);
    socklen_t length = sizeof address;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
    Port = ntohs(address.sin_port);
}

tSilentServer::~tSilentServer()
{
    close(FSocket);
}

std::string tSilentServer::Url() const
{
    return "postgresql://station@127.0.0.1:" + std::to_string(Port) + "/postgres";
}

void AllowConnections(const std::string& database, bool allow)
{
    tPgConnection admin(AdminUrl());
    admin.Exec("ALTER DATABASE " + database + " ALLOW_CONNECTIONS " + (allow ? "true" : "false"));
    // Refusing only stops new connections, so sessions that are already open are ended as well.
    if (!allow)
        admin.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1", {database});
}

bool Eventually(const std::function<bool()>& done)
{
    // 1000 tries 20 ms apart come to about 20 s, with one last check after the final sleep.
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

tForwardSettings Quick(const std::string& url, const std::string& station, const std::string& journal, int timeoutMs)
{
    tForwardSettings s{url, station, journal, timeoutMs};
    s.FirstRetryMs = 20;
    s.LongestRetryMs = 200;
    s.LookEveryMs = 20;
    return s;
}
