#include "engine/LimitWindows.h"

#include "boards/tPE2013.h"
#include "engine/StepRun.h"
#include "model/Globals.h"
#include "model/tStep.h"

namespace {

// Image offsets of a sub-channel's limit words, from 8s.
constexpr int OLD_LOWER_OFFSET = 1;
constexpr int OLD_UPPER_OFFSET = 3;
constexpr int NEW_LOWER_OFFSET = 5;
constexpr int NEW_UPPER_OFFSET = 7;

/// A limit word arrives low byte first from the setters; exchanging its bytes in the image
/// puts the value's high byte first, as the board reads it.
void ToBoardOrder(tPE2013& board, int s, int offset)
{
    board.SwapBytes(static_cast<uint8_t>(8 * s + offset));
}

}  // namespace

tLimitWords WordsOf(const tVoltWindow& window)
{
    return {tStep::cv(window.Lower), tStep::cv(window.Upper)};
}

void WriteNewWindow(tPE2013& board, int s, tLimitWords window)
{
    board.SetNewLimits(s, window.Lower, window.Upper);
    ToBoardOrder(board, s, NEW_UPPER_OFFSET);
    ToBoardOrder(board, s, NEW_LOWER_OFFSET);
}

void WriteOldWindow(tPE2013& board, int s, tLimitWords window)
{
    board.SetOldLimits(s, window.Lower, window.Upper);
    ToBoardOrder(board, s, OLD_UPPER_OFFSET);
    ToBoardOrder(board, s, OLD_LOWER_OFFSET);
}

uint8_t SettleFilter(tStepRun& run, uint8_t r)
{
    tStep& step = run.S;
    const tStepContext& C = run.C;
    const double DurDelay = C.Config.DurDelay;
    if (!(DurDelay > 0))
        return r;
    const double now = C.Clock.Now();
    if (step.bDur) {
        if (r == trNOTCOMPLETE && now - step.fDur < DurDelay)
            r = trREPEAT;
        else
            step.bDur = false;
    } else if (r == trNOTCOMPLETE) {
        r = trREPEAT;
        step.fDur = now;
        step.bDur = true;
    }
    return r;
}

bool Settling(const tStepRun& run, uint8_t r)
{
    return r == trREPEAT && run.C.Config.DurDelay > 0 && run.S.bDur;
}

void StartSettle(tStep& step)
{
    step.bDur = false;
}
