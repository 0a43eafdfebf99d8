/*
 * Builds a step-engine station on a fake rig whose run-driver services only record what they are
 * given. The constructor sizes the boards from the channel count and zero-fills the channel and
 * board marker strings. Each service override appends its argument to a public list or bumps a
 * counter, then returns ErrorResult, ResetResult or a fixed value.
 */
#include "EngineStation.h"

#include "model/Globals.h"
#include "platform/StationLog.h"

tFakeStation::tFakeStation(int net, int channels, tLinkKind kind)
        : tFakeRig(net, kind), tStation(Rig.Clock, Rig.Pump, ScreenModel, Rig.Link)
{
    iChlNum = channels;
    // Eight channels per board, rounded up: 16 channels give (15 / 8) + 1 = 2 boards, and 17 give
    // 3.
    iBrdNum = (channels - 1) / 8 + 1;
    for (int b = 1; b <= iBrdNum; ++b)
        ltMem.push_back(std::make_unique<tPE2013>(Link));
    TempMem = std::make_unique<tPE2013>(Link);
    ltChlinTree.assign(static_cast<size_t>(iChlNum), '0');
    ltChlInTreeFailOn.assign(static_cast<size_t>(iChlNum), '0');
    ltBrdUsedFailOn.assign(MAX_BOARDS, '0');
    StationLog().ClearRecent();
}

tFakeStation::~tFakeStation() = default;

uint8_t tFakeStation::HandleError(const std::string& AStr, TErrorSeverity severity)
{
    Errors.emplace_back(AStr, severity);
    return ErrorResult;
}

uint8_t tFakeStation::reset()
{
    ++Resets;
    return ResetResult;
}

bool tFakeStation::ResetTester()
{
    ++TesterResets;
    return true;
}

uint8_t tFakeStation::CheckPause(uint8_t& iResult, uint8_t /*Anibble*/)
{
    iResult = 0;
    return trNOTCOMPLETE;
}

void tFakeStation::DisplayInstr(const std::string& text, uint32_t /*color*/)
{
    Prompts.push_back(text);
}

void tFakeStation::DisplayStatus(const std::string& text, uint32_t /*color*/)
{
    Statuses.push_back(text);
}

tStep tFakeStation::Step(int type, int pass, int fail) const
{
    // The step is sized to this station's channels and boards, and named after its type, for
    // example "T5".
    tStep step(iChlNum, iBrdNum);
    step.sName = "T" + std::to_string(type);
    step.iType = type;
    step.iPassState = pass;
    step.iFailState = fail;
    return step;
}
