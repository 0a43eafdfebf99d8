/*
 * Gathers the failed functions and the first diagnosis during a run, and turns them into the text
 * shown under the verdict. Clear is called when a run starts, NoteFailure and NoteDiagnosis as
 * steps fail, and Show at the end. Lines builds at most five lines from the kept state. Every
 * screen access first checks that the summary label exists.
 */
#include "shell/FailureSummary.h"

#include "platform/ScreenModel.h"

namespace {
/// Failed functions listed by name; the rest are counted on one line.
constexpr size_t LISTED_FAILURES = 3;
}  // namespace

void tFailureSummary::Clear(tScreenModel& screen)
{
    Failures.clear();
    FirstDiagnosis.clear();
    // A window without the label still has its kept lines cleared.
    if (!screen.Has(FAIL_SUMMARY_LABEL))
        return;
    screen[FAIL_SUMMARY_LABEL].Caption.clear();
    screen[FAIL_SUMMARY_LABEL].Visible = false;
}

void tFailureSummary::NoteFailure(const std::string& function, int32_t step, const std::string& prompt)
{
    // For example "FAILED: POWER, STEP 7", followed by a space and the prompt when there is one.
    std::string line = "FAILED: " + function + ", STEP " + std::to_string(step);
    if (!prompt.empty())
        line += " " + prompt;
    Failures.push_back(line);
}

void tFailureSummary::NoteDiagnosis(const std::string& diagnosis)
{
    // An empty diagnosis does not count as the first, so a later non-empty one still takes its
    // place.
    if (FirstDiagnosis.empty())
        FirstDiagnosis = diagnosis;
}

std::vector<std::string> tFailureSummary::Lines() const
{
    std::vector<std::string> lines;
    // Five failures give three named lines plus "AND 2 MORE FAILED FUNCTIONS"; the diagnosis line
    // can bring the total to five.
    for (size_t k = 0; k < Failures.size() && k < LISTED_FAILURES; ++k)
        lines.push_back(Failures[k]);
    if (Failures.size() > LISTED_FAILURES)
        lines.push_back("AND " + std::to_string(Failures.size() - LISTED_FAILURES) + " MORE FAILED FUNCTIONS");
    if (!FirstDiagnosis.empty())
        lines.push_back("FIRST FINDING: " + FirstDiagnosis);
    return lines;
}

void tFailureSummary::Show(tScreenModel& screen) const
{
    // A diagnosis alone is never shown: with no failed function the summary stays hidden.
    if (Empty() || !screen.Has(FAIL_SUMMARY_LABEL))
        return;
    std::string text;
    for (const std::string& line : Lines())
        text += (text.empty() ? "" : "\n") + line;
    screen[FAIL_SUMMARY_LABEL].Caption = text;
    screen[FAIL_SUMMARY_LABEL].Visible = true;
    // The summary carries the first diagnosis; the live diagnosis line under it would repeat it.
    if (screen.Has("lblDiagnosis"))
        screen["lblDiagnosis"].Visible = false;
}
