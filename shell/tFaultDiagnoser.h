#pragma once
// The diagnosis line of a failed or held conductivity step: which pins are wrong now, worked
// out from the boards' last readings, shown in lblDiagnosis until the next step, logged and
// written to the run journal.
#include <string>

#include "engine/FaultDiagnosis.h"
#include "engine/Station.h"
#include "journal/RunJournal.h"

class tFaultDiagnoser {
public:
    explicit tFaultDiagnoser(const tStepContext& context) : C(context) {}

    /// The run's journal the findings go to; none: they are only shown and logged.
    void SetJournal(IRunJournal* journal) { Journal = journal; }
    /// A waiting step has not passed: diagnoses it, at most once a second.
    void StepHolds(const tStep& step);
    /// Works out which pins are wrong now; shows, logs and journals the line when it changed.
    void DiagnoseStep(const tStep& step);
    void ClearDiagnosis();
    /// The line shown, empty when none.
    const std::string& Diagnosis() const { return FDiagnosis; }
    /// The findings behind that line.
    const std::vector<tFaultFinding>& Findings() const { return FFindings; }

private:
    void ShowHeldGuidance(const tStep& step);

    tStepContext C;
    IRunJournal* Journal = nullptr;
    double LastDiagnosis = 0;  ///< when the held step was last diagnosed
    std::string FDiagnosis;
    std::vector<tFaultFinding> FFindings;
};
