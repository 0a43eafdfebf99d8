// The step-kind table and the dispatch that runs its rows: the handler of each step type, the
// result and response it gives, the next step, and the small kinds carried out here (the live
// channel tree edits and the board set-up of the passlock four-wire steps).
#include <algorithm>
#include <string>

#include "engine/CircuitText.h"
#include "engine/Resistance.h"
#include "engine/StepKinds.h"
#include "engine/StepRun.h"
#include "model/StepTypes.h"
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

tTestResult ReleaseCircuits(tStepRun& run, std::string&)
{
    MarkChannelTree(run, '0');
    return trNOTCOMPLETE;
}

tTestResult AddCircuits(tStepRun& run, std::string&)
{
    MarkChannelTree(run, '1');
    return trNOTCOMPLETE;
}

/// Types that only declare something at load (circuits, a failure text) fail when run.
tTestResult FailsWhenRun(tStepRun&, std::string&)
{
    return trFAILED;
}

/// Types 2 and 3: the explicit-window form when the condition carries "l" values.
tTestResult Conductivity(tStepRun& run, std::string&)
{
    tStep& step = run.S;
    return HasExplicitWindows(step.sCnd) ? run.DoConductivity33() : run.DoConductivity();
}

using enum tConditionForm;
using enum tResultOf;
using enum tBoardSetUp;
using enum tResponseRule;
using enum tStepView;
using enum tDriverRule;
using enum tMeasured;
using enum tWiring;

