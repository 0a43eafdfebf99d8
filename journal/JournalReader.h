#pragma once
// Reading the run journal (stationtool journal and report): the file and the monthly archive
// files beside it (journal/JournalArchive.h) are opened read-only and every filter is a bound
// parameter. With archives the answers are those the journal gave before the move: each file is
// asked on its own and the answers are merged, a run in two files (a move cut short) counted once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "journal/JournalSource.h"
#include "journal/RunJournal.h"

struct sqlite3;

/// The complete runs since a time, and of those the parts' first runs.
struct tJournalShift {
    int Tested = 0;  ///< runs that judged their part: passed or failed
    int Passed = 0;
    int FirstRuns = 0;    ///< runs that were their part's first (as the first-pass yield counts them)
    int FirstPassed = 0;  ///< of those, passed
    int CutShort = 0;     ///< runs that ended without a verdict on the part: stopped, a board fault
};

class tJournalReader : public IJournalSource {
public:
    /// Opens path and its archive files read-only; throws tJournalError when one is not a
    /// journal this tool reads.
    explicit tJournalReader(const std::string& path);
    ~tJournalReader() override;
    tJournalReader(const tJournalReader&) = delete;
    tJournalReader& operator=(const tJournalReader&) = delete;

    /// The newest runs first, at most last (0: all); only those whose serial is serial or
    /// whose scan text contains it, when it is not empty.
    std::vector<tJournalRunRow> Runs(int last, const std::string& serial) override;
    tJournalRunDetail Run(int64_t id);
    tJournalRunDetail Detail(const tJournalRunRow& row) override { return Run(row.Id); }

    /// First-pass yield per test (Day empty) and per test and day: a part's first pass is its
    /// run when the run is the first with that serial, or (a run without a serial) the first
    /// with that scan text, or every run without either.
    std::vector<tJournalCount> YieldByTest() override;
    std::vector<tJournalCount> YieldByDay() override;
    /// The runs that started at or after since ("YYYY-MM-DD HH:MM:SS"); a part whose first run
    /// lies before since has no first run in it.
    tJournalShift Shift(const std::string& since);
    /// Complete runs' wall time per day of their start ("YYYY-MM-DD"), oldest day first.
    std::vector<tJournalTime> RunTimeByDay() override;
    /// The steps' time per function name over the complete runs that ran it, most first.
    std::vector<tJournalTime> TimeByFunction() override;
    /// Failed executions per function and per step (Name "function / step").
    std::vector<tJournalCount> FailuresByFunction() override;
    std::vector<tJournalCount> FailuresByStep() override;
    /// The pins most often named by a diagnosis, most first.
    std::vector<tJournalCount> MostFailingPins(int count) override;

    /// The filter narrows each file's runs through temporary views (CHOSEN_VIEWS), so every
    /// figure and listing above reads the chosen runs only.
    void SetFilter(const tJournalFilter& filter) override;
    tJournalSummary Summary() override;

    /// The journal file's open connection, for a caller that watches the statements run on it.
    sqlite3* Connection() const;
    /// The files read: the journal, then its archives oldest first.
    size_t Files() const { return FFiles.size(); }

    class tFile;

private:
    std::vector<tJournalCount> Yield(bool byDay);
    std::vector<tJournalTime> SummedTimes(std::vector<tJournalTime> (tFile::*times)());
    std::vector<tJournalCount> Summed(std::vector<tJournalCount> (tFile::*counts)(bool), size_t limit);

    std::vector<std::unique_ptr<tFile>> FFiles;
};
