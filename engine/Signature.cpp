// The signature phase of a conductivity step and the pieces every bias phase is made of: the
// signature set-up and wait, one channel's bias condition, the comparison pass with its
// settle filter, and the stop check made on every turn of every waiting loop.
#include <optional>
#include <string>
#include <vector>

#include "engine/BoardReads.h"
#include "engine/CircuitText.h"
#include "engine/LimitWindows.h"
#include "engine/StepRun.h"
#include "model/Globals.h"
#include "model/tStep.h"
#include "platform/StationLog.h"

namespace {

/// Bias words of the signature state: every channel at code H1 (its signature level).
constexpr tBiasWords SIGNATURE_BIAS = {0xFFFF, 0x5555, 0x5555, 0xFF};

/// The window of a channel the live tree leaves out: anything it reads.
constexpr tLimitWords FULL_RANGE = {0, 0xFFFF};

// Masks that clear one sub-channel's field (s = 1 to 8): its two hard-feed bits, its nibble
// in the bias map of its half of the board.
constexpr uint16_t HARD_FEED_MASK[SUB_CHANNELS + 1] = {0,      0xFFFC, 0xFFF3, 0xFFCF, 0xFF3F,
                                                       0xFCFF, 0xF3FF, 0xCFFF, 0x3FFF};
constexpr uint16_t BIAS_MAP_MASK[SUB_CHANNELS + 1] = {0,      0xFFF0, 0xFF0F, 0xF0FF, 0x0FFF,
                                                      0xFFF0, 0xFF0F, 0xF0FF, 0x0FFF};

constexpr uint8_t KEY_RESET = 0x52;         ///< the controller's reset input, read as a key
constexpr uint32_t ABORT_SHOWN_MS = 2500;   ///< how long an abort input's message stays
constexpr uint8_t PAUSE_TAKEN = 1;          ///< the pause check's key value after a pause
constexpr double HOLD_DIAGNOSIS_MS = 1000;  ///< a wait this long is a held step worth a diagnosis

bool BoardUsed(const tStepContext& C, int b)
{
    return Marked(C.Run.ltBrdUsed, b);
}

bool InLiveTree(const tStepContext& C, int i)
{
    return i <= C.Config.iChlNum && Marked(C.Run.ltChlinTree, i);
}

/// The step run before this one in the function, none at the function's first step.
const tStep* PreviousStep(const tStepContext& C)
{
    if (C.Run.iFuncCount < 1 || static_cast<size_t>(C.Run.iFuncCount) >= C.Test.ltFuncList.size() ||
        C.Run.iPrevStep < 1)
        return nullptr;
    const tStepList& steps = C.Test.ltFuncList[static_cast<size_t>(C.Run.iFuncCount)];
    if (static_cast<size_t>(C.Run.iPrevStep) >= steps.size())
        return nullptr;
    return steps[static_cast<size_t>(C.Run.iPrevStep)].get();
}

/// The window a mark gives a channel in the signature state; none for any other mark.
std::optional<tLimitWords> MarkedWindow(const tStepContext& C, int i)
{
    switch (BiasMark(C.Run.ltBiasInTree, i)) {
    case 'F':
        return WordsOf(FED_WINDOW);
    case 'G':
        return WordsOf(GROUNDED_WINDOW);
    default:
        return std::nullopt;
    }
}

/// The signature window and bias of sub-channel s of board b for the step; sig keeps the
/// window the next step of the function uses as its old one.
void SetSignatureChannel(const tStepContext& C, const tStep& step, tPE2013& board, int b, int s, tSigniture& sig,
                         const std::optional<tExplicitWindows>& windows)
{
    const int i = ChannelOnBoard(b, s);
    if (!InLiveTree(C, i)) {
        board.SetLimits(s, FULL_RANGE.Lower, FULL_RANGE.Upper, FULL_RANGE.Lower, FULL_RANGE.Upper);
        sig.Lower[s] = FULL_RANGE.Lower;
        sig.Upper[s] = FULL_RANGE.Upper;
        return;
    }
    tLimitWords window{};
    bool keep = true;  // the window is also the step's signature
    const tBias* e = ConditionOf(step.ltbiasList, i);
    if (e != nullptr && e->bGrnd) {
        window = WordsOf(GROUNDED_WINDOW);
    } else if (const std::optional<tLimitWords> marked = MarkedWindow(C, i)) {
        window = *marked;
    } else if (e != nullptr && windows) {
        window = WordsOf({windows->SigLower, windows->SigUpper});
    } else if (e != nullptr) {
        window = {sig.Lower[s], sig.Upper[s]};
        keep = false;
    } else {
        const double level = C.Config.Def[static_cast<size_t>(i)];
        window = WordsOf({level - DEFAULT_HALF_WIDTH, level + DEFAULT_HALF_WIDTH});
    }
    WriteNewWindow(board, s, window);
    if (keep) {
        sig.Lower[s] = window.Lower;
        sig.Upper[s] = window.Upper;
    }
    if (e != nullptr && !e->bFeed)
        board.SetToNoBias(static_cast<uint8_t>(s));
}

/// Channel iChl's bias fields replace its own in the board's bias words; the other
/// channels and the special-bias byte keep theirs.
void MergeBias(tPE2013& board, int s, const tBias& e)
{
    board.SetHardFeed(static_cast<uint16_t>((board.GetHardFeed() & HARD_FEED_MASK[s]) | e.iHardFeed));
    if (s <= SUB_CHANNELS / 2)
        board.setBiasMap56(static_cast<uint16_t>((board.GetBiasMap56() & BIAS_MAP_MASK[s]) | e.iBiasMap56));
    else
        board.SetbiasMap34(static_cast<uint16_t>((board.GetBiasMap34() & BIAS_MAP_MASK[s]) | e.iBiasMap34));
}

/// An abort input ends the wait: its message stays a moment, then the station closes.
uint8_t AbortInputFound(const tStepContext& C, const std::string& text)
{
    C.Services.DisplayStatus(text, clYellow);
    C.Clock.Pause(ABORT_SHOWN_MS);
    C.Op.bcontinue = false;
    return trAbort;
}

/// The controller's reset input acts as the operator's Escape: it reaches the window's own
/// key handling with the next message pass.
void PostEscape(const tStepContext& C)
{
    tStationEvent escape;
    escape.Kind = tStationEvent::KeyDown;
    escape.Key = VK_ESCAPE;
    C.Pump.Post(escape);
}

/// One key poll of the controller that went through: a poll whose exchange failed is made
/// again (the key state as it was before it), and a controller still unread is a board fault.
uint8_t PolledKey(const tStepContext& C, tPE2014& controller, uint8_t Anibble, bool timed)
{
    const bool keyHeld = controller.GetKeyState;
    uint8_t key = 0;
    ExchangeUntilRead(C, [&] {
        controller.GetKeyState = keyHeld;
        key = timed ? controller.PollKey(Anibble) : controller.getKey(Anibble);
    });
    return key;
}

/// The part-fault handler decides what a part fault (or a failed pause) does to the wait.
uint8_t PartFault(const tStepContext& C, double& first, const std::string& message)
{
    const uint8_t result = C.Services.HandleError(message, PARTFAIL);
    first = C.Clock.Now();
    return result;
}

/// The operator's pause check; a pause that ended restarts the wait's clock.
uint8_t PauseCheck(const tStepContext& C, double& first, uint8_t Anibble)
{
    uint8_t key = 0;
    const uint8_t result = C.Services.CheckPause(key, Anibble);
    if (key == PAUSE_TAKEN && result == trNOTCOMPLETE)
        first = C.Clock.Now();
    if (result == trFAILED)
        return PartFault(C, first, "");
    return result;
}

}  // namespace

