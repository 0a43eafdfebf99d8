// The plain-text listing of a loaded selection (stationtool dump-test); the format is
// described in tools/STATIONTOOL.md and kept stable.
#include <cinttypes>

#include "boards/BiasCodes.h"
#include "engine/StepKinds.h"
#include "tools/stationtool.h"

namespace {

// A limit word as volts with four decimals, converted by LimitWordVolts.
std::string Volts(uint16_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.4f", LimitWordVolts(word));
    return text;
}

std::string Hex16(unsigned value)
{
    char text[8];
    // The mask keeps the field at exactly four hex digits: 0x12345 prints as 0x2345.
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

std::string CodeName(uint8_t code)
{
    const std::optional<tBiasCode> row = FindBiasCode(code);
    // A code missing from the bias-code table still prints, as "CODE" and its number: an unknown
    // 200 prints CODE200.
    return row ? std::string(row->Name) : "CODE" + std::to_string(code);
}

void DumpBias(std::FILE* out, const char* keyword, const tBias& bias)
{
    // Feed, ground and diode print as 0 or 1; diode is 1 only when iSpecialCond equals DIODE, and
    // the window is lower..upper in volts.
    std::fprintf(out, "    %s channel=%d code=%s feed=%d ground=%d diode=%d window=%s..%s\n", keyword, bias.Channel,
                 CodeName(bias.BiasNumber).c_str(), bias.bFeed ? 1 : 0, bias.bGrnd ? 1 : 0,
                 bias.iSpecialCond == DIODE ? 1 : 0, Volts(bias.iNewLower).c_str(), Volts(bias.iNewUpper).c_str());
}

std::string VoltList(const std::array<uint16_t, 9>& words)
{
    std::string list;
    // Slots 1 to 8 of the nine words, comma separated; slot 0 is never printed.
    for (size_t s = 1; s <= 8; ++s)
        list += (s > 1 ? "," : "") + Volts(words[s]);
    return list;
}

/// Bias conditions of the step's channels (the station's fail-on list for fail-on steps) and
/// the signature of every board that holds one of its channels.
void DumpCircuits(std::FILE* out, const tStep& step, const tBiasList& ltFailOn)
{
    const tStepLoad* load = FindStepLoad(step.iType);
    // A step whose load prepares with PrepareFailOnCircuits takes its biases from the station's
    // fail-on list rather than its own, and its lines say failon-bias.
    const bool failOn = load != nullptr && load->Prepare == PrepareFailOnCircuits;
    const tBiasList& list = failOn ? ltFailOn : step.ltbiasList;
    // ChlInStep holds one '0' or '1' per channel, channel i at position i-1 and list index i, so
    // "0100" prints list[2]; the loop stops at the shorter of the two and skips empty entries.
    for (size_t i = 1; i <= step.ChlInStep.size() && i < list.size(); ++i)
        if (step.ChlInStep[i - 1] == '1' && list[i])
            DumpBias(out, failOn ? "failon-bias" : "bias", *list[i]);
    for (int b = 1; b <= step.BoardCount(); ++b) {
        // Board b covers positions 8(b-1) to 8b-1 of ChlInStep: board 2 looks at positions 8 to
        // 15, and a board with none of its eight channels set prints no signature.
        if (step.ChlInStep.substr(static_cast<size_t>(b - 1) * 8, 8).find('1') == std::string::npos)
            continue;
        const tSigniture& sig = step.ltSigList[static_cast<size_t>(b)];
        std::fprintf(out, "    signature board=%d volt=%s lower=%s upper=%s\n", b, VoltList(sig.volt).c_str(),
                     VoltList(sig.Lower).c_str(), VoltList(sig.Upper).c_str());
    }
}

void DumpSavedBias(std::FILE* out, const tStep& step)
{
    // The preparations that put the step's channels into limits.
    const tStepLoad* load = FindStepLoad(step.iType);
    // Only the PrepareTwelveVolt and PrepareRatio preparations print limits, always slots 1 to 3.
    if (load != nullptr && (load->Prepare == PrepareTwelveVolt || load->Prepare == PrepareRatio))
        std::fprintf(out, "    limits %d,%d,%d\n", step.limits[1], step.limits[2], step.limits[3]);
    if (!step.BiasStore)
        return;
    // Steps without a stored bias print no saved-bias lines; boards are numbered from 1.
    for (int b = 1; b <= step.BiasStore->BoardCount(); ++b) {
        const tBoard& board = step.BiasStore->Board(static_cast<uint8_t>(b));
        std::fprintf(out, "    saved-bias board=%d hardfeed=%s map56=%s map34=%s special=%s\n", b,
                     Hex16(board.HardFeedBytes).c_str(), Hex16(board.BiasMapBytes56).c_str(),
                     Hex16(board.BiasMapBytes34).c_str(), Hex16(board.SpecialBias).c_str());
    }
}

void DumpStep(std::FILE* out, size_t index, const tStep& step, const tBiasList& ltFailOn)
{
    // The step number is its index within its function; the text fields that follow go through
    // Quoted so each record stays on one line.
    std::fprintf(out, "  step %zu type=%d %s name=%s\n", index, step.iType, StepTypeName(step.iType),
                 Quoted(step.sName).c_str());
    std::fprintf(out, "    prompt %s\n", Quoted(step.sPrompt).c_str());
    std::fprintf(out, "    condition %s\n", Quoted(step.sCnd).c_str());
    std::fprintf(out, "    display %s\n", Quoted(step.sOrig).c_str());
    std::fprintf(out, "    inputs %s\n", Quoted(step.sInputs).c_str());
    std::fprintf(out, "    outputs %s\n", Quoted(step.sOutputs).c_str());
    std::fprintf(out,
                 "    resistance=%" PRId32 " time=%" PRId32 " recon=%" PRId32 " dropout=%" PRId32 " percent=%" PRId32
                 " pass=%" PRId32 " fail=%" PRId32 "\n",
                 step.iRst, step.iTime, step.iRecon, step.iDropOut, step.iPer, step.iPassState, step.iFailState);
    std::fprintf(out, "    channels %s\n", step.ChlInStep.c_str());
    // Bias and signature lines appear only for step types HasCircuits accepts; saved bias and
    // limits are checked for every step.
    if (HasCircuits(step.iType))
        DumpCircuits(out, step, ltFailOn);
    DumpSavedBias(out, step);
}

}  // namespace

void DumpTest(std::FILE* out, const tStationLoad& load)
{
    const tLoadedTest& test = load.Test;
    const tConnectorSetup& connector = load.Setup.Connector;
    std::fprintf(out, "channels %d boards %d\n", connector.iChlNum, load.Setup.iBrdNum);
    if (!connector.sConnectorFault.empty())
        std::fprintf(out, "fault %s\n", Quoted(connector.sConnectorFault).c_str());
    std::fprintf(out, "origin %s\n", Quoted(test.sOrigin).c_str());
    std::fprintf(out, "show %s\n", Quoted(test.ShowString.value_or("")).c_str());
    // An empty OKtoRunTest prints unchanged, otherwise yes or no.
    std::fprintf(out, "ok-to-run %s\n", !load.OKtoRunTest ? "unchanged" : (*load.OKtoRunTest ? "yes" : "no"));
    // The function and step lists are indexed from 1, hence size() - 1 and the loops from 1: an
    // ltFuncList of size 3 holds functions 1 and 2.
    std::fprintf(out, "functions %zu steps %zu errors %zu\n", test.ltFuncList.size() - 1, test.StepCount(),
                 test.Errors.size());
    for (size_t k = 1; k < test.ltFuncList.size(); ++k) {
        const tStepList& steps = test.ltFuncList[k];
        std::fprintf(out, "function %zu id=%d name=%s steps=%zu\n", k, test.FunctionIds[k],
                     Quoted(test.ltFuncName[k]).c_str(), steps.size() - 1);
        for (size_t s = 1; s < steps.size(); ++s)
            DumpStep(out, s, *steps[s], load.ltFailOn);
    }
    // Load errors come last, after every function, each naming its own function and step.
    for (const tLoadError& error : test.Errors)
        std::fprintf(out, "error function=%d step=%d state=%d reason=%s text=%s\n", error.FunctionIndex,
                     error.StepIndex, error.State, Quoted(error.Reason).c_str(), Quoted(error.Text).c_str());
}
