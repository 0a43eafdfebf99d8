// Conductivity steps (types 2 and 3): the signature phase, then the bias phase in which the
// condition's circuits are biased one after another and must read inside their windows, or
// the "!" alternatives of which one must pass. Also the all-board bias set-up before every
// circuit, the bias marks of type 31 and the read-only step of type 7.
#include <string>

#include "engine/CircuitText.h"
#include "engine/LimitWindows.h"
#include "engine/Station.h"
#include "model/Globals.h"
#include "model/tStep.h"

namespace {

/// Bias words of the bias phase's common state: every channel at code H5 (mid reference).
constexpr tBiasWords BIAS_PHASE_WORDS = {0xFFFF, 0, 0, 0};

constexpr uint32_t INVALID_CHANNEL_SHOWN_MS = 1500;
constexpr uint32_t ALTERNATIVE_COMPARE_DELAY_MS = 1;

// The pause check's key values.
constexpr uint8_t PAUSE_TAKEN = 1;
constexpr uint8_t OTHER_KEY = 2;

bool PulledUpCode(uint8_t code)
{
    return code == P2 || code == P3 || code == P4 || code == P5;
}

/// The window of channel i while another circuit of the function is biased.
tLimitWords BiasPhaseWindow(const tStep& step, int i)
{
    if (const tBias* e = ConditionOf(step.ltbiasList, i); e != nullptr && e->bGrnd)
        return WordsOf(PulledUpCode(e->BiasNumber) ? PULLED_UP_GROUND : GROUNDED_WINDOW);
    switch (BiasMark(i)) {
    case 'F':
        return WordsOf(FED_WINDOW);
    case 'G':
        return WordsOf(GROUNDED_WINDOW);
    default:
        return WordsOf(HALF_FEED_WINDOW);
    }
}

/// Waits until the circuit just set up reads in limits (and has settled). A stop condition
/// ends the wait with its result, and so does a board read error: a circuit that could not
/// be read has not been tested.
uint8_t WaitForCircuit(tStep& step)
{
    double first = frmTestRun->Clock.Now();
    StartSettle(step);
    for (;;) {
        uint8_t r = step.CheckForStop(first, 0);
        if (r != trNOTCOMPLETE)
            return r;
        r = step.CompareLimits();
        if (r != trREPEAT)
            return r;
    }
}

/// The bias phase over the circuits of text: each circuit set up, then waited for.
uint8_t RunBiasPhase(tStep& step, std::string text)
{
    int i = TakeCircuitChannel(text);
    if (i == 0)
        return ConditionFault(step, "THE CONDITION NAMES NO CHANNEL");
    uint8_t r = trNOTCOMPLETE;
    while (i != 0 && r == trNOTCOMPLETE) {
        r = step.SetUpBoardForBias();
        if (r == trNOTCOMPLETE)
            r = SetUpCircuit(step, step.ltbiasList, text, i, false);
        if (r == trNOTCOMPLETE)
            r = WaitForCircuit(step);
    }
    return r;
}

/// One comparison of the circuit an alternative just set up: 0 it passes, 5 it does not (the
/// stop check found nothing), any other result ends the bias phase. Readings that are in
/// limits but not yet settled are compared again until they settle or leave their windows.
uint8_t CompareAlternative(tStep& step, double& first)
{
    frmTestRun->Clock.Pause(ALTERNATIVE_COMPARE_DELAY_MS);
    StartSettle(step);
    uint8_t r = step.CompareLimits();
    while (Settling(step, r)) {
        r = step.CheckForStop(first, 0);
        if (r != trNOTCOMPLETE)
            return r;
        frmTestRun->Clock.Pause(ALTERNATIVE_COMPARE_DELAY_MS);
        r = step.CompareLimits();
    }
    if (r != trREPEAT)
        return r;
    r = step.CheckForStop(first, 0);
    return r != trNOTCOMPLETE ? r : trREPEAT;
}

/// Tries one alternative: its circuits in turn, each compared once. 0 when every circuit
/// passes, 5 when one does not, any other result ends the bias phase.
uint8_t TryAlternative(tStep& step, std::string alternative, double& first)
{
    int i = TakeCircuitChannel(alternative);
    if (i == 0)
        return ConditionFault(step, "AN ALTERNATIVE NAMES NO CHANNEL");
    while (i != 0) {
        uint8_t r = step.SetUpBoardForBias();
        if (r != trNOTCOMPLETE)
            return r;
        r = SetUpCircuit(step, step.ltbiasList, alternative, i, false);
        if (r != trNOTCOMPLETE)
            return r;
        r = CompareAlternative(step, first);
        if (r != trNOTCOMPLETE)
            return r;
    }
    return trNOTCOMPLETE;
}

} // namespace

