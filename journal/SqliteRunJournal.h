#pragma once
// The run journal in a SQLite file of its own (journal.db beside the test database): WAL mode,
// the schema made when the file is new and versioned with PRAGMA user_version, every value
// bound. A run row is inserted at the start marked incomplete; each step is one transaction.
// Every failure is reported through the fault callback and never reaches the run; the next
// write tries again. The file is never opened through a symbolic link.
#include <cstdint>
#include <memory>
#include <string>

#include "journal/BufferedRunJournal.h"
#include "journal/RunJournal.h"

struct sqlite3;

/// The schema version this station writes; an older journal is brought up to it on open
/// (version 2 added the indexes the tools read by, version 3 the part's serial on each run,
/// version 4 the trace, the outcome, instants and one diagnosis row per finding).
constexpr int JOURNAL_SCHEMA_VERSION = 5;

class tSqliteRunJournal : public IRunJournal, public IWholeRunWriter {
public:
    tSqliteRunJournal(const std::string& path, tJournalFault fault);
    ~tSqliteRunJournal() override;
    tSqliteRunJournal(const tSqliteRunJournal&) = delete;
    tSqliteRunJournal& operator=(const tSqliteRunJournal&) = delete;

    void BeginRun(const tJournalRun& run) override;
    void AddStep(const tJournalStep& step) override;
    void AddFunction(const tJournalFunction& function) override;
    void AddDiagnosis(const tJournalDiagnosis& diagnosis) override;
    /// Ends the run; called again before the next BeginRun it corrects the verdict.
    void EndRun(int result, const std::string& verdict, const std::string& end) override;
    void WriteRun(const tJournalRunRecord& run) override;

    /// True when the file was opened and its schema is this station's.
    bool Healthy() const { return FDb != nullptr && FSql != nullptr; }

private:
    class tStatements;
    /// Runs one write in a transaction; a failure is rolled back and reported.
    template <typename F>
    bool Guarded(const char* what, F&& write);
    int64_t InsertRun(tStatements& q, const tJournalRun& run);
    void InsertStep(tStatements& q, int64_t runId, const tJournalStep& step);
    void InsertFunction(tStatements& q, int64_t runId, const tJournalFunction& function);
    void InsertDiagnosis(tStatements& q, int64_t runId, const tJournalDiagnosis& diagnosis);
    /// How a run ended, as CompleteRun writes it.
    struct tRunEnd {
        int Result = 0;
        std::string Verdict = "";
        std::string End = "";
        bool PartStayedOn = false;
    };
    void CompleteRun(tStatements& q, int64_t runId, const tRunEnd& run);
    void Open(const std::string& path);
    void Fail(const std::string& reason);

    sqlite3* FDb = nullptr;
    std::unique_ptr<tStatements> FSql;
    tJournalFault FFault;
    long long FRunId = 0;        ///< the run being written or last written, 0 when none
    bool FPartStayedOn = false;  ///< that run's part stayed on since a judged run of it
};

/// The station's journal opener: the SQLite file.
std::unique_ptr<IRunJournal> OpenSqliteRunJournal(const std::string& path, tJournalFault fault);

/// Creates the journal's tables on a new file and upgrades an older one in place; throws
/// std::runtime_error when the file holds a journal of a later version than this station writes.
void PrepareJournalSchema(sqlite3* db);