uint8_t tStepRun::MakeSigniture()
{
    std::optional<tExplicitWindows> windows;
    if (HasExplicitWindows(S.sOrig)) {
        windows = ReadExplicitWindows(S.sCnd);
        if (!windows)
            return ConditionFault(S, "EXPLICIT WINDOWS CANNOT BE READ");
    }
    // Each board's image is its own, so all are made before any is handed over; the used
    // boards take them in board order, the first failure ending the set-up.
    std::vector<int> used;
    for (int b = 1; b <= C.Config.iBrdNum; ++b) {
        const auto brd = static_cast<uint8_t>(b);
        if (tPE2013* board = C.GetMem(brd)) {
            for (int s = 1; s <= SUB_CHANNELS; ++s)
                board->SetUpperLimits(s, 0, 0);
            board->SetBiasWords(SIGNATURE_BIAS);
            CheckBiasing(brd);
        }
        if (BoardUsed(C, b))
            used.push_back(b);
    }
    uint8_t result = HandShakesUntilFailure(COMBO, used);
    if (used.empty() || result != trNOTCOMPLETE)
        return result;
    const tStep* previous = PreviousStep(C);
    for (const int b : used) {
        tPE2013* board = C.GetMem(static_cast<uint8_t>(b));
        if (board != nullptr && static_cast<size_t>(b) < S.ltSigList.size()) {
            tSigniture& sig = S.ltSigList[static_cast<size_t>(b)];
            const bool hasOld = previous != nullptr && static_cast<size_t>(b) < previous->ltSigList.size();
            for (int s = 1; s <= SUB_CHANNELS; ++s) {
                SetSignatureChannel(C, S, *board, b, s, sig, windows);
                if (hasOld) {
                    const tSigniture& old = previous->ltSigList[static_cast<size_t>(b)];
                    WriteOldWindow(*board, s, {old.Lower[s], old.Upper[s]});
                }
            }
        }
    }
    return HandShakesUntilFailure(COMBO, used);
}

