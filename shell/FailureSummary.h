#pragma once
// What a failed run leaves on screen under its verdict: the failed functions with the step each
// failed at, and the first diagnosis; kept until the next run starts.
#include <cstdint>
#include <string>
#include <vector>

class tScreenModel;

/// The label the summary is drawn in, when the window has one.
inline constexpr const char* FAIL_SUMMARY_LABEL = "lblFailSummary";

class tFailureSummary {
public:
    /// A run starts: nothing has failed yet, and the last run's summary leaves the screen.
    void Clear(tScreenModel& screen);
    /// A function failed at step `step` (its prompt).
    void NoteFailure(const std::string& function, int32_t step, const std::string& prompt);
    /// A step failed or was skipped with this diagnosis ("" when none); the first one is kept.
    void NoteDiagnosis(const std::string& diagnosis);
    /// The summary's lines: one per failed function (the first few), then the first diagnosis.
    std::vector<std::string> Lines() const;
    /// Shows the lines under the verdict when anything failed.
    void Show(tScreenModel& screen) const;
    bool Empty() const { return Failures.empty(); }

private:
    std::vector<std::string> Failures;
    std::string FirstDiagnosis;
};
