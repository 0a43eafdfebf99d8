#pragma once
// The held step in plain words for the operator: what is wrong (from the diagnosis findings),
// what to do (the step's instruction text), and which key of the bar does what.
#include <string>
#include <vector>

#include "engine/FaultDiagnosis.h"

class tScreenModel;
class tStep;

/// One finding in plain words: "B5 LAMP2 reads 7.49 V, expected 8.32-8.81 V".
std::string PlainFinding(const tFaultFinding& finding);

/// What the operator reads beside a held step: the first finding in plain words (or, with none,
/// that the step has not passed) and after a colon the step's instruction, or a hint by the
/// finding's kind when the step has none.
std::string HoldGuidance(const std::vector<tFaultFinding>& findings, const tStep& step);

/// "KEYS: 1 REPEAT   2 SKIP STEP ..." from the captions of the bar's shown buttons.
std::string BarKeys(const tScreenModel& screen, const std::string& bar);
