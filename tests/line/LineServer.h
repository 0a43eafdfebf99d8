#pragma once
// The scratch PostgreSQL server ctest starts for these tests (scripts/pg-scratch.sh), and a
// fresh database on it per test.
#include <functional>
#include <string>

#include "line/LineForward.h"
#include "line/PgConnection.h"

/// The server's URL with the given database in place of "postgres".
std::string LineUrl(const std::string& database);

/// Makes an empty database (dropping one of that name) and returns its URL.
std::string FreshLineDatabase(const std::string& database);

/// The URL with the password replaced.
std::string WithPassword(const std::string& url, const std::string& password);

/// Empties every program table of a station database and keeps its selection: a station that
/// joins the line with the demo selected, whose every program must come from the line.
void KeepOnlyTheSelection(const std::string& programFolder);

/// A loopback port that takes connections and never says a word.
class tSilentServer {
public:
    tSilentServer();
    ~tSilentServer();
    tSilentServer(const tSilentServer&) = delete;
    tSilentServer& operator=(const tSilentServer&) = delete;
    /// A line URL on it.
    std::string Url() const;
    int Port = 0;

private:
    int FSocket = -1;
};

/// Makes a database refuse (false) or take (true) connections, as a server away and back.
void AllowConnections(const std::string& database, bool allow);

/// Waits (wall time, up to 20 s) until done holds; false when it never did.
bool Eventually(const std::function<bool()>& done);

/// Forwarder settings that retry and look again every few tens of milliseconds.
tForwardSettings Quick(const std::string& url, const std::string& station, const std::string& journal,
                       int timeoutMs = 2000);