// Every type not listed (0, 8, 23 to 28, above 32) has no kind: the loader refuses the step.
// A row names only what differs from tStepKind's defaults: the handler's own result, no board
// set-up, the response kept, no Debug view, nothing around the run, no passlock, not diagnosed,
// not four-wire.
constexpr tStepKind STEP_KINDS[] = {
    {.Type = STEP_FOURWIRE,
     .Load = {.Name = "FOUR-WIRE", .TakesTargetList = true},
     .Handler = ResultsFourWire,
     .View = RESISTANCE_VIEW,
     .Measures = RESISTANCE_READING,
     .FourWire = {.Nibble = 0x50}},
    {.Type = STEP_CONDUCTIVITY,
     .Load = {.Name = "CONDUCTIVITY", .Form = CIRCUITS, .Prepare = PrepareCircuits},
     .Handler = Conductivity,
     .Response = VERDICT,
     .View = LIMITS_VIEW,
     .Diagnosed = true,
     .Measures = CHANNEL_READINGS,
     .Wiring = CIRCUIT_WIRING},
    {.Type = STEP_CONDUCTIVITY_QUIET,
     .Load = {.Name = "CONDUCTIVITY-QUIET", .Form = CIRCUITS, .Prepare = PrepareCircuits},
     .Handler = Conductivity,
     .Diagnosed = true,
     .Measures = CHANNEL_READINGS},
    {.Type = STEP_CIRCUITS,
     .Load = {.Name = "CIRCUITS", .Form = CIRCUITS, .Prepare = PrepareCircuits},
     .Handler = FailsWhenRun},
    {.Type = STEP_RELEASE_CIRCUITS,
     .Load = {.Name = "RELEASE-CIRCUITS", .Form = CIRCUITS, .Prepare = PrepareCircuits},
     .Handler = ReleaseCircuits,
     .Result = ZERO},
    {.Type = STEP_ADD_CIRCUITS,
     .Load = {.Name = "ADD-CIRCUITS", .Form = CIRCUITS, .Prepare = PrepareCircuits},
     .Handler = AddCircuits,
     .Result = ZERO},
    {.Type = STEP_READ_ONLY,
     .Load = {.Name = "READ-ONLY"},
     .Handler = Calls<&tStepRun::DoReadOnly>,
     .Response = READ_ONLY},
    {.Type = STEP_FAILURE,
     .Load = {.Name = "FAILURE", .Form = CIRCUIT_NAMES},
     .Handler = FailsWhenRun,
     .Driver = POWER_BEFORE_PROMPT},
    {.Type = STEP_FAILON_ON,
     .Load = {.Name = "FAIL-ON-ON", .Form = CIRCUITS, .Prepare = PrepareFailOnCircuits},
     .Handler = Calls<&tStepRun::AddFailOn>,
     .Result = ZERO,
     .Driver = NAMES_FAIL_ON},
    {.Type = STEP_FAILON_OFF,
     .Load = {.Name = "FAIL-ON-OFF", .Form = CIRCUITS, .Prepare = PrepareFailOnCircuits},
     .Handler = Calls<&tStepRun::RemoveFailOn>,
     .Result = ZERO,
     .Driver = CLEARS_FAIL_ON},
    {.Type = STEP_FOURWIRE_TENTHS,
     .Load = {.Name = "FOUR-WIRE-TENTHS", .TakesTargetList = true},
     .Handler = ResultsFourWire,
     .View = RESISTANCE_VIEW,
     .Measures = RESISTANCE_READING,
     .FourWire = {.Nibble = 0x10, .Tenths = true}},
    {.Type = STEP_FOURWIRE_UNBIASED,
     .Load = {.Name = "FOUR-WIRE-UNBIASED", .TakesTargetList = true},
     .Handler = ResultsFourWire,
     .SetUp = UNBIASED,
     .View = RESISTANCE_VIEW,
     .PassLock = LOCK_PASSLOCK,
     .Measures = RESISTANCE_READING,
     .FourWire = {.Nibble = 0xE0}},
    {.Type = STEP_FOURWIRE_12V,
     .Load = {.Name = "FOUR-WIRE-12V", .Prepare = PrepareTwelveVolt, .TakesTargetList = true},
     .Handler = ResultsFourWire,
     .SetUp = SAVED,
     .PassLock = LOCK_PASSLOCK,
     .FourWire = {.Nibble = 0x60}},
    {.Type = STEP_RESISTANCE,
     .Load = {.Name = "RESISTANCE", .Prepare = PrepareTwoChannels},
     .Handler = GetResistance,
     .Result = ZERO},
    {.Type = STEP_SUPPLY_ON,
     .Load = {.Name = "SUPPLY-ON"},
     .Handler = Calls<&tStepRun::doBTSI>,
     .Result = ZERO,
     .Response = ALWAYS_PASS},
    {.Type = STEP_SUPPLY_OFF,
     .Load = {.Name = "SUPPLY-OFF"},
     .Handler = Calls<&tStepRun::doBTSIOff>,
     .Result = ZERO,
     .Response = ALWAYS_PASS},
    {.Type = STEP_RTD_RATIO,
     .Load = {.Name = "RTD-RATIO", .Prepare = PrepareRatio},
     .Handler = Calls<&tStepRun::doEVO_RTD>,
     .Response = READ_ONLY},
    {.Type = STEP_RELAY,
     .Load = {.Name = "RELAY"},
     .Handler = Calls<&tStepRun::DoRelay>,
     .Result = ZERO,
     .Response = ALWAYS_PASS},
    {.Type = STEP_ECL,
     .Load = {.Name = "ECL"},
     .Handler = Calls<&tStepRun::DoECL>,
     .Result = ZERO,
     .Response = ALWAYS_PASS},
    {.Type = STEP_NEG_ECL,
     .Load = {.Name = "NEG-ECL"},
     .Handler = Calls<&tStepRun::DoNeg_ECL>,
     .Result = ZERO,
     .Response = ALWAYS_PASS},
    {.Type = STEP_LINE_INSTRUMENT,
     .Load = {.Name = "LINE-INSTRUMENT"},
     .Handler = Calls<&tStepRun::DoClassII>,
     .Response = VERDICT},
    {.Type = STEP_ZENER, .Load = {.Name = "ZENER"}, .Handler = doZenerDiode, .PassLock = LOCK_ZENER},
    {.Type = STEP_INFO_POWER, .Load = {.Name = "INFO-POWER"}, .Handler = Calls<&tStepRun::doInfoPower>},
    {.Type = STEP_BIAS_CHANNEL,
     .Load = {.Name = "BIAS-CHANNEL", .Prepare = PrepareBiasChannels},
     .Handler = Calls<&tStepRun::BiasChannel>,
     .Result = FOUR,
     .Wiring = GROUND_MARKS},
    {.Type = STEP_INPUTS_OUTPUTS,
     .Load = {.Name = "INPUTS-OUTPUTS"},
     .Handler = Calls<&tStepRun::DoInputsOutputs>,
     .Response = VERDICT,
     .Driver = REFUSED_WHEN_STAMPING},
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

tTestResult RunHandler(tStepRun& run, const tStepKind& kind, std::string& resp)
{
    if (kind.Handler == nullptr) {
        LogLine("STEP TYPE " + std::to_string(kind.Type) + " (" + StepTypeName(kind.Type) + ") HAS NO HANDLER YET");
        return trFAILED;
    }
    const tTestResult result = kind.Handler(run, resp);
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

}  // namespace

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

std::span<const tStepKind> StepKinds()
{
    return STEP_KINDS;
}

tFourWire FourWireOf(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr ? kind->FourWire : tFourWire{};
}

bool IsPasslock(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr && kind->PassLock == LOCK_PASSLOCK;
}

bool IsDiagnosed(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr && kind->Diagnosed;
}

tMeasured MeasuredOf(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr ? kind->Measures : NO_READINGS;
}

tWiring WiringOf(int iType)
{
    const tStepKind* kind = FindStepKind(iType);
    return kind != nullptr ? kind->Wiring : NO_WIRING;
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

tTestResult RunStepKind(tStepRun& run, const tStepKind* kind, uint16_t& nextstate, std::string& resp)
{
    tStep& step = run.S;
    tTestResult r = trFAILED;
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

tTestResult ExecuteStep(const tStepContext& context, tStep& step, uint16_t& nextstate, std::string& resp)
{
    tStepRun run(context, step);
    return RunStepKind(run, FindStepKind(step.iType), nextstate, resp);
}
