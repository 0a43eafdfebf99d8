// The journal's store and forward to the line's server.
#include "line/LineForward.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "journal/JournalSql.h"
#include "journal/RunRecord.h"
#include "journal/SqliteRunJournal.h"
#include "line/LineSchema.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 1000;  ///< the station may be writing a step
constexpr int FORWARDER_NICE = 10;     ///< the forwarder thread's scheduling niceness

long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One run in one statement (journal/RunRecord.h makes it from the record's table): the run's
// row first; the other rows are inserted for the runs that row inserted, so a run the line
// already has adds nothing. Each of a run's tables travels as one array per column. The
// station's contact row carries the backlog left after this run.
const std::string& DeliverRunStatement()
{
    static const std::string sql = DeliverRunSql();
    return sql;
}

/// The journal's rows of one run, table by table as the statement takes them.
const std::vector<tForwardSelect>& RunRows()
{
    static const std::vector<tForwardSelect> selects = ForwardSelects();
    return selects;
}

/// Text as the server takes it: valid UTF-8 without NUL; anything else becomes '?', so that one
/// odd byte in a prompt never holds every later run back.
std::string ServerText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && c != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
        if (valid && length > 1 && c < 0xC2)
            valid = false;  // an overlong two-byte form
        out.append(valid ? text.substr(i, length) : std::string("?"));
        i += valid ? length : 1;
    }
    return out;
}

std::string RealText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::optional<std::string> ColumnText(const tJournalStatement& q, int column, const std::string& cast)
{
    if (q.IsNull(column))
        return std::nullopt;
    if (cast == "integer" || cast == "bigint")
        return std::to_string(q.Int(column));
    if (cast == "float8")
        return RealText(q.Real(column));
    return ServerText(q.Text(column));
}

/// A PostgreSQL array literal built element by element: every element quoted, NULL bare.
class tPgArray {
public:
    void Add(const std::optional<std::string>& value)
    {
        FText += FText.size() > 1 ? "," : "";
        if (!value) {
            FText += "NULL";
            return;
        }
        FText += '"';
        for (const char c : *value) {
            if (c == '"' || c == '\\')
                FText += '\\';
            FText += c;
        }
        FText += '"';
    }
    std::string Text() const { return FText + "}"; }

private:
    std::string FText = "{";
};

void AddRunRow(sqlite3* db, int64_t run, tPgParams& params)
{
    const tForwardSelect& row = RunRows().front();
    tJournalStatement q(db, row.Sql);
    q.Bind(1, run);
    if (!q.Step())
        throw tJournalError("journal: run " + std::to_string(run) + " is gone");
    for (size_t c = 0; c < row.Casts.size(); ++c)
        params.push_back(ColumnText(q, static_cast<int>(c), row.Casts[c]));
}

void AddColumns(sqlite3* db, const tForwardSelect& table, int64_t run, tPgParams& params)
{
    std::vector<tPgArray> columns(table.Casts.size());
    tJournalStatement q(db, table.Sql);
    q.Bind(1, run);
    while (q.Step())
        for (size_t c = 0; c < columns.size(); ++c)
            columns[c].Add(ColumnText(q, static_cast<int>(c), table.Casts[c]));
    for (const tPgArray& column : columns)
        params.push_back(column.Text());
}

}  // namespace

