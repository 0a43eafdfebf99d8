// The step-kind table and the dispatch that runs its rows: the handler of each step type, the
// result and response it gives, the next step, and the small kinds carried out here (the live
// channel tree edits and the board set-up of the passlock four-wire steps).
#include <algorithm>
#include <string>

#include "engine/StepRun.h"
#include "engine/StepKinds.h"
#include "engine/Resistance.h"
#include "model/tStep.h"
#include "platform/StationLog.h"

namespace {

/// Types 5 and 6: the step's channels leave ('0') or join ('1') the function's live channel
/// tree. A tree shorter than the station's channels counts as '0' for the missing ones.
void MarkChannelTree(tStepRun& run, char mark)
{
    tStep& step = run.S;
    const tStepContext& C = run.C;
    std::string& tree = C.Run.ltChlinTree;
    const size_t channels = static_cast<size_t>(std::max(C.Config.iChlNum, 0));
    if (tree.size() < channels)
        tree.resize(channels, '0');
    const size_t marked = std::min(channels, step.ChlInStep.size());
    for (size_t i = 0; i < marked; ++i)
        if (step.ChlInStep[i] == '1')
            tree[i] = mark;
}

uint8_t ReleaseCircuits(tStepRun& run, std::string&)
{
    MarkChannelTree(run, '0');
    return trNOTCOMPLETE;
}

uint8_t AddCircuits(tStepRun& run, std::string&)
{
    MarkChannelTree(run, '1');
    return trNOTCOMPLETE;
}

/// Types that only declare something at load (circuits, a failure text) fail when run.
uint8_t FailsWhenRun(tStepRun&, std::string&)
{
    return trFAILED;
}

/// Types 2 and 3: the explicit-window form when the condition carries "l" values.
uint8_t Conductivity(tStepRun& run, std::string&)
{
    tStep& step = run.S;
    return step.sCnd.find(",l") != std::string::npos ? run.DoConductivity33() : run.DoConductivity();
}

uint8_t ReadOnly(tStepRun& run, std::string&)
{
    return run.DoReadOnly();
}

uint8_t AddFailOn(tStepRun& run, std::string&)
{
    run.AddFailOn();
    return trNOTCOMPLETE;
}

uint8_t RemoveFailOn(tStepRun& run, std::string&)
{
    run.RemoveFailOn();
    return trNOTCOMPLETE;
}

uint8_t BiasChannel(tStepRun& run, std::string&)
{
    return run.BiasChannel();
}

// The line instruments and the steps that drive the fixture directly.
uint8_t SupplyOn(tStepRun& run, std::string&)
{
    run.doBTSI();
    return trNOTCOMPLETE;
}

uint8_t SupplyOff(tStepRun& run, std::string&)
{
    run.doBTSIOff();
    return trNOTCOMPLETE;
}

uint8_t Relay(tStepRun& run, std::string&)
{
    run.DoRelay();
    return trNOTCOMPLETE;
}

uint8_t Ecl(tStepRun& run, std::string&)
{
    run.DoECL();
    return trNOTCOMPLETE;
}

uint8_t NegEcl(tStepRun& run, std::string&)
{
    run.DoNeg_ECL();
    return trNOTCOMPLETE;
}

uint8_t ClassII(tStepRun& run, std::string&)
{
    return run.DoClassII();
}

uint8_t RtdRatio(tStepRun& run, std::string&)
{
    return run.doEVO_RTD();
}

uint8_t InfoPower(tStepRun& run, std::string&)
{
    return run.doInfoPower();
}

uint8_t InputsOutputs(tStepRun& run, std::string&)
{
    return run.DoInputsOutputs();
}

// The resistance handlers (engine/Resistance.cpp).
constexpr tStepHandler RESULTS_FOUR_WIRE = ResultsFourWire;
constexpr tStepHandler GET_RESISTANCE = GetResistance;
constexpr tStepHandler ZENER_DIODE = doZenerDiode;

using enum tConditionForm;
using enum tResultOf;
using enum tBoardSetUp;
using enum tResponseRule;
using enum tStepView;
using enum tDriverRule;

// Every type not listed (0, 8, 23 to 28, above 32) has no kind: the loader refuses the step.
// type, {name, condition, preparation, target list}, handler, r, board set-up, response,
//   operator view, run driver, passlock
constexpr tStepKind STEP_KINDS[] = {
    {STEP_FOURWIRE, {"FOUR-WIRE", PLAIN, nullptr, true}, RESULTS_FOUR_WIRE, HANDLER, NONE, KEEP,
     RESISTANCE_VIEW, RUN_ONLY, LOCK_NONE},
    {STEP_CONDUCTIVITY, {"CONDUCTIVITY", CIRCUITS, PrepareCircuits, false}, Conductivity, HANDLER, NONE, VERDICT,
     LIMITS_VIEW, RUN_ONLY, LOCK_NONE, true},
    {STEP_CONDUCTIVITY_QUIET, {"CONDUCTIVITY-QUIET", CIRCUITS, PrepareCircuits, false}, Conductivity, HANDLER,
     NONE, KEEP, NO_VIEW, RUN_ONLY, LOCK_NONE, true},
    {STEP_CIRCUITS, {"CIRCUITS", CIRCUITS, PrepareCircuits, false}, FailsWhenRun, HANDLER, NONE, KEEP, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_RELEASE_CIRCUITS, {"RELEASE-CIRCUITS", CIRCUITS, PrepareCircuits, false}, ReleaseCircuits, ZERO, NONE,
     KEEP, NO_VIEW, RUN_ONLY, LOCK_NONE},
    {STEP_ADD_CIRCUITS, {"ADD-CIRCUITS", CIRCUITS, PrepareCircuits, false}, AddCircuits, ZERO, NONE, KEEP,
     NO_VIEW, RUN_ONLY, LOCK_NONE},
    {STEP_READ_ONLY, {"READ-ONLY", PLAIN, nullptr, false}, ReadOnly, HANDLER, NONE, READ_ONLY, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_FAILURE, {"FAILURE", CIRCUIT_NAMES, nullptr, false}, FailsWhenRun, HANDLER, NONE, KEEP, NO_VIEW,
     POWER_BEFORE_PROMPT, LOCK_NONE},
    {STEP_FAILON_ON, {"FAIL-ON-ON", CIRCUITS, PrepareFailOnCircuits, false}, AddFailOn, ZERO, NONE, KEEP,
     NO_VIEW, NAMES_FAIL_ON, LOCK_NONE},
    {STEP_FAILON_OFF, {"FAIL-ON-OFF", CIRCUITS, PrepareFailOnCircuits, false}, RemoveFailOn, ZERO, NONE, KEEP,
     NO_VIEW, CLEARS_FAIL_ON, LOCK_NONE},
    {STEP_FOURWIRE_TENTHS, {"FOUR-WIRE-TENTHS", PLAIN, nullptr, true}, RESULTS_FOUR_WIRE, HANDLER, NONE, KEEP,
     RESISTANCE_VIEW, RUN_ONLY, LOCK_NONE},
    {STEP_FOURWIRE_UNBIASED, {"FOUR-WIRE-UNBIASED", PLAIN, nullptr, true}, RESULTS_FOUR_WIRE, HANDLER, UNBIASED,
     KEEP, RESISTANCE_VIEW, RUN_ONLY, LOCK_PASSLOCK},
    {STEP_FOURWIRE_12V, {"FOUR-WIRE-12V", PLAIN, PrepareTwelveVolt, true}, RESULTS_FOUR_WIRE, HANDLER, SAVED, KEEP,
     NO_VIEW, RUN_ONLY, LOCK_PASSLOCK},
    {STEP_RESISTANCE, {"RESISTANCE", PLAIN, PrepareTwoChannels, false}, GET_RESISTANCE, ZERO, NONE, KEEP, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_SUPPLY_ON, {"SUPPLY-ON", PLAIN, nullptr, false}, SupplyOn, ZERO, NONE, ALWAYS_PASS, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_SUPPLY_OFF, {"SUPPLY-OFF", PLAIN, nullptr, false}, SupplyOff, ZERO, NONE, ALWAYS_PASS, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_RTD_RATIO, {"RTD-RATIO", PLAIN, PrepareRatio, false}, RtdRatio, HANDLER, NONE, READ_ONLY, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_RELAY, {"RELAY", PLAIN, nullptr, false}, Relay, ZERO, NONE, ALWAYS_PASS, NO_VIEW, RUN_ONLY,
     LOCK_NONE},
    {STEP_ECL, {"ECL", PLAIN, nullptr, false}, Ecl, ZERO, NONE, ALWAYS_PASS, NO_VIEW, RUN_ONLY,
     LOCK_NONE},
    {STEP_NEG_ECL, {"NEG-ECL", PLAIN, nullptr, false}, NegEcl, ZERO, NONE, ALWAYS_PASS, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_LINE_INSTRUMENT, {"LINE-INSTRUMENT", PLAIN, nullptr, false}, ClassII, HANDLER, NONE, VERDICT, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_ZENER, {"ZENER", PLAIN, nullptr, false}, ZENER_DIODE, HANDLER, NONE, KEEP, NO_VIEW, RUN_ONLY,
     LOCK_ZENER},
    {STEP_INFO_POWER, {"INFO-POWER", PLAIN, nullptr, false}, InfoPower, HANDLER, NONE, KEEP, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_BIAS_CHANNEL, {"BIAS-CHANNEL", PLAIN, PrepareBiasChannels, false}, BiasChannel, FOUR, NONE, KEEP, NO_VIEW,
     RUN_ONLY, LOCK_NONE},
    {STEP_INPUTS_OUTPUTS, {"INPUTS-OUTPUTS", PLAIN, nullptr, false}, InputsOutputs, HANDLER, NONE, VERDICT,
     NO_VIEW, REFUSED_WHEN_STAMPING, LOCK_NONE},
};

/// Bias words that leave every channel of a board without bias.
constexpr tBiasWords UNBIASED_WORDS = {0xFFFF, 0xFFFF, 0xFFFF, 0};

/// The step's saved bias words of board b; no bias when the step holds none for it.
tBiasWords SavedWords(const tStep& step, uint8_t b)
{
    if (step.BiasStore && b <= step.BiasStore->BoardCount())
        return step.BiasStore->Board(b);
    LogLine("STEP " + step.sName + ": NO SAVED BIAS FOR BOARD " + std::to_string(b) + ", BOARD LEFT UNBIASED");
    return UNBIASED_WORDS;
}

/// Before a passlock four-wire measurement: every bias board gets its bias words and the
/// function's feed and ground marks, then takes them with a handshake. A board that fails
/// its handshake does not stop the step: the measurement that follows decides.
void SetUpBoards(tStepRun& run, tBoardSetUp setUp)
{
    tStep& step = run.S;
    const tStepContext& C = run.C;
    if (setUp == NONE)
        return;
    C.Services.ResetTester();
    for (int b = 1; b <= C.Config.iBrdNum; ++b) {
        const auto brd = static_cast<uint8_t>(b);
        if (tPE2013* board = C.GetMem(brd)) {
            board->SetBiasWords(setUp == UNBIASED ? UNBIASED_WORDS : SavedWords(step, brd));
            run.CheckBiasing(brd);
        }
        C.Run.ResetCount = 0;
        const uint8_t result = run.HandShake('s', NEWBIASCONDS, b, 0);
        if (result != trNOTCOMPLETE)
            LogLine("FOUR-WIRE SET-UP: HANDSHAKE OF BOARD " + std::to_string(b) + " ENDED WITH RESULT " +
                    std::to_string(result) + ", MEASURING ANYWAY");
    }
}

uint8_t RunHandler(tStepRun& run, const tStepKind& kind, std::string& resp)
{
    if (kind.Handler == nullptr) {
        LogLine("STEP TYPE " + std::to_string(kind.Type) + " (" + StepTypeName(kind.Type) + ") HAS NO HANDLER YET");
        return trFAILED;
    }
    const uint8_t result = kind.Handler(run, resp);
    switch (kind.Result) {
    case HANDLER:
        return result;
    case ZERO:
        return trNOTCOMPLETE;
    case FOUR:
        return trPASS;
    }
    return result;
}

} // namespace