namespace {
/// Alternatives and an armed fail-on take their own path; otherwise the signature phase must
/// pass before the given bias phase runs.
uint8_t SignatureThenBias(tStep& step, uint8_t (tStep::*biasPhase)())
{
    if (step.FailOnIsStillOn() || step.sCnd.find('!') != std::string::npos)
        return step.DoOrBias();
    uint8_t r = step.MakeSigniture();
    if (r == trNOTCOMPLETE)
        r = step.FailOnCheck();
    if (r != trNOTCOMPLETE)
        return r;
    return (step.*biasPhase)();
}
} // namespace

uint8_t tStep::DoConductivity()
{
    return SignatureThenBias(*this, &tStep::DoStraightBias);
}

uint8_t tStep::DoConductivity33()
{
    return SignatureThenBias(*this, &tStep::DoStraightBias33);
}

uint8_t tStep::SetUpBoardForBias()
{
    tStation& st = *frmTestRun;
    uint8_t result = trFAILED;
    for (int b = 1; b <= st.iBrdNum; ++b) {
        const auto brd = static_cast<uint8_t>(b);
        tPE2013* board = st.GetMem(brd);
        if (board != nullptr) {
            board->SetBiasWords(BIAS_PHASE_WORDS);
            CheckBiasing(brd);
        }
        if (!Marked(st.ltBrdUsed, b))
            continue;
        if (board != nullptr)
            for (int s = 1; s <= SUB_CHANNELS; ++s)
                WriteNewWindow(*board, s, BiasPhaseWindow(*this, ChannelOnBoard(b, s)));
        st.ResetCount = 0;
        result = HandShake('s', NEWVALUES, b, 0);
    }
    return result;
}

uint8_t tStep::DoStraightBias()
{
    return RunBiasPhase(*this, sCnd);
}

uint8_t tStep::DoStraightBias33()
{
    const std::string text = HasExplicitWindows(sOrig) ? CutExplicitWindows(sCnd) : sCnd;
    std::string probe = text;
    const int first = TakeCircuitChannel(probe);
    if (first > frmTestRun->iChlNum) {
        frmTestRun->DisplayInstr("ERROR - INVALID CHANNEL NO. " + std::to_string(first), clRed);
        frmTestRun->DisplayStatus("", clYellow);
        frmTestRun->Clock.Pause(INVALID_CHANNEL_SHOWN_MS);
        return trFAILED;
    }
    return RunBiasPhase(*this, text);
}

uint8_t tStep::DoOrBias()
{
    double first = frmTestRun->Clock.Now();
    for (;;) {
        uint8_t r = CheckFailOnCnd();
        if (r != trNOTCOMPLETE)
            return r;
        std::string remaining = sCnd;
        do {
            r = TryAlternative(*this, TakeAlternative(remaining), first);
            if (r != trREPEAT)
                return r;
        } while (!remaining.empty());
    }
}

uint8_t tStep::BiasChannel()
{
    std::string& marks = frmTestRun->ltBiasInTree;
    char mark = '0';
    long long number = 0;
    // A number that names a channel takes the current mark; one out of range keeps taking
    // digits (held once it is past any channel, where it can only stay out of range).
    const auto markNumber = [&] {
        if (number < 1 || number > static_cast<long long>(marks.size()))
            return false;
        marks[static_cast<size_t>(number) - 1] = mark;
        number = 0;
        return true;
    };
    for (const char c : sCnd) {
        if (c >= '0' && c <= '9') {
            if (number <= MAX_CHANNELS)
                number = number * 10 + (c - '0');
            continue;
        }
        if (markNumber())
            SetUpBoardForBias();
        if (c != ',')
            mark = c;
    }
    markNumber();
    SetUpBoardForBias();
    return trPASS;
}

uint8_t tStep::DoReadOnly()
{
    tStation& st = *frmTestRun;
    double start = st.Clock.Now();
    uint8_t r = trNOTCOMPLETE;
    do {
        uint8_t key = 0;
        r = st.CheckPause(key, 0);
        if (key == PAUSE_TAKEN)
            start = st.Clock.Now();
        if (r != trNOTCOMPLETE)
            break;
        if (iTime == 0) {
            if (key == OTHER_KEY)
                r = trPASS;
        } else if ((st.Clock.Now() - start) * SECPERDAY > iTime) {
            r = trPASS;
        }
    } while (r == trNOTCOMPLETE);
    return r;
}
