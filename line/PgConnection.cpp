/*
 * Drives one libpq connection to the line server so that no wait outlasts a deadline. The
 * constructor starts a non-blocking connect and steps PQconnectPoll, waiting on the socket between
 * steps, then puts the connection in non-blocking mode. Exec and ExecScript each reset the
 * deadline, send their text and hand over to WaitForResults, which flushes the output, reads until
 * libpq is no longer busy and keeps only the last result. A statement whose first wait throws is
 * cancelled and marks the connection broken, after which every later Exec or ExecScript throws at
 * once. tPgTransaction pairs BEGIN with COMMIT, or with a ROLLBACK in its destructor.
 */
#include "line/PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

namespace {
// A steady clock, so a change of the wall clock never moves a deadline.
long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// libpq's error texts end in a newline; stripping it keeps the message on one line inside the
// tLineError text.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Deleter for the option array of PQconninfoParse, so it is freed on every exit, the throw
// included.
struct tConninfoFree {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
}  // namespace

std::string LineServerName(const std::string& url)
{
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, tConninfoFree> options(PQconninfoParse(url.c_str(), &error));
    if (!options) {
        const std::string why = error ? Trimmed(error) : std::string("out of memory");
        PQfreemem(error);
        throw tLineError("line URL is malformed: " + why);
    }
    std::string host = "localhost", port = "5432", db;
    for (PQconninfoOption* o = options.get(); o->keyword; ++o) {
        // Empty values are skipped, so "host=" keeps "localhost".
        if (!o->val || !*o->val)
            continue;
        const std::string key = o->keyword;
        if (key == "host" || key == "hostaddr")
            host = o->val;
        else if (key == "port")
            port = o->val;
        else if (key == "dbname")
            db = o->val;
    }
    return "line server " + host + ":" + port + (db.empty() ? "" : "/" + db);
}

tPgConnection::tPgConnection(const std::string& url, int timeoutMs, const std::atomic<bool>* stop)
        : FName(LineServerName(url)), FTimeoutMs(timeoutMs), FStop(stop)
{
    // Set before the connect starts, so the whole connect, not each poll, is bounded by timeoutMs.
    FDeadlineMs = NowMs() + FTimeoutMs;
    // connect_timeout as well, for libpq's own waits; our deadline bounds the whole connect.
    const std::string seconds = std::to_string(std::max(2, (timeoutMs + 999) / 1000));
    // With the final argument 1, libpq expands the dbname value as a connection string or URL.
    // connect_timeout is whole seconds, rounded up with a floor of 2: 5000 ms gives 5 and 500 ms
    // gives 2.
    const char* keywords[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {url.c_str(), seconds.c_str(), "station", nullptr};
    FConn = PQconnectStartParams(keywords, values, 1);
    if (!FConn)
        throw tLineError(FName + ": out of memory");
    if (PQstatus(FConn) == CONNECTION_BAD) {
        const std::string why = Trimmed(PQerrorMessage(FConn));
        PQfinish(FConn);
        throw tLineError(FName + ": cannot connect (" + why + ")");
    }
    // Starts as if libpq had asked to write, which is what a freshly started connect needs before
    // the first PQconnectPoll.
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
        if (state == PGRES_POLLING_OK)
            break;
        if (state == PGRES_POLLING_FAILED) {
            const std::string why = Trimmed(PQerrorMessage(FConn));
            PQfinish(FConn);
            throw tLineError(FName + ": cannot connect (" + why + ")");
        }
        // The destructor does not run when a constructor throws, so the half-made connection is
        // finished here.
        try {
            WaitForSocket(state == PGRES_POLLING_WRITING, "connect");
        } catch (...) {
            PQfinish(FConn);
            throw;
        }
        state = PQconnectPoll(FConn);
    }
    // Lets PQsendQuery and PQflush return without blocking; the flush loop in WaitForResults
    // depends on it.
    PQsetnonblocking(FConn, 1);
}

tPgConnection::~tPgConnection()
{
    PQfinish(FConn);
}

int tPgConnection::RemainingMs() const
{
    const long long left = FDeadlineMs - NowMs();
    // Clamped at 0, which WaitForSocket reads as the time-out.
    return left > 0 ? static_cast<int>(left) : 0;
}

void tPgConnection::WaitForSocket(bool forWrite, const std::string& what)
{
    pollfd fd{PQsocket(FConn), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    if (fd.fd < 0)
        throw tLineError(FName + ": " + what + " failed (no socket)");
    for (;;) {
        const int left = RemainingMs();
        if (left == 0)
            throw tLineError(FName + ": no answer to " + what + " within " + std::to_string(FTimeoutMs) + " ms");
        if (FStop != nullptr && FStop->load())
            throw tLineError(FName + ": " + what + " given up: the station stops");
        // With a stop flag, each poll lasts at most STOP_SLICE_MS, so the flag is read every 50 ms
        // even when 5000 ms remain. An EINTR loops and recomputes the time left.
        const int ready = poll(&fd, 1, FStop != nullptr ? std::min(left, STOP_SLICE_MS) : left);
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw tLineError(FName + ": " + what + " failed (poll)");
    }
}

pg_result* tPgConnection::WaitForResults(const std::string& what)
{
    try {
        // PQflush returns 1 while part of the query is still unsent.
        while (PQflush(FConn) == 1)
            WaitForSocket(true, what);
        while (PQisBusy(FConn)) {
            WaitForSocket(false, what);
            if (!PQconsumeInput(FConn))
                throw tLineError(FName + ": " + what + " failed (" + Trimmed(PQerrorMessage(FConn)) + ")");
        }
    } catch (const tLineError&) {
        // Ask the server to stop and drop whatever comes: the next statement starts clean.
        if (PGcancel* cancel = PQgetCancel(FConn)) {
            char buffer[256];
            PQcancel(cancel, buffer, sizeof buffer);
            PQfreeCancel(cancel);
        }
        FBroken = true;
        throw;
    }
    // Several results for a script: keep the last, stop at the first error.
    pg_result* last = nullptr;
    while (pg_result* r = PQgetResult(FConn)) {
        if (last)
            PQclear(last);
        last = r;
        while (PQisBusy(FConn)) {
            WaitForSocket(false, what);
            if (!PQconsumeInput(FConn))
                break;
        }
    }
    return last;
}

tPgRows tPgConnection::Exec(const std::string& sql, const tPgParams& params)
{
    if (FBroken)
        throw tLineError(FName + ": connection given up after a time-out");
    // Each statement gets its own full time-out, not what is left from the previous one.
    FDeadlineMs = NowMs() + FTimeoutMs;
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    if (!PQsendQueryParams(FConn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0))
        throw tLineError(FName + ": statement not sent (" + Trimmed(PQerrorMessage(FConn)) + ")");
    std::unique_ptr<pg_result, void (*)(pg_result*)> result(WaitForResults("a statement"), PQclear);
    // No result at all counts as a failure.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw tLineError(FName + ": " +
                         (result ? Trimmed(PQresultErrorMessage(result.get())) : std::string("no result")));
    tPgRows rows;
    const int columns = PQnfields(result.get());
    for (int c = 0; c < columns; ++c)
        rows.Columns.emplace_back(PQfname(result.get(), c));
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        auto& row = rows.Rows.emplace_back();
        for (int c = 0; c < columns; ++c)
            row.push_back(PQgetisnull(result.get(), r, c) ? std::nullopt
                                                          : std::optional<std::string>(PQgetvalue(result.get(), r, c)));
    }
    return rows;
}