const tStepKind* FindStepKind(int iType)
{
    for (const tStepKind& kind : STEP_KINDS)
        if (kind.Type == iType)
            return &kind;
    return nullptr;
}

const tStepLoad* FindStepLoad(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr ? &kind->Load : nullptr;
}

const char* StepTypeName(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr ? kind->Load.Name : "UNKNOWN";
}

bool HasCircuits(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr && kind->Load.Form == tConditionForm::CIRCUITS;
}

bool IsDiagnosed(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr && kind->Diagnosed;
}

tStepView ViewOf(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr ? kind->View : tStepView::NO_VIEW;
}

void WriteResponse(tResponseRule rule, uint8_t r, std::string& resp)
{
    const bool failed = r == trFAILED || r == trAbort || r == trSKIP;
    switch (rule) {
    case KEEP:
        return;
    case ALWAYS_PASS:
        resp = "PASS";
        return;
    case VERDICT:
        if (r == trNOTCOMPLETE || r == trPASS)
            resp = "PASS";
        else if (failed)
            resp = "FAIL";
        else if (r == trRESET)
            resp.clear();
        return;
    case READ_ONLY:
        if (r == trPASS)
            resp = "PASS";
        else if (failed)
            resp = "FAIL";
        else if (r == trRESET)
            resp = "RESET";
        return;
    }
}

uint8_t RunStepKind(tStepRun& run, const tStepKind* kind, uint16_t& nextstate, std::string& resp)
{
    tStep& step = run.S;
    uint8_t r = trFAILED;
    if (kind != nullptr) {
        SetUpBoards(run, kind->SetUp);
        r = RunHandler(run, *kind, resp);
        WriteResponse(kind->Response, r, resp);
    }
    if (r == trPASS)
        r = trNOTCOMPLETE;
    // Only the low 16 bits travel; an index that names no step is the run driver's to refuse.
    nextstate = static_cast<uint16_t>(r == trNOTCOMPLETE ? step.iPassState : step.iFailState);
    if (r != trNOTCOMPLETE && run.FailOnIsStillOn())
        run.RemoveFailOn();
    return r;
}

uint8_t ExecuteStep(const tStepContext& context, tStep& step, uint16_t& nextstate, std::string& resp)
{
    tStepRun run(context, step);
    return RunStepKind(run, FindStepKind(step.iType), nextstate, resp);
}
