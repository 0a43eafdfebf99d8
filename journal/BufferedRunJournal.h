#pragma once
// A run journal that never loses a run: it keeps every record of the run in memory while
// passing them to the file as they come (so a station killed mid-run leaves its finished
// steps), and when the file cannot be written (a reader's lock held past the busy time-out, a
// full disk, a file that cannot be opened) the run waits in a bounded queue and is written
// whole, in one transaction, at the next run, at its end, or when the idle timer asks.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "journal/RunJournal.h"

/// Every record of one run, as the station gave them.
struct tJournalRunRecord {
    tJournalRun Run;
    std::vector<tJournalStep> Steps;
    std::vector<tJournalFunction> Functions;
    std::vector<tJournalDiagnosis> Diagnoses;
    bool Ended = false;
    int Result = 0;
    std::string Verdict;
    std::string End;
};

/// A journal file that takes a whole run in one transaction, in place of whatever part of that
/// run (the row with its start, host, test and part) reached it before. A failure
/// goes to the file's fault callback, as every other write.
class IWholeRunWriter {
public:
    virtual ~IWholeRunWriter() = default;
    virtual void WriteRun(const tJournalRunRecord& run) = 0;
};

/// How many finished runs may wait for the file; beyond it the oldest are dropped and logged.
constexpr size_t MAX_WAITING_RUNS = 1000;

/// Told how many runs wait whenever that number changes.
using tJournalWaiting = std::function<void(size_t waiting)>;

class tBufferedRunJournal : public IRunJournal {
public:
    /// open makes the file at path; fault is told once per spell of failures (again only after
    /// a write has gone through); waiting is told the number of runs that wait.
    tBufferedRunJournal(tJournalOpener open, std::string path, tJournalFault fault, tJournalWaiting waiting,
                        size_t limit = MAX_WAITING_RUNS);

    void BeginRun(const tJournalRun& run) override;
    void AddStep(const tJournalStep& step) override;
    void AddFunction(const tJournalFunction& function) override;
    void AddDiagnosis(const tJournalDiagnosis& diagnosis) override;
    /// Ends the run; called again before the next BeginRun it corrects the verdict.
    void EndRun(int result, const std::string& verdict, const std::string& end) override;

    /// Writes the waiting runs, oldest first, until one does not go through.
    void Flush();
    size_t Waiting() const { return FBacklog.size(); }

private:
    bool EnsureOpen();
    /// Passes one record of the live run to the file; on a failure the run stops going live.
    template <typename F>
    void Live(F&& write);
    /// Calls into the file; true when no failure was reported meanwhile.
    template <typename F>
    bool Attempt(F&& write);
    bool WriteWhole(const tJournalRunRecord& run);
    void Queue(tJournalRunRecord run);
    void OnFault(const std::string& reason);
    void TellWaiting();

    tJournalOpener FOpen;
    std::string FPath;
    tJournalFault FFault;
    tJournalWaiting FWaiting;
    size_t FLimit;

    std::unique_ptr<IRunJournal> FFile;
    bool FCallFailed = false;  ///< a failure was reported during the current call into the file
    bool FReported = false;    ///< the current spell of failures has been told

    tJournalRunRecord FRun;  ///< the current run, or the last one until the next starts
    bool FInRun = false;
    bool FLive = false;  ///< the current run's records reach the file as they come
    enum class tLastRunAt { NOWHERE, FILE, QUEUE } FLastAt = tLastRunAt::NOWHERE;
    std::deque<tJournalRunRecord> FBacklog;
    size_t FToldWaiting = 0;
};
