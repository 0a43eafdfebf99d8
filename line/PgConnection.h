#pragma once
// One connection to the line's PostgreSQL server through libpq. Every exchange has a bounded
// wait: the connect and each statement are driven through libpq's non-blocking calls and given
// up (the statement cancelled) when the time-out passes. Every value is bound (PQexecParams'
// parameters), never pasted into the statement text. Every failure is a tLineError.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "testdb/DatabaseError.h"

struct pg_conn;
struct pg_result;

/// A failure of the line server: unreachable, refused, malformed address, a statement that
/// failed or did not answer in time. The text names the server (never its password).
class tLineError : public tDatabaseError {
public:
    explicit tLineError(const std::string& what) : tDatabaseError(what) {}
};

/// The rows of one statement, every value as PostgreSQL's text (nothing for NULL).
struct tPgRows {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::optional<std::string>>> Rows;
};

using tPgParams = std::vector<std::optional<std::string>>;

class tPgConnection {
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 5000;

    /// Connects to a libpq connection string or postgresql:// URL within timeoutMs. A wait also
    /// ends (within STOP_SLICE_MS, as a tLineError) once *stop turns true, so that a thread of
    /// its own that is being stopped never waits out a silent server.
    tPgConnection(const std::string& url, int timeoutMs = DEFAULT_TIMEOUT_MS, const std::atomic<bool>* stop = nullptr);
    static constexpr int STOP_SLICE_MS = 50;
    ~tPgConnection();
    tPgConnection(const tPgConnection&) = delete;
    tPgConnection& operator=(const tPgConnection&) = delete;

    /// "line server HOST:PORT/DB", for error texts.
    const std::string& Name() const { return FName; }

    /// Runs one statement with its values bound; throws tLineError naming the server.
    tPgRows Exec(const std::string& sql, const tPgParams& params = {});
    /// Runs several statements of a fixed script (no values).
    void ExecScript(const std::string& sql);

private:
    pg_result* WaitForResults(const std::string& what);
    void WaitForSocket(bool forWrite, const std::string& what);
    int RemainingMs() const;

    pg_conn* FConn = nullptr;
    std::string FName;
    int FTimeoutMs;
    long long FDeadlineMs = 0;
    const std::atomic<bool>* FStop;
    bool FBroken = false;  ///< a statement timed out: its answer may still come, so no more
};

/// "line server HOST:PORT/DB" for a URL, without its password; throws tLineError when the text
/// is not a connection string or URL libpq reads.
std::string LineServerName(const std::string& url);

/// BEGIN on construction (with the given mode, e.g. "ISOLATION LEVEL REPEATABLE READ READ ONLY");
/// ROLLBACK on destruction unless Commit was called.
class tPgTransaction {
public:
    explicit tPgTransaction(tPgConnection& db, const std::string& mode = "");
    ~tPgTransaction();
    tPgTransaction(const tPgTransaction&) = delete;
    tPgTransaction& operator=(const tPgTransaction&) = delete;
    void Commit();

private:
    tPgConnection& FDb;
    bool FOpen = true;
};
