/*
 * Turns a run's outcome into the name the journal stores and back, and derives it from whether the
 * run ended and its result code; an ended run with result 3, for example, is aborted.
 */
#include "journal/RunOutcome.h"

namespace {
constexpr int RESULT_FAILED = 1;
constexpr int RESULT_SUDDEN_FAIL = 2;
constexpr int RESULT_PASSED = 4;

// These names are in the enum's order, because OutcomeName indexes this array by the enum's value.
const char* const NAMES[] = {"passed", "failed", "aborted", "incomplete"};
}  // namespace

const char* OutcomeName(tRunOutcome outcome)
{
    return NAMES[static_cast<int>(outcome)];
}

std::optional<tRunOutcome> OutcomeOf(const std::string& name)
{
    for (const tRunOutcome o :
         {tRunOutcome::PASSED, tRunOutcome::FAILED, tRunOutcome::ABORTED, tRunOutcome::INCOMPLETE})
        if (name == OutcomeName(o))
            return o;
    return std::nullopt;
}

tRunOutcome OutcomeOfResult(bool ended, int result)
{
    if (!ended)
        return tRunOutcome::INCOMPLETE;
    if (result == RESULT_PASSED)
        return tRunOutcome::PASSED;
    if (result == RESULT_FAILED || result == RESULT_SUDDEN_FAIL)
        return tRunOutcome::FAILED;
    return tRunOutcome::ABORTED;
}
