#pragma once
// The journal's store and forward: every complete run of the station's journal file goes to the
// line's journal tables, in run order, with the station's name and the local run id as its key.
// A run travels as one statement (its row, functions, steps, measurements and diagnoses, and the
// station's contact row), so it lands whole or not at all; a run the line already has changes
// nothing. The journal file notes how far the delivery has come (RunForwarder.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal/RunForwarder.h"
#include "line/PgConnection.h"

struct sqlite3;

/// The complete runs of one journal file that the line has not yet had, oldest first.
class tJournalOutbox {
public:
    /// Opens the journal file (never through a symbolic link, never creating it); throws
    /// tJournalError when it cannot.
    explicit tJournalOutbox(const std::string& journalPath);
    ~tJournalOutbox();
    tJournalOutbox(const tJournalOutbox&) = delete;
    tJournalOutbox& operator=(const tJournalOutbox&) = delete;

    /// Counts what waits above the delivered mark; settledThrough limits nothing (it is for
    /// NextRun), every complete run counts.
    tForwardBacklog Backlog();
    /// The oldest waiting complete run with an id up to settledThrough; nullopt when none.
    std::optional<int64_t> NextRun(int64_t settledThrough);
    /// The newest complete run's id (0 when none).
    int64_t NewestComplete();
    /// Delivers run to the line in one statement; backlogAfter goes to the station's contact
    /// row. False when the line had the run already.
    bool Deliver(tPgConnection& server, const std::string& station, int64_t run, size_t backlogAfter);
    /// Notes run as delivered in the journal file.
    void MarkDelivered(int64_t run);

private:
    sqlite3* FDb = nullptr;
};

/// Delivers every waiting complete run of the journal at journalPath (up to maxRuns, 0: all)
/// over server; returns the number the line did not have. Throws tLineError or tJournalError.
int ForwardJournal(tPgConnection& server, const std::string& journalPath, const std::string& station, int maxRuns = 0);

/// Throws tLineError when the server's line tables have no journal (an older schema).
void CheckLineJournal(tPgConnection& server);

struct tForwardSettings {
    std::string Url;
    std::string Station;
    std::string JournalPath;
    int TimeoutMs = 3000;        ///< each exchange with the server
    int FirstRetryMs = 1000;     ///< after a failed delivery; doubles up to LongestRetryMs
    int LongestRetryMs = 60000;  ///< the longest pause between two tries
    int LookEveryMs = 1000;      ///< how often it counts the backlog without being told
};

/// Told what the forwarder did worth a line of the station's log.
using tForwardLog = std::function<void(const std::string&)>;

/// The forwarder of a station on a line: a thread of its own with its own connection, so that
/// no run ever waits on the server. It delivers whenever the run driver says its runs are
/// settled (and at its start, everything in the file is), connects only while it has runs to
/// deliver, retries a failed delivery after a back-off that doubles, and stops within
/// PgConnection's stop slice when destroyed.
class tLineForwarder : public IRunForwarder {
public:
    explicit tLineForwarder(tForwardSettings settings, tForwardLog log = {});
    ~tLineForwarder() override;
    tLineForwarder(const tLineForwarder&) = delete;
    tLineForwarder& operator=(const tLineForwarder&) = delete;

    void RunsSettled() override;
    tForwardBacklog Backlog() const override;
    /// Runs delivered since the start (a run the line already had is not counted).
    int Delivered() const { return FDelivered.load(); }

private:
    void Loop();
    void Pass();
    void DeliverSettled();
    void Publish(const tForwardBacklog& backlog);
    void Failed(const std::string& why);
    bool RetryDue() const;

    tForwardSettings FSettings;
    tForwardLog FLog;
    std::unique_ptr<tJournalOutbox> FOutbox;
    std::unique_ptr<tPgConnection> FServer;
    int64_t FSettledThrough = 0;
    int FRetryMs = 0;
    long long FRetryAtMs = 0;
    bool FFailing = false;  ///< the current spell of failures has been logged

    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FSettleAsked = true;  ///< everything in the file at the start is settled
    tForwardBacklog FBacklog;
    std::atomic<bool> FStop{false};
    std::atomic<int> FDelivered{0};
    std::thread FThread;  ///< last: started once everything above is made
};