tJournalOutbox::tJournalOutbox(const std::string& journalPath)
{
    if (sqlite3_open_v2(journalPath.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        const std::string failure = JournalFailure(FDb, "open");
        sqlite3_close(FDb);
        throw tJournalError(failure);
    }
    sqlite3_busy_timeout(FDb, BUSY_TIMEOUT_MS);
    try {
        PrepareJournalSchema(FDb);  // a journal of an older station forwards as this one's
    } catch (...) {
        sqlite3_close(FDb);
        throw;
    }
}

tJournalOutbox::~tJournalOutbox()
{
    sqlite3_close_v2(FDb);
}

tForwardBacklog tJournalOutbox::Backlog()
{
    tJournalStatement q(FDb, "SELECT count(*), (SELECT start FROM runs WHERE complete = 1 AND id > ?1 ORDER BY id "
                             "LIMIT 1) FROM runs WHERE complete = 1 AND id > ?1");
    q.Bind(1, ForwardedThrough(FDb));
    tForwardBacklog backlog;
    if (q.Step()) {
        backlog.Waiting = static_cast<size_t>(q.Int(0));
        backlog.OldestStart = q.Text(1);
    }
    return backlog;
}

std::optional<int64_t> tJournalOutbox::NextRun(int64_t settledThrough)
{
    tJournalStatement q(FDb, "SELECT id FROM runs WHERE complete = 1 AND id > ?1 AND id <= ?2 ORDER BY id LIMIT 1");
    q.Bind(1, ForwardedThrough(FDb)).Bind(2, settledThrough);
    if (!q.Step())
        return std::nullopt;
    return q.Int(0);
}

int64_t tJournalOutbox::NewestComplete()
{
    tJournalStatement q(FDb, "SELECT IFNULL(MAX(id), 0) FROM runs WHERE complete = 1");
    return q.Step() ? q.Int(0) : 0;
}

bool tJournalOutbox::Deliver(tPgConnection& server, const std::string& station, int64_t run, size_t backlogAfter)
{
    tPgParams params{ServerText(station), std::to_string(run)};
    // One read transaction: the run's rows as one snapshot of the file.
    JournalExecute(FDb, "BEGIN");
    try {
        AddRunRow(FDb, run, params);
        params.emplace_back(std::to_string(backlogAfter));
        for (size_t t = 1; t < RunRows().size(); ++t)
            AddColumns(FDb, RunRows()[t], run, params);
        JournalExecute(FDb, "COMMIT");
    } catch (...) {
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    const tPgRows inserted = server.Exec(DeliverRunStatement(), params);
    return !inserted.Rows.empty() && inserted.Rows[0][0] == std::optional<std::string>("1");
}

void tJournalOutbox::MarkDelivered(int64_t run)
{
    NoteForwardedThrough(FDb, run);
}

void CheckLineJournal(tPgConnection& server)
{
    const tLineVersion version = ReadLineVersion(server);
    // The station forwards every column of its record: a line made before some of them cannot
    // take its runs.
    if (version.SchemaVersion < LINE_SCHEMA_VERSION)
        throw tLineError(server.Name() + ": line tables of schema version " + std::to_string(version.SchemaVersion) +
                         " are older than this station's " + std::to_string(LINE_SCHEMA_VERSION) +
                         " (stationtool line init brings them up)");
}

int ForwardJournal(tPgConnection& server, const std::string& journalPath, const std::string& station, int maxRuns)
{
    tJournalOutbox outbox(journalPath);
    CheckLineJournal(server);
    const int64_t settled = outbox.NewestComplete();
    size_t waiting = outbox.Backlog().Waiting;
    int delivered = 0;
    for (int sent = 0; maxRuns == 0 || sent < maxRuns; ++sent) {
        const std::optional<int64_t> run = outbox.NextRun(settled);
        if (!run)
            break;
        waiting = waiting > 0 ? waiting - 1 : 0;
        delivered += outbox.Deliver(server, station, *run, waiting) ? 1 : 0;
        outbox.MarkDelivered(*run);
    }
    return delivered;
}

tLineForwarder::tLineForwarder(tForwardSettings settings, tForwardLog log)
        : FSettings(std::move(settings)), FLog(std::move(log)), FThread([this] { Loop(); })
{}

tLineForwarder::~tLineForwarder()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void tLineForwarder::RunsSettled()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSettleAsked = true;
    }
    FWake.notify_all();
}

tForwardBacklog tLineForwarder::Backlog() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FBacklog;
}

void tLineForwarder::Publish(const tForwardBacklog& backlog)
{
    std::lock_guard<std::mutex> lock(FLock);
    FBacklog = backlog;
}

bool tLineForwarder::RetryDue() const
{
    return FRetryMs == 0 || NowMs() >= FRetryAtMs;
}

void tLineForwarder::Loop()
{
    // Background work: the station's own thread goes first whenever both want a core.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), FORWARDER_NICE);
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStop) {
        lock.unlock();
        Pass();
        lock.lock();
        long long wait = FSettings.LookEveryMs;
        if (FRetryMs > 0)
            wait = std::clamp(FRetryAtMs - NowMs(), 1LL, wait);
        FWake.wait_for(lock, std::chrono::milliseconds(wait), [this] { return FStop || FSettleAsked; });
    }
}

void tLineForwarder::Pass()
{
    bool settle = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        settle = FSettleAsked;
        FSettleAsked = false;
    }
    if (!FOutbox && access(FSettings.JournalPath.c_str(), F_OK) != 0)
        return;  // no run made yet
    try {
        if (!FOutbox)
            FOutbox = std::make_unique<tJournalOutbox>(FSettings.JournalPath);
        if (settle)
            FSettledThrough = FOutbox->NewestComplete();
        const tForwardBacklog backlog = FOutbox->Backlog();
        Publish(backlog);
        if (backlog.Waiting > 0 && RetryDue())
            DeliverSettled();
    } catch (const std::exception& e) {
        Failed(e.what());
    }
}

void tLineForwarder::DeliverSettled()
{
    if (!FServer) {
        FServer = std::make_unique<tPgConnection>(FSettings.Url, FSettings.TimeoutMs, &FStop);
        CheckLineJournal(*FServer);
    }
    tForwardBacklog backlog = Backlog();
    while (!FStop) {
        const std::optional<int64_t> run = FOutbox->NextRun(FSettledThrough);
        if (!run)
            break;
        backlog.Waiting = backlog.Waiting > 0 ? backlog.Waiting - 1 : 0;
        if (FOutbox->Deliver(*FServer, FSettings.Station, *run, backlog.Waiting))
            ++FDelivered;
        FOutbox->MarkDelivered(*run);
        Publish(backlog);
    }
    Publish(FOutbox->Backlog());
    // Nothing left: the connection goes, so that a line of hundreds of stations holds only the
    // connections of those delivering at the moment.
    FServer.reset();
    if (FFailing && FLog)
        FLog("LINE: RUNS FORWARDED AGAIN");
    FFailing = false;
    FRetryMs = 0;
}

void tLineForwarder::Failed(const std::string& why)
{
    // A stop is no failure worth a line.
    FServer.reset();
    FOutbox.reset();
    if (FStop)
        return;
    FRetryMs = FRetryMs == 0 ? FSettings.FirstRetryMs : std::min(2 * FRetryMs, FSettings.LongestRetryMs);
    FRetryAtMs = NowMs() + FRetryMs;
    if (!FFailing && FLog)
        FLog("LINE: RUNS NOT FORWARDED (" + why + ")");
    FFailing = true;
}
