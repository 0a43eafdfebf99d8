#pragma once
// A station for the step engine's tests: the board link of a tTestStation (scripted peers at
// 127.0.<net>.x, or the simulator over sockets), bias boards 1 to n with a spare image, and
// run-driver services that record their calls and answer with set results.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/StepKinds.h"
#include "engine/StepRun.h"
#include "model/StepTypes.h"
#include "model/tStep.h"
#include "platform/ScreenModel.h"
#include "tests/boards/BoardPeers.h"

/// The board link and the screen, made before the station state that refers to them.
struct tFakeRig {
    tFakeRig(int net, tLinkKind kind) : Rig(net, kind) {}
    tTestStation Rig;
    tScreenModel ScreenModel;
};

class tFakeStation : public tFakeRig, public tStation {
public:
    /// A station of `channels` channels on the network 127.0.<net>.x.
    tFakeStation(int net, int channels = 16, tLinkKind kind = tLinkKind::SCRIPTED);
    ~tFakeStation() override;

    uint8_t HandleError(const std::string& AStr, TErrorSeverity severity) override;
    uint8_t reset() override;
    bool ResetTester() override;
    uint8_t CheckPause(uint8_t& iResult, uint8_t Anibble) override;
    void DisplayInstr(const std::string& text, uint32_t color) override;
    void DisplayStatus(const std::string& text, uint32_t color) override;
    bool CheckTTLStatus() override { return false; }
    bool Check24VStatus() override { return false; }

    /// The step run in this station's context.
    tStepRun Exec(tStep& step) { return tStepRun(StepContext(), step); }

    /// A step of this station's size with the given type and pass and fail indices.
    tStep Step(int type, int pass = 11, int fail = 22) const;

    // What the services were asked, and what they answer.
    std::vector<std::pair<std::string, TErrorSeverity>> Errors;
    int Resets = 0;
    int TesterResets = 0;
    std::vector<std::string> Prompts;
    std::vector<std::string> Statuses;
    uint8_t ErrorResult = trAbort;
    uint8_t ResetResult = trFAILED;
};
