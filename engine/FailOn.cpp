// Fail-on conditions: circuits that must not be present on the part. A type 10 step arms
// one; every conductivity step then tests it first, biasing each of its circuits with the
// fail-on bias list and failing when a measured channel reads inside its fail-on window.
#include <algorithm>
#include <string>

#include "engine/CircuitText.h"
#include "engine/LimitWindows.h"
#include "engine/StepRun.h"
#include "model/Globals.h"
#include "model/tStep.h"

namespace {

constexpr int PRESENT_COMPARISONS = 3;  ///< in-window comparisons in a row that make a circuit present
constexpr uint32_t REPEAT_DELAY_MS = 1;

std::string NoChannels(const tStepContext& C)
{
    return std::string(static_cast<size_t>(std::max(C.Config.iChlNum, 0)), '0');
}

/// Judges the circuit just set up. Present (1, and present set) when three comparisons in a
/// row find one of its measured channels inside its window; absent (0) at a clean comparison
/// that has settled. A clean reading that has not settled yet is no sign of presence: the
/// circuit is compared again (stop check on each turn) until it settles or shows itself. A
/// stop result of that wait (a loose part fails with 1 too) is returned, present stays clear.
uint8_t JudgeCircuit(tStepRun& run, const std::string& measured, bool& present)
{
    tStep& step = run.S;
    const tStepContext& C = run.C;
    present = false;
    double first = C.Clock.Now();
    StartSettle(step);
    int inWindow = 0;
    for (;;) {
        uint8_t r = run.CompareFailOnLimits(measured);
        if (r != trREPEAT)
            return r;
        C.Clock.Pause(REPEAT_DELAY_MS);
        if (Settling(run, r)) {
            inWindow = 0;
            r = run.CheckForStop(first, 0);
            if (r != trNOTCOMPLETE)
                return r;
        } else if (++inWindow == PRESENT_COMPARISONS) {
            present = true;
            return trFAILED;
        }
    }
}

}  // namespace

bool tStepRun::FailOnIsStillOn() const
{
    return !C.Run.sFailOn.empty();
}

void tStepRun::RemoveFailOn()
{
    C.Run.sFailOn.clear();
    C.Run.ltBrdUsedFailOn.assign(MAX_BOARDS, '0');
    C.Run.ltChlInTreeFailOn = NoChannels(C);
}

void tStepRun::AddFailOn()
{
    C.Run.sFailOn = S.sCnd;
    C.Run.ltBrdUsedFailOn.assign(MAX_BOARDS, '0');
    C.Run.ltChlInTreeFailOn = NoChannels(C);
    const int channels = std::min(static_cast<int>(C.Run.ltChlInTreeFailOn.size()), S.ChannelCount());
    for (int i = 1; i <= channels; ++i) {
        if (!Marked(S.ChlInStep, i))
            continue;
        C.Run.ltChlInTreeFailOn[static_cast<size_t>(i) - 1] = '1';
        const int b = BoardOfChannel(i);
        if (b <= MAX_BOARDS)
            C.Run.ltBrdUsedFailOn[static_cast<size_t>(b) - 1] = '1';
    }
}

uint8_t tStepRun::CheckFailOnCnd()
{
    std::string remaining = C.Run.sFailOn;
    uint8_t r = trNOTCOMPLETE;
    while (!remaining.empty() && r == trNOTCOMPLETE)
        r = CheckFailOnCir(TakeAlternative(remaining));
    return r;
}

uint8_t tStepRun::CheckFailOnCir(const std::string& subStr)
{
    std::string text = subStr;
    int i = TakeCircuitChannel(text);
    if (i == 0)
        return ConditionFault(S, "A FAIL-ON CIRCUIT NAMES NO CHANNEL: " + subStr);
    uint8_t r = trNOTCOMPLETE;
    while (i != 0 && r == trNOTCOMPLETE) {
        r = SetUpBoardForBias();
        if (r != trNOTCOMPLETE)
            return r;
        // Every channel is set up, feeds included; only the measured ones tell presence, as a
        // driven feed reads inside its own window on any part.
        std::string measured = NoChannels(C);
        r = SetUpCircuit(C.Run.ltFailOn, text, i, true, &measured);
        if (r != trNOTCOMPLETE)
            return r;
        bool present = false;
        r = JudgeCircuit(*this, measured, present);
        C.Run.bFailOnConditionPresent = present;
        if (present)
            C.Run.sFailOnFound = subStr;
    }
    return r;
}

uint8_t tStepRun::CompareFailOnLimits(const std::string& ltMeasured)
{
    uint8_t r = trNOTCOMPLETE;
    const uint8_t read = ReadPass(C.Run.ltBrdUsedFailOn, [&](int b, const tPE2013& board) {
        for (int s = 1; s <= SUB_CHANNELS; ++s)
            if (Marked(ltMeasured, ChannelOnBoard(b, s)) && ReadsInLimits(board.GetFlag(static_cast<uint8_t>(s))))
                r = trREPEAT;
    });
    if (read != trNOTCOMPLETE)
        r = read;
    return SettleFilter(*this, r);
}
