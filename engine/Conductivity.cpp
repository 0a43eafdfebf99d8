// Conductivity steps (types 2 and 3): the signature phase, then the bias phase in which the
// condition's circuits are biased one after another and must read inside their windows, or
// the "!" alternatives of which one must pass. Also the all-board bias set-up before every
// circuit, the bias marks of type 31 and the read-only step of type 7.
#include <algorithm>
#include <string>

#include "engine/BoardReads.h"
#include "engine/CircuitText.h"
#include "engine/LimitWindows.h"
#include "engine/StepRun.h"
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
tLimitWords BiasPhaseWindow(const tStepRun& run, int i)
{
    const tStep& step = run.S;
    if (const tBias* e = ConditionOf(step.ltbiasList, i); e != nullptr && e->bGrnd)
        return WordsOf(PulledUpCode(e->BiasNumber) ? PULLED_UP_GROUND : GROUNDED_WINDOW);
    switch (BiasMark(run.C.Run.ltBiasInTree, i)) {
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
uint8_t WaitForCircuit(tStepRun& run)
{
    tStep& step = run.S;
    const tStepContext& C = run.C;
    double first = C.Clock.Now();
    StartSettle(step);
    for (;;) {
        uint8_t r = run.CheckForStop(first, 0);
        if (r != trNOTCOMPLETE)
            return r;
        r = run.CompareLimits();
        if (r != trREPEAT)
            return r;
    }
}

/// The bias phase over the circuits of text: each circuit set up, then waited for.
uint8_t RunBiasPhase(tStepRun& run, std::string text)
{
    tStep& step = run.S;
    int i = TakeCircuitChannel(text);
    if (i == 0)
        return ConditionFault(step, "THE CONDITION NAMES NO CHANNEL");
    uint8_t r = trNOTCOMPLETE;
    while (i != 0 && r == trNOTCOMPLETE) {
        r = run.SetUpBoardForBias();
        if (r == trNOTCOMPLETE)
            r = run.SetUpCircuit(step.ltbiasList, text, i, false);
        if (r == trNOTCOMPLETE)
            r = WaitForCircuit(run);
    }
    return r;
}

/// One comparison of the circuit an alternative just set up: 0 it passes, 5 it does not (the
/// stop check found nothing), any other result ends the bias phase. Readings that are in
/// limits but not yet settled are compared again until they settle or leave their windows.
uint8_t CompareAlternative(tStepRun& run, double& first)
{
    tStep& step = run.S;
    const tStepContext& C = run.C;
    C.Clock.Pause(ALTERNATIVE_COMPARE_DELAY_MS);
    StartSettle(step);
    uint8_t r = run.CompareLimits();
    while (Settling(run, r)) {
        r = run.CheckForStop(first, 0);
        if (r != trNOTCOMPLETE)
            return r;
        C.Clock.Pause(ALTERNATIVE_COMPARE_DELAY_MS);
        r = run.CompareLimits();
    }
    if (r != trREPEAT)
        return r;
    r = run.CheckForStop(first, 0);
    return r != trNOTCOMPLETE ? r : uint8_t{trREPEAT};
}

/// Tries one alternative: its circuits in turn, each compared once. 0 when every circuit
/// passes, 5 when one does not, any other result ends the bias phase.
uint8_t TryAlternative(tStepRun& run, std::string alternative, double& first)
{
    tStep& step = run.S;
    int i = TakeCircuitChannel(alternative);
    if (i == 0)
        return ConditionFault(step, "AN ALTERNATIVE NAMES NO CHANNEL");
    while (i != 0) {
        uint8_t r = run.SetUpBoardForBias();
        if (r != trNOTCOMPLETE)
            return r;
        r = run.SetUpCircuit(step.ltbiasList, alternative, i, false);
        if (r != trNOTCOMPLETE)
            return r;
        r = CompareAlternative(run, first);
        if (r != trNOTCOMPLETE)
            return r;
    }
    return trNOTCOMPLETE;
}

}  // namespace

namespace {
/// Alternatives and an armed fail-on take their own path; otherwise the signature phase must
/// pass before the given bias phase runs.
uint8_t SignatureThenBias(tStepRun& run, uint8_t (tStepRun::*biasPhase)())
{
    if (run.FailOnIsStillOn() || run.S.sCnd.find('!') != std::string::npos)
        return run.DoOrBias();
    uint8_t r = run.MakeSigniture();
    if (r == trNOTCOMPLETE)
        r = run.FailOnCheck();
    if (r != trNOTCOMPLETE)
        return r;
    return (run.*biasPhase)();
}
}  // namespace

tTestResult tStepRun::DoConductivity()
{
    return static_cast<tTestResult>(SignatureThenBias(*this, &tStepRun::DoStraightBias));
}

tTestResult tStepRun::DoConductivity33()
{
    return static_cast<tTestResult>(SignatureThenBias(*this, &tStepRun::DoStraightBias33));
}

uint8_t tStepRun::SetUpBoardForBias()
{
    // Each board's image is its own, so all are made before any is handed over; only the
    // last used board's handshake result counts.
    for (int b = 1; b <= C.Config.iBrdNum; ++b) {
        const auto brd = static_cast<uint8_t>(b);
        tPE2013* board = C.GetMem(brd);
        if (board == nullptr)
            continue;
        board->SetBiasWords(BIAS_PHASE_WORDS);
        CheckBiasing(brd);
        if (Marked(C.Run.ltBrdUsed, b))
            for (int s = 1; s <= SUB_CHANNELS; ++s)
                WriteNewWindow(*board, s, BiasPhaseWindow(*this, ChannelOnBoard(b, s)));
    }
    return HandShakes(NEWVALUES, MarkedBoards(C.Run.ltBrdUsed, C.Config.iBrdNum));
}

uint8_t tStepRun::DoStraightBias()
{
    return RunBiasPhase(*this, S.sCnd);
}

uint8_t tStepRun::DoStraightBias33()
{
    const std::string text = HasExplicitWindows(S.sOrig) ? CutExplicitWindows(S.sCnd) : S.sCnd;
    std::string probe = text;
    const int first = TakeCircuitChannel(probe);
    if (first > C.Config.iChlNum) {
        C.Services.DisplayInstr("ERROR - INVALID CHANNEL NO. " + std::to_string(first), clRed);
        C.Services.DisplayStatus("", clYellow);
        C.Clock.Pause(INVALID_CHANNEL_SHOWN_MS);
        return trFAILED;
    }
    return RunBiasPhase(*this, text);
}

uint8_t tStepRun::DoOrBias()
{
    double first = C.Clock.Now();
    for (;;) {
        uint8_t r = CheckFailOnCnd();
        if (r != trNOTCOMPLETE)
            return r;
        std::string remaining = S.sCnd;
        do {
            r = TryAlternative(*this, TakeAlternative(remaining), first);
            if (r != trREPEAT)
                return r;
        } while (!remaining.empty());
    }
}

tTestResult tStepRun::BiasChannel()
{
    std::string& marks = C.Run.ltBiasInTree;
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
    for (const char c : S.sCnd) {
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

tTestResult tStepRun::DoReadOnly()
{
    double start = C.Clock.Now();
    uint8_t r = trNOTCOMPLETE;
    do {
        const double passStart = C.Clock.Now();
        uint8_t key = 0;
        r = C.Services.CheckPause(key, 0);
        if (key == PAUSE_TAKEN)
            start = C.Clock.Now();
        if (r != trNOTCOMPLETE)
            break;
        if (S.iTime == 0) {
            if (key == OTHER_KEY)
                r = trPASS;
        } else if ((C.Clock.Now() - start) * SECPERDAY > S.iTime) {
            r = trPASS;
        }
        // Nothing is exchanged here: rest between passes, never past the step's time.
        if (r == trNOTCOMPLETE) {
            const double leftMs =
                S.iTime == 0 ? QUIET_PASS_MS : S.iTime * 1000.0 - (C.Clock.Now() - start) * MILLIPERDAY;
            RestUntilNextPass(C, passStart, std::min(QUIET_PASS_MS, leftMs + 1.0));
        }
    } while (r == trNOTCOMPLETE);
    return static_cast<tTestResult>(r);
}
