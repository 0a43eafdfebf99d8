// Fail-on conditions: the armed state and its disarm.
#include <algorithm>
#include <string>

#include "engine/Station.h"
#include "model/Globals.h"
#include "model/tStep.h"

bool tStep::FailOnIsStillOn() const
{
    return !frmTestRun->sFailOn.empty();
}

void tStep::RemoveFailOn()
{
    frmTestRun->sFailOn.clear();
    frmTestRun->ltBrdUsedFailOn.assign(MAX_BOARDS, '0');
    frmTestRun->ltChlInTreeFailOn.assign(static_cast<size_t>(std::max(frmTestRun->iChlNum, 0)), '0');
}
