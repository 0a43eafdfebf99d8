#pragma once
// The step the run stands at.
#include "engine/Station.h"

/// Step iCurrStep of function iFuncCount, or none outside the loaded lists.
inline tStep* CurrentStepOf(const tLoadedProgram& test, const tRunState& run)
{
    if (run.iFuncCount < 1 || static_cast<size_t>(run.iFuncCount) >= test.ltFuncList.size())
        return nullptr;
    const tStepList& steps = test.ltFuncList[static_cast<size_t>(run.iFuncCount)];
    if (run.iCurrStep < 1 || static_cast<size_t>(run.iCurrStep) >= steps.size())
        return nullptr;
    return steps[static_cast<size_t>(run.iCurrStep)].get();
}
