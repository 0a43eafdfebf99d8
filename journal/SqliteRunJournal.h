#pragma once
// The run journal in a SQLite file of its own (journal.db beside the test database): WAL mode,
// the schema made when the file is new and versioned with PRAGMA user_version, every value
// bound. A run row is inserted at the start marked incomplete; each step is one transaction.
// A failure is reported once through the fault callback and never reaches the run.
#include <memory>
#include <string>

#include "journal/RunJournal.h"

struct sqlite3;

/// The schema version this station writes; an older journal is brought up to it on open
/// (version 2 added the indexes the tools read by, version 3 the part's serial on each run).
constexpr int JOURNAL_SCHEMA_VERSION = 3;

class tSqliteRunJournal : public IRunJournal {
public:
    tSqliteRunJournal(const std::string& path, tJournalFault fault);
    ~tSqliteRunJournal() override;
    tSqliteRunJournal(const tSqliteRunJournal&) = delete;
    tSqliteRunJournal& operator=(const tSqliteRunJournal&) = delete;

    void BeginRun(const tJournalRun& run) override;
    void AddStep(const tJournalStep& step) override;
    void AddFunction(const tJournalFunction& function) override;
    void AddDiagnosis(const tJournalDiagnosis& diagnosis) override;
    void EndRun(int result, const std::string& verdict, const std::string& end) override;

    /// True while writes reach the file.
    bool Healthy() const { return FDb != nullptr && !FFailed; }

private:
    class tStatements;
    /// Runs one write in a transaction; a failure is reported once and the journal goes quiet.
    template <typename F>
    void Guarded(const char* what, F&& write);
    void Open(const std::string& path);
    void Fail(const std::string& reason);

    sqlite3* FDb = nullptr;
    std::unique_ptr<tStatements> FSql;
    tJournalFault FFault;
    long long FRunId = 0;  ///< the run being written, 0 when none
    bool FFailed = false;
};

/// The station's journal opener: the SQLite file.
std::unique_ptr<IRunJournal> OpenSqliteRunJournal(const std::string& path, tJournalFault fault);

/// Creates the journal's tables on a new file and upgrades an older one in place; throws
/// std::runtime_error when the file holds a journal of a later version than this station writes.
void PrepareJournalSchema(sqlite3* db);
