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
    std::string Diagnosis;   ///< the run's diagnosis lines, "; " between them
    std::string Outcome;     ///< "passed", "failed", "aborted" or "incomplete" (RunOutcome.h)
    bool FirstRun = false;   ///< the first run of its part; false for a retest
    bool FirstPass = false;  ///< that first run passed with no failed step repeated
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

/// The runs a report covers; an empty field chooses every run. Days are "YYYY-MM-DD" and
/// compared with the first ten characters of a run's start, so both the local time and the
/// ISO 8601 start give the run's day.
struct tJournalFilter {
    std::string From{};      ///< the first day, included
    std::string To{};        ///< the last day, included
    std::string Test{};      ///< the test's name
    std::string Station{};   ///< the station that made the run
    std::string Revision{};  ///< the program revision that judged the part

    bool Empty() const { return From.empty() && To.empty() && Test.empty() && Station.empty() && Revision.empty(); }
};

/// The runs a report covers at a glance.
struct tJournalSummary {
    int Runs = 0;          ///< every run, complete or not
    int Parts = 0;         ///< parts: distinct serials, else scan texts; a run with neither is a part of its own
    int Passed = 0;        ///< runs that passed their part
    int Failed = 0;        ///< runs that failed it
    int Aborted = 0;       ///< runs that ended without a verdict on the part
    int Incomplete = 0;    ///< runs that never ended
    int FirstRuns = 0;     ///< judged runs that were their part's first (the first-pass yield's parts)
    int FirstPassed = 0;   ///< of those, passed
    std::string FirstDay;  ///< the days the runs started, "YYYY-MM-DD"; empty without runs
    std::string LastDay;
    bool RevisionsKnown = false;         ///< the journal records the program revision
    std::vector<std::string> Revisions;  ///< the program revisions of the runs, sorted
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

    /// From now on every figure above covers only the runs the filter chooses. A part's first
    /// run is still its first in the whole journal: a retest in the period is no first run.
    virtual void SetFilter(const tJournalFilter& filter) = 0;
    /// The chosen runs' counts, period and program revisions.
    virtual tJournalSummary Summary() = 0;
};