void tPgConnection::ExecScript(const std::string& sql)
{
    if (FBroken)
        throw tLineError(FName + ": connection given up after a time-out");
    FDeadlineMs = NowMs() + FTimeoutMs;
    // Unlike PQsendQueryParams, PQsendQuery accepts several statements separated by semicolons,
    // which is why scripts carry no bound values.
    if (!PQsendQuery(FConn, sql.c_str()))
        throw tLineError(FName + ": script not sent (" + Trimmed(PQerrorMessage(FConn)) + ")");
    std::unique_ptr<pg_result, void (*)(pg_result*)> result(WaitForResults("a script"), PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw tLineError(FName + ": " +
                         (result ? Trimmed(PQresultErrorMessage(result.get())) : std::string("no result")));
}

tPgTransaction::tPgTransaction(tPgConnection& db, const std::string& mode) : FDb(db)
{
    FDb.Exec(mode.empty() ? "BEGIN" : "BEGIN " + mode);
}

tPgTransaction::~tPgTransaction()
{
    if (!FOpen)
        return;
    // A destructor must not throw. On a broken connection, Exec throws at once and the throw is
    // swallowed here.
    try {
        FDb.Exec("ROLLBACK");
    } catch (const tLineError&) {
        // The connection is gone: the server rolls the transaction back by itself.
    }
}

void tPgTransaction::Commit()
{
    FDb.Exec("COMMIT");
    // Cleared only after COMMIT succeeds, so a failed COMMIT still gets its ROLLBACK attempt in
    // the destructor.
    FOpen = false;
}
