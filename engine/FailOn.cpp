// Fail-on conditions: circuits that must not be present on the part. A type 10 step arms
// one; every conductivity step then tests it first, biasing each of its circuits with the
// fail-on bias list and failing when a measured channel reads inside its fail-on window.
#include <algorithm>
#include <string>

#include "engine/CircuitText.h"
#include "engine/LimitWindows.h"
#include "engine/Station.h"
#include "model/Globals.h"
#include "model/tStep.h"

namespace {

constexpr int PRESENT_COMPARISONS = 3;  ///< in-window comparisons in a row that make a circuit present
constexpr uint32_t REPEAT_DELAY_MS = 1;

std::string NoChannels()
{
    return std::string(static_cast<size_t>(std::max(frmTestRun->iChlNum, 0)), '0');
}

/// Judges the circuit just set up. Present (1, and present set) when three comparisons in a
/// row find one of its measured channels inside its window; absent (0) at a clean comparison
/// that has settled. A clean reading that has not settled yet is no sign of presence: the
/// circuit is compared again (stop check on each turn) until it settles or shows itself. A
/// stop result of that wait (a loose part fails with 1 too) is returned, present stays clear.
uint8_t JudgeCircuit(tStep& step, const std::string& measured, bool& present)
{
    present = false;
    double first = frmTestRun->Clock.Now();
    StartSettle(step);
    int inWindow = 0;
    for (;;) {
        uint8_t r = step.CompareFailOnLimits(measured);
        if (r != trREPEAT)
            return r;
        frmTestRun->Clock.Pause(REPEAT_DELAY_MS);
        if (Settling(step, r)) {
            inWindow = 0;
            r = step.CheckForStop(first, 0);
            if (r != trNOTCOMPLETE)
                return r;
        } else if (++inWindow == PRESENT_COMPARISONS) {
            present = true;
            return trFAILED;
        }
    }
}

} // namespace

bool tStep::FailOnIsStillOn() const
{
    return !frmTestRun->sFailOn.empty();
}

void tStep::RemoveFailOn()
{
    frmTestRun->sFailOn.clear();
    frmTestRun->ltBrdUsedFailOn.assign(MAX_BOARDS, '0');
    frmTestRun->ltChlInTreeFailOn = NoChannels();
}

void tStep::AddFailOn()
{
    tStation& st = *frmTestRun;
    st.sFailOn = sCnd;
    st.ltBrdUsedFailOn.assign(MAX_BOARDS, '0');
    st.ltChlInTreeFailOn = NoChannels();
    const int channels = std::min(static_cast<int>(st.ltChlInTreeFailOn.size()), ChannelCount());
    for (int i = 1; i <= channels; ++i) {
        if (!Marked(ChlInStep, i))
            continue;
        st.ltChlInTreeFailOn[static_cast<size_t>(i) - 1] = '1';
        const int b = BoardOfChannel(i);
        if (b <= MAX_BOARDS)
            st.ltBrdUsedFailOn[static_cast<size_t>(b) - 1] = '1';
    }
}

uint8_t tStep::CheckFailOnCnd()
{
    std::string remaining = frmTestRun->sFailOn;
    uint8_t r = trNOTCOMPLETE;
    while (!remaining.empty() && r == trNOTCOMPLETE)
        r = CheckFailOnCir(TakeAlternative(remaining));
    return r;
}

uint8_t tStep::CheckFailOnCir(const std::string& subStr)
{
    tStation& st = *frmTestRun;
    std::string text = subStr;
    int i = TakeCircuitChannel(text);
    if (i == 0)
        return ConditionFault(*this, "A FAIL-ON CIRCUIT NAMES NO CHANNEL: " + subStr);
    uint8_t r = trNOTCOMPLETE;
    while (i != 0 && r == trNOTCOMPLETE) {
        r = SetUpBoardForBias();
        if (r != trNOTCOMPLETE)
            return r;
        // Every channel is set up, feeds included; only the measured ones tell presence, as a
        // driven feed reads inside its own window on any part.
        std::string measured = NoChannels();
        r = SetUpCircuit(*this, st.ltFailOn, text, i, true, &measured);
        if (r != trNOTCOMPLETE)
            return r;
        bool present = false;
        r = JudgeCircuit(*this, measured, present);
        st.bFailOnConditionPresent = present;
    }
    return r;
}

uint8_t tStep::CompareFailOnLimits(const std::string& ltMeasured)
{
    tStation& st = *frmTestRun;
    uint8_t r = trNOTCOMPLETE;
    for (int b = 1; b <= st.iBrdNum; ++b) {
        if (!Marked(st.ltBrdUsedFailOn, b))
            continue;
        const uint8_t read = JustRead(static_cast<uint8_t>(b));
        if (read != trNOTCOMPLETE) {
            r = read;
            break;
        }
        const tPE2013& board = *st.GetMem(static_cast<uint8_t>(b));
        for (int s = 1; s <= SUB_CHANNELS; ++s)
            if (Marked(ltMeasured, ChannelOnBoard(b, s)) && ReadsInLimits(board.GetFlag(static_cast<uint8_t>(s))))
                r = trREPEAT;
    }
    return SettleFilter(*this, r);
}