uint8_t tStepRun::FailOnCheck()
{
    S.bSig = !C.Config.NoSignatureTest;
    double first = C.Clock.Now();
    StartSettle(S);
    uint8_t r = trREPEAT;
    do {
        r = CheckForStop(first, 0);
        if (r != trNOTCOMPLETE)
            return r;
        r = CompareLimits();
        if (!CheckInputs(S.sInputs))
            r = trREPEAT;
    } while (r == trREPEAT);
    S.bSig = false;
    return r;
}

uint8_t tStepRun::SetBiasCond(tBiasList& AList, int iChl)
{
    tBias* e = iChl <= C.Config.iChlNum ? ConditionOf(AList, iChl) : nullptr;
    if (e == nullptr)
        return ConditionFault(S, "NO BIAS CONDITION FOR CHANNEL " + std::to_string(iChl));
    const int b = BoardOfChannel(iChl);
    const int s = SubChannelOf(iChl);
    tPE2013* board = C.GetMem(static_cast<uint8_t>(b));
    if (board == nullptr)
        return HandShake('s', COMBO, b, 0);  // reports the missing board
    MergeBias(*board, s, *e);
    // Explicit windows belong to the step's own circuits, never to the fail-on list.
    if (HasExplicitWindows(S.sOrig) && &AList == &S.ltbiasList) {
        const std::optional<tExplicitWindows> windows = ReadExplicitWindows(S.sCnd);
        tBias* x = windows ? ConditionOf(AList, windows->Channel) : nullptr;
        tPE2013* xBoard = x != nullptr ? C.GetMem(static_cast<uint8_t>(BoardOfChannel(windows->Channel))) : nullptr;
        if (xBoard == nullptr)
            return ConditionFault(S, "EXPLICIT WINDOWS CANNOT BE READ");
        x->iNewLower = S.cv(windows->BiasLower);
        x->iNewUpper = S.cv(windows->BiasUpper);
        WriteNewWindow(*xBoard, SubChannelOf(windows->Channel), {x->iNewLower, x->iNewUpper});
    }
    WriteNewWindow(*board, s, {e->iNewLower, e->iNewUpper});
    const auto sub = static_cast<uint8_t>(s);
    if (board->GetOldUpper(sub) == 0.0f) {
        board->SetOldLower(sub, board->GetNewLower(sub));
        board->SetOldUpper(sub, board->GetNewUpper(sub));
    }
    C.Run.ResetCount = 0;
    return HandShake('s', COMBO, b, 0);
}

