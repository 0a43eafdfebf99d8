#pragma once
// A run's outcome, decided once when the run ends and written with it; every figure reads it.
#include <optional>
#include <string>

enum class tRunOutcome { PASSED, FAILED, ABORTED, INCOMPLETE };

/// The outcome's name as the journal stores it: "passed", "failed", "aborted", "incomplete".
const char* OutcomeName(tRunOutcome outcome);
/// The outcome a stored name stands for; none for a text that names no outcome.
std::optional<tRunOutcome> OutcomeOf(const std::string& name);
/// The outcome of a run from its result code: a pass (4), a failure (1, 2), anything else that
/// ended cut the run short; a run that never ended is incomplete.
tRunOutcome OutcomeOfResult(bool ended, int result);
