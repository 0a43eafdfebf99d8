/*
 * Sets up the conductivity station in one of two ways, and both end in Prepare. The first uses
 * fake bias boards on its own network; the second points every board endpoint at the simulator and
 * adds a PE2014 and stop checks. AddStep builds steps into function 1, StartFunction then derives
 * the live tree and the used boards from them, and Run executes one step as the run driver does.
 * CheckPause moves the virtual clock on, pumps messages and replays the scripted answers.
 */
#include "ConductivityRig.h"

#include "model/Globals.h"
#include "tests/shell/SimHost.h"

tCondStation::tCondStation(int net) : tFakeStation(net, 16)
{
    // The fake boards answer at host 33 of the rig's network.
    Boards = std::make_unique<tFakeBiasBoards>(Rig.Network, Rig.Ip(33), 1);
    Prepare();
}

tCondStation::tCondStation(int net, const tSimHost& sim, int channels) : tFakeStation(net, channels, tLinkKind::SOCKETS)
{
    // Each endpoint id gets the simulator host registered under the same name.
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        Link.SetAddress(info.Id, sim.Host(info.Name));
    PE2014 = std::make_unique<tPE2014>(Link);
    CheckPIPandRESET = true;
    Prepare();
}

void tCondStation::Prepare()
{
    // No settle time unless a test sets DurDelay itself.
    DurDelay = 0;
    // The demo harness's signature levels: 1.00 V plus 0.15 V per channel.
    for (size_t i = 1; i < Def.size(); ++i)
        Def[i] = 1.0f + 0.15f * static_cast<float>(i - 1);
    ltFailOn.assign(FAILON_ENTRIES, std::nullopt);
    ltBiasInTree.assign(static_cast<size_t>(iChlNum), '0');
    ltBrdUsed.assign(static_cast<size_t>(iBrdNum), '0');
    ltFuncList.resize(2);
    ltFuncList[1].resize(1);  // entry 0 stays empty
    // One function is loaded, and it is the one AddStep fills.
    iFuncCount = 1;
    ErrorResult = trFAILED;
}

tCondStation::~tCondStation() = default;

uint8_t tCondStation::CheckPause(uint8_t& iResult, uint8_t /*Anibble*/)
{
    ++PauseChecks;
    Rig.Clock.Advance(TurnMs);
    ProcessMessages();
    // The stop limit is checked before any scripted answer, so a runaway wait ends with trAbort
    // even while answers remain.
    if (PauseChecks > StopAfter) {
        iResult = 0;
        return trAbort;
    }
    // With no script left, the answer is no key and not complete, so the wait goes on.
    if (Pauses.empty()) {
        iResult = 0;
        return trNOTCOMPLETE;
    }
    const auto [key, result] = Pauses.front();
    Pauses.pop_front();
    iResult = key;
    return result;
}

void tCondStation::DisplayStatus(const std::string& text, uint32_t /*color*/)
{
    Statuses.push_back(text);
}

tStep& tCondStation::AddStep(int type, const std::string& cnd, int percent)
{
    // BuildStep gets the same station facts the loader would pass: the channel and board counts,
    // the fail-on table, the step-kind lookup and the signature levels.
    auto step = std::make_unique<tStep>(Step(type));
    step->sCnd = cnd;
    step->iPer = percent;
    tStepStation station;
    station.iChlNum = iChlNum;
    station.iBrdNum = iBrdNum;
    station.ltFailOn = &ltFailOn;
    station.Kinds = FindStepLoad;
    station.Def = &Def;
    step->BuildStep(station);
    // Steps start at index 1, because Prepare and ClearFunction keep entry 0 empty.
    ltFuncList[1].push_back(std::move(step));
    return *ltFuncList[1].back();
}

void tCondStation::StartFunction()
{
    ltChlinTree.assign(static_cast<size_t>(iChlNum), '0');
    ltBrdUsed.assign(static_cast<size_t>(iBrdNum), '0');
    for (size_t k = 1; k < ltFuncList[1].size(); ++k) {
        const std::string& chl = ltFuncList[1][k]->ChlInStep;
        // Channel index i lies on board i / 8, so index 9 marks the second board; marks past the
        // station's channels are ignored.
        for (size_t i = 0; i < chl.size() && i < ltChlinTree.size(); ++i)
            if (chl[i] == '1') {
                ltChlinTree[i] = '1';
                ltBrdUsed[i / 8] = '1';
            }
    }
    // Bias marks are cleared after the tree is built, so every function starts with no marks.
    ltBiasInTree.assign(static_cast<size_t>(iChlNum), '0');
    iPrevStep = 0;
}

uint8_t tCondStation::Run(int k, std::string* resp)
{
    iCurrStep = k;
    uint16_t next = 0;
    std::string own;
    // With no response pointer, a local string receives whatever the step writes.
    const uint8_t r = ExecuteStep(StepContext(), *ltFuncList[1][static_cast<size_t>(k)], next, resp ? *resp : own);
    // Set only after the step returns, so while step k runs iPrevStep still names the step before
    // it.
    iPrevStep = k;
    return r;
}