uint8_t tStepRun::CompareLimits()
{
    uint8_t r = trNOTCOMPLETE;
    std::string alone(static_cast<size_t>(C.Config.iChlNum), '1');
    bool changed = false;
    const uint8_t read = ReadPass(C.Run.ltBrdUsed, [&](int b, const tPE2013& board) {
        for (int s = 1; s <= SUB_CHANNELS; ++s) {
            const int i = ChannelOnBoard(b, s);
            if (!InLiveTree(C, i))
                continue;
            const auto sub = static_cast<uint8_t>(s);
            if (S.bSig)
                changed = ColorReading(i, board.GetADValue(sub), alone) || changed;
            if (!ReadsInLimits(board.GetFlag(sub)))
                r = trREPEAT;
        }
    });
    if (read != trNOTCOMPLETE)
        r = read;
    if (S.bSig)
        ColorEndOfPass(alone, changed);
    return SettleFilter(*this, r);
}

uint8_t tStepRun::CheckForStop(double& first, uint8_t Anibble)
{
    if ((C.Clock.Now() - first) * MILLIPERDAY >= HOLD_DIAGNOSIS_MS)
        C.Services.StepHolds(S);
    if (!C.Config.CheckPIPandRESET) {
        // Until the window's timer has switched the checks on, the pause check still runs, so
        // that its tick (and the operator's keys) reach the window.
        if (!C.Pump.TimerEnabled())
            C.Pump.EnableTimer(true);
        return PauseCheck(C, first, Anibble);
    }
    // With the timed pacing the controller is polled at most every POLL_INTERVAL_MS, and
    // before its inputs are judged, so that an abort input is seen from this poll.
    tPE2014* controller = C.Boards.PE2014.get();
    const bool timed = controller && C.Boards.Link.Pacing == tPacing::TIMED;
    if (timed && !controller->PollDue())
        return PauseCheck(C, first, Anibble);
    const uint8_t polled = timed ? PolledKey(C, *controller, Anibble, true) : 0;
    if (C.Boards.Link.TTLStatus != 0xFF && C.Config.TTLAbortFlag) {
        C.Boards.Link.TTLStatus = static_cast<uint8_t>(~C.Boards.Link.TTLStatus);  // the TTL inputs are active low
        if (C.Services.CheckTTLStatus())
            return AbortInputFound(C, "TTL ABORT CONDITION FOUND");
    }
    if (C.Boards.Link.V24Status != 0 && C.Config.V24AbortFlag && C.Services.Check24VStatus())
        return AbortInputFound(C, "24V ABORT CONDITION FOUND");
    if ((timed ? polled : PolledKey(C, *C.Boards.PE2014, Anibble, false)) == KEY_RESET)
        PostEscape(C);
    if (C.Boards.PE2014->DataBytes[CONNLS_POS] != PART_CONNECTED)
        return PartFault(C, first, "Part Disconnected During Test");
    return PauseCheck(C, first, Anibble);
}

tTestResult ConditionFault(const tStep& step, const std::string& reason)
{
    LogLine("STEP " + step.sName + ": " + reason + ": " + step.sCnd);
    return trFAILED;
}

uint8_t tStepRun::SetUpCircuit(tBiasList& AList, std::string& text, int& i, bool everyChannel, std::string* measured)
{
    uint8_t r = trNOTCOMPLETE;
    do {
        if (everyChannel || BiasMark(C.Run.ltBiasInTree, i) == '0') {
            r = SetBiasCond(AList, i);
            if (r != trNOTCOMPLETE)
                return r;
            if (measured != nullptr && !IsFeed(AList, i) && static_cast<size_t>(i) <= measured->size())
                (*measured)[static_cast<size_t>(i) - 1] = '1';
        }
        i = TakeCircuitChannel(text);
    } while (i != 0 && !IsFeed(AList, i));
    return r;
}
