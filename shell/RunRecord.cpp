// The run's record in the journal (start, each step as it ends, each function, the verdict).
// Nothing here changes what a run does: a journal that cannot be written is reported once and
// the run goes on.
#include <unistd.h>

#include <climits>
#include <cmath>

#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"

namespace {

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

/// The text after prefix when text starts with it, else empty.
std::string After(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
}

std::string NameAt(const std::vector<std::string>& names, int i)
{
    return i >= 0 && static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : std::string();
}

} // namespace

std::string TfrmTestRun::JournalPath() const
{
    const std::string& file = Settings.JournalFile;
    if (file.empty())
        return "";
    return file[0] == '/' ? file : sPath + file;
}

void TfrmTestRun::JournalRunStart()
{
    if (!Journal) {
        const std::string path = JournalPath();
        if (!path.empty() && Services.OpenJournal)
            Journal = Services.OpenJournal(path, [this](const std::string& reason) {
                LogLine("JOURNAL NOT WRITTEN: " + reason);
                DisplayStatus("JOURNAL NOT WRITTEN", clRed);
            });
        if (!Journal)
            Journal = std::make_unique<tNoJournal>();
        Diagnoser.SetJournal(Journal.get());
    }
    Diagnoser.ClearDiagnosis();
    Tally.Verdict.clear();
    tJournalRun run;
    run.Start = JournalTime(Clock.Now());
    run.Host = HostName();
    run.Test = After(sOrigin, "Column loaded: ");
    run.Part = After(sOrigin, "Part loaded: ");
    run.Scan = Selection.FTheScanString;
    Journal->BeginRun(run);
}

void TfrmTestRun::JournalStepEnd(const tStep& step, uint8_t result, double started)
{
    if (result != trNOTCOMPLETE && result != trSKIP && IsDiagnosed(step.iType) && Diagnoser.Diagnosis().empty())
        Diagnoser.DiagnoseStep(step);
    tJournalStep j;
    j.Function = iFuncCount;
    j.Step = iCurrStep;
    j.Type = step.iType;
    j.Prompt = step.sPrompt;
    j.Result = result;
    j.DurationMs = std::llround((Clock.Now() - started) * MILLIPERDAY);
    j.Repeats = Tally.Repeats;
    j.Skips = Tally.Skips;
    j.Keys = Tally.Keys;
    if (IsDiagnosed(step.iType)) {
        const std::vector<tChannelReading> readings = GatherDiagnosisInput(StepContext(), step).Readings;
        for (int i = 1; i <= step.ChannelCount() && static_cast<size_t>(i) < readings.size(); ++i) {
            const tChannelReading& r = readings[static_cast<size_t>(i)];
            if (step.ChlInStep[static_cast<size_t>(i - 1)] == '1' && r.Read)
                j.Measurements.push_back({i, NameAt(ltChlID, i), NameAt(ltCirID, i), r.Volts, r.Lower, r.Upper, false, 0});
        }
    } else if (ViewOf(step.iType) == tStepView::RESISTANCE_VIEW) {
        // The tenths type keeps its target in tenths of an ohm; the journal holds ohms.
        const double target = step.iType == STEP_FOURWIRE_TENTHS ? step.iRst / 10.0 : step.iRst;
        j.Measurements.push_back({0, "", "", unknown, 0, 0, true, target});
    }
    Journal->AddStep(j);
    Tally.Repeats = Tally.Skips = Tally.Keys = 0;
}

void TfrmTestRun::JournalFunctionEnd(uint8_t result)
{
    Journal->AddFunction({iFuncCount, NameAt(ltFuncName, iFuncCount), result, sRunResponse});
}

void TfrmTestRun::JournalRunEnd()
{
    // The stamp's own text follows the verdict on the prompt line; the verdict is the text before it.
    Journal->EndRun(GlobaltestResult, Tally.Verdict.empty() ? Screen["lblPrompt"].Caption : Tally.Verdict,
                    JournalTime(Clock.Now()));
}

void TfrmTestRun::CountOperatorChoice(uint8_t choice)
{
    if (choice == trNOTCOMPLETE) {
        ++Tally.Repeats;
        Diagnoser.ClearDiagnosis();  // the step is tried again: its old diagnosis no longer holds
    } else if (choice == trSKIP) {
        ++Tally.Skips;
    }
}
