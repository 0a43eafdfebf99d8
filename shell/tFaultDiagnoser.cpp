#include "shell/tFaultDiagnoser.h"

#include "engine/FaultDiagnosis.h"
#include "engine/StepKinds.h"
#include "platform/StationLog.h"
#include "shell/HoldGuidance.h"

namespace {
/// The diagnosis of a held step is worked out again at most this often.
constexpr double REDIAGNOSIS_MS = 1000;
constexpr const char* GUIDANCE_LABEL = "lblGuidance";
constexpr const char* RUN_BAR = "pnlRun";
}  // namespace

void tFaultDiagnoser::StepHolds(const tStep& step)
{
    if (!IsDiagnosed(step.iType))
        return;
    if (LastDiagnosis != 0 && (C.Clock.Now() - LastDiagnosis) * MILLIPERDAY < REDIAGNOSIS_MS)
        return;
    DiagnoseStep(step);
}

void tFaultDiagnoser::DiagnoseStep(const tStep& step)
{
    LastDiagnosis = C.Clock.Now();
    // A part taken off reads open everywhere: that is no fault of its pins.
    if (C.Boards.PE2014 == nullptr || C.Boards.PE2014->DataBytes[CONNLS_POS] != PART_CONNECTED)
        return;
    const std::vector<tFaultFinding> findings = DiagnoseFaults(GatherDiagnosisInput(C, step));
    const std::string line = DiagnosisLine(findings);
    if (line.empty() || line == FDiagnosis)
        return;
    FDiagnosis = line;
    FFindings = findings;
    LogLine("DIAGNOSIS: " + step.sPrompt + ": " + line);
    if (Journal)
        for (const tFaultFinding& f : findings)
            Journal->AddDiagnosis({C.Run.iFuncCount, C.Run.iCurrStep, f.Kind, f.Pins, f.Text});
    if (C.Screen.Has("lblDiagnosis")) {
        C.Screen["lblDiagnosis"].Caption = line;
        C.Screen["lblDiagnosis"].Visible = true;
    }
    ShowHeldGuidance(step);
}

void tFaultDiagnoser::ShowHeldGuidance(const tStep& step)
{
    // A step that holds while the run bar is up says in plain words what is wrong, what to do
    // and which key stops the run; the failed and paused bars keep their own guidance.
    if (!C.Screen.Has(GUIDANCE_LABEL) || !C.Screen.Has(RUN_BAR) || !C.Screen[RUN_BAR].Visible)
        return;
    const std::string what = HoldGuidance(FFindings, step);
    tScreenElement& guidance = C.Screen[GUIDANCE_LABEL];
    guidance.Caption = what + "\n" + BarKeys(C.Screen, RUN_BAR);
    guidance.Visible = true;
    LogLine("GUIDANCE: " + what);
}

void tFaultDiagnoser::ClearDiagnosis()
{
    LastDiagnosis = 0;
    if (FDiagnosis.empty())
        return;
    FDiagnosis.clear();
    FFindings.clear();
    if (C.Screen.Has("lblDiagnosis")) {
        C.Screen["lblDiagnosis"].Caption.clear();
        C.Screen["lblDiagnosis"].Visible = false;
    }
    if (C.Screen.Has(GUIDANCE_LABEL) && C.Screen.Has(RUN_BAR) && C.Screen[RUN_BAR].Visible)
        C.Screen[GUIDANCE_LABEL].Visible = false;
}
