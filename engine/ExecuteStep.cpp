// Step dispatch: the handler of each step type, the result and response it gives, the next
// step, and the two small step kinds carried out here (the live channel tree edits and the
// board set-up of the passlock four-wire steps).
#include <algorithm>
#include <string>

#include "engine/Station.h"
#include "engine/StepDispatch.h"
#include "model/tStep.h"
#include "platform/StationLog.h"

namespace {

/// Types 5 and 6: the step's channels leave ('0') or join ('1') the function's live channel
/// tree. A tree shorter than the station's channels counts as '0' for the missing ones.
void MarkChannelTree(const tStep& step, char mark)
{
    std::string& tree = frmTestRun->ltChlinTree;
    const size_t channels = static_cast<size_t>(std::max(frmTestRun->iChlNum, 0));
    if (tree.size() < channels)
        tree.resize(channels, '0');
    const size_t marked = std::min(channels, step.ChlInStep.size());
    for (size_t i = 0; i < marked; ++i)
        if (step.ChlInStep[i] == '1')
            tree[i] = mark;
}

uint8_t ReleaseCircuits(tStep& step, std::string&)
{
    MarkChannelTree(step, '0');
    return trNOTCOMPLETE;
}

uint8_t AddCircuits(tStep& step, std::string&)
{
    MarkChannelTree(step, '1');
    return trNOTCOMPLETE;
}

/// Types 2 and 3: the explicit-window form when the condition carries "l" values.
uint8_t Conductivity(tStep& step, std::string&)
{
    return step.sCnd.find(",l") != std::string::npos ? step.DoConductivity33() : step.DoConductivity();
}

uint8_t ReadOnly(tStep& step, std::string&)
{
    return step.DoReadOnly();
}

uint8_t AddFailOn(tStep& step, std::string&)
{
    step.AddFailOn();
    return trNOTCOMPLETE;
}

uint8_t RemoveFailOn(tStep& step, std::string&)
{
    step.RemoveFailOn();
    return trNOTCOMPLETE;
}

uint8_t BiasChannel(tStep& step, std::string&)
{
    return step.BiasChannel();
}

// Handlers still to come: until each lands its types fail with 1 and the log names them.
constexpr tStepHandler RESULTS_FOUR_WIRE = nullptr;  // ResultsFourWire(resp)
constexpr tStepHandler GET_RESISTANCE = nullptr;     // GetResistance(resp)
constexpr tStepHandler BTSI = nullptr;               // doBTSI
constexpr tStepHandler BTSI_OFF = nullptr;           // doBTSIOff
constexpr tStepHandler EVO_RTD = nullptr;            // doEVO_RTD
constexpr tStepHandler RELAY = nullptr;              // DoRelay
constexpr tStepHandler ECL = nullptr;                // DoECL
constexpr tStepHandler NEG_ECL = nullptr;            // DoNeg_ECL
constexpr tStepHandler CLASS_II = nullptr;           // DoClassII
constexpr tStepHandler ZENER_DIODE = nullptr;        // doZenerDiode
constexpr tStepHandler INFO_POWER = nullptr;         // doInfoPower
constexpr tStepHandler INPUTS_OUTPUTS = nullptr;     // DoInputsOutputs

using enum tResultOf;
using enum tBoardSetUp;
using enum tResponseRule;

// Every type not listed (0, 4, 8, 9, 23 to 28, above 32) has no handler and fails with 1.
// type, handler, r, board set-up, response
constexpr tStepKind STEP_KINDS[] = {
    {STEP_FOURWIRE, RESULTS_FOUR_WIRE, HANDLER, NONE, KEEP},
    {STEP_CONDUCTIVITY, Conductivity, HANDLER, NONE, VERDICT},
    {STEP_CONDUCTIVITY_QUIET, Conductivity, HANDLER, NONE, KEEP},
    {STEP_RELEASE_CIRCUITS, ReleaseCircuits, ZERO, NONE, KEEP},
    {STEP_ADD_CIRCUITS, AddCircuits, ZERO, NONE, KEEP},
    {STEP_READ_ONLY, ReadOnly, HANDLER, NONE, READ_ONLY},
    {STEP_FAILON_ON, AddFailOn, ZERO, NONE, KEEP},
    {STEP_FAILON_OFF, RemoveFailOn, ZERO, NONE, KEEP},
    {STEP_FOURWIRE_TENTHS, RESULTS_FOUR_WIRE, HANDLER, NONE, KEEP},
    {STEP_FOURWIRE_UNBIASED, RESULTS_FOUR_WIRE, HANDLER, UNBIASED, KEEP},
    {STEP_FOURWIRE_12V, RESULTS_FOUR_WIRE, HANDLER, SAVED, KEEP},
    {STEP_RESISTANCE, GET_RESISTANCE, ZERO, NONE, KEEP},
    {STEP_SUPPLY_ON, BTSI, ZERO, NONE, ALWAYS_PASS},
    {STEP_SUPPLY_OFF, BTSI_OFF, ZERO, NONE, ALWAYS_PASS},
    {STEP_RTD_RATIO, EVO_RTD, HANDLER, NONE, READ_ONLY},
    {STEP_RELAY, RELAY, ZERO, NONE, ALWAYS_PASS},
    {STEP_ECL, ECL, ZERO, NONE, ALWAYS_PASS},
    {STEP_NEG_ECL, NEG_ECL, ZERO, NONE, ALWAYS_PASS},
    {STEP_LINE_INSTRUMENT, CLASS_II, HANDLER, NONE, VERDICT},
    {STEP_ZENER, ZENER_DIODE, HANDLER, NONE, KEEP},
    {STEP_INFO_POWER, INFO_POWER, HANDLER, NONE, KEEP},
    {STEP_BIAS_CHANNEL, BiasChannel, FOUR, NONE, KEEP},
    {STEP_INPUTS_OUTPUTS, INPUTS_OUTPUTS, HANDLER, NONE, VERDICT},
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
void SetUpBoards(tStep& step, tBoardSetUp setUp)
{
    if (setUp == NONE)
        return;
    frmTestRun->ResetTester();
    for (int b = 1; b <= frmTestRun->iBrdNum; ++b) {
        const auto brd = static_cast<uint8_t>(b);
        if (tPE2013* board = frmTestRun->GetMem(brd)) {
            board->SetBiasWords(setUp == UNBIASED ? UNBIASED_WORDS : SavedWords(step, brd));
            step.CheckBiasing(brd);
        }
        frmTestRun->ResetCount = 0;
        const uint8_t result = step.HandShake('s', NEWBIASCONDS, b, 0);
        if (result != trNOTCOMPLETE)
            LogLine("FOUR-WIRE SET-UP: HANDSHAKE OF BOARD " + std::to_string(b) + " ENDED WITH RESULT " +
                    std::to_string(result) + ", MEASURING ANYWAY");
    }
}

uint8_t RunHandler(tStep& step, const tStepKind& kind, std::string& resp)
{
    if (kind.Handler == nullptr) {
        LogLine("STEP TYPE " + std::to_string(kind.Type) + " (" + StepTypeName(kind.Type) + ") HAS NO HANDLER YET");
        return trFAILED;
    }
    const uint8_t result = kind.Handler(step, resp);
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

uint8_t RunStepKind(tStep& step, const tStepKind* kind, uint16_t& nextstate, std::string& resp)
{
    uint8_t r = trFAILED;
    if (kind != nullptr) {
        SetUpBoards(step, kind->SetUp);
        r = RunHandler(step, *kind, resp);
        WriteResponse(kind->Response, r, resp);
    }
    if (r == trPASS)
        r = trNOTCOMPLETE;
    // Only the low 16 bits travel; an index that names no step is the run driver's to refuse.
    nextstate = static_cast<uint16_t>(r == trNOTCOMPLETE ? step.iPassState : step.iFailState);
    if (r != trNOTCOMPLETE && step.FailOnIsStillOn())
        step.RemoveFailOn();
    return r;
}

uint8_t tStep::ExecuteStep(uint16_t& nextstate, std::string& resp)
{
    return RunStepKind(*this, FindStepKind(iType), nextstate, resp);
}
