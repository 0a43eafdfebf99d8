#pragma once
// What the journal listing and the yield report read: one station's journal file
// (tJournalReader) or the line's journal tables on its server (line/LineJournal.h). The tools
// print and draw the same figures from either.
#include <cstdint>
#include <string>
#include <vector>

#include "journal/RunJournal.h"

/// One run as the journal holds it.
struct tJournalRunRow {
    std::string Station;  ///< the station that made it, in the line's journal; empty in a station's own
    int64_t Id = 0;
    tJournalRun Run;
    std::string End;
    int Result = -1;  ///< -1 while the run is incomplete
    std::string Verdict;
    bool Complete = false;
    std::string Diagnosis;  ///< the run's diagnosis lines, "; " between them
    std::string Outcome;    ///< "passed", "failed", "aborted" or "incomplete" (RunOutcome.h)
    bool FirstRun = false;  ///< the first run of its part; false for a retest
};

/// A step as the journal holds it, with its measurements.
struct tJournalStepRow {
    tJournalStep Step;
};

/// One run whole: its row, functions, steps and diagnoses.
struct tJournalRunDetail {
    tJournalRunRow Row;
    std::vector<tJournalFunction> Functions;
    std::vector<tJournalStep> Steps;
    std::vector<int64_t> StepIds;  ///< each step's id in its journal, beside Steps
    std::vector<tJournalDiagnosis> Diagnoses;
};

/// A count under a name (a test and day, a function, a step, a pin).
struct tJournalCount {
    std::string Name;
    std::string Day;  ///< "YYYY-MM-DD" for the per-day yield, else empty
    int Runs = 0;     ///< complete runs counted
    int Passed = 0;   ///< of those, passed
    int Failures = 0;
};

/// Time spent under a name (a day, a function) over a number of complete runs.
struct tJournalTime {
    std::string Name;
    int Runs = 0;
    double TotalMs = 0;
};

class IJournalSource {
public:
    virtual ~IJournalSource() = default;

    /// The newest runs first, at most last (0: all); only the serial's, when it is not empty.
    virtual std::vector<tJournalRunRow> Runs(int last, const std::string& serial) = 0;
    /// One run of those Runs listed, whole.
    virtual tJournalRunDetail Detail(const tJournalRunRow& row) = 0;

    /// First-pass yield per test, per day and test, and per station (none for one station).
    virtual std::vector<tJournalCount> YieldByTest() = 0;
    virtual std::vector<tJournalCount> YieldByDay() = 0;
    virtual std::vector<tJournalCount> YieldByStation() { return {}; }
    virtual std::vector<tJournalTime> RunTimeByDay() = 0;
    virtual std::vector<tJournalTime> TimeByFunction() = 0;
    virtual std::vector<tJournalCount> FailuresByFunction() = 0;
    virtual std::vector<tJournalCount> FailuresByStep() = 0;
    virtual std::vector<tJournalCount> MostFailingPins(int count) = 0;
};
