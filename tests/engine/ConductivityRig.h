#pragma once
// A station for the conductivity and fail-on tests: a tFakeStation whose bias boards are
// either fake boards on its own network (rule tests) or the fixture simulator (physics
// tests, with the controller and the stop checks on). One loaded function holds the steps,
// built from condition texts as the loader builds them. The pause check lets the window
// handle its messages (so the virtual clock moves on every waiting turn) and answers as
// scripted.
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineStation.h"
#include "FakeBiasBoards.h"

class tSimHost;

class tCondStation : public tFakeStation {
public:
    /// 16 channels on boards 1 and 2, served by fake boards at 127.0.<net>.33.
    explicit tCondStation(int net);
    /// `channels` channels on the simulator's boards, with its controller; stop checks on.
    tCondStation(int net, const tSimHost& sim, int channels);
    ~tCondStation() override;

    uint8_t CheckPause(uint8_t& iResult, uint8_t Anibble) override;
    void DisplayStatus(const std::string& text, uint32_t color) override;
    bool CheckTTLStatus() override { return TTLAbort; }
    bool Check24VStatus() override { return V24Abort; }

    /// Empties function 1: the next steps make a new function.
    void ClearFunction() { ltFuncList[1].resize(1); }
    /// Appends a step of the given type and condition to function 1 and builds it.
    tStep& AddStep(int type, const std::string& cnd, int percent = 4);
    /// What the run driver does at the function's first step: the live tree and the used
    /// boards from every step's channels, no marks, no previous step.
    void StartFunction();
    /// Runs step k of function 1 as the run driver does; it becomes the previous step.
    uint8_t Run(int k, std::string* resp = nullptr);

    /// The pause check's answers in turn: key value (0 none, 1 pause, 2 another key) and
    /// result; once used up it answers 0, 0.
    std::deque<std::pair<uint8_t, uint8_t>> Pauses;
    int PauseChecks = 0;
    /// A wait that is still going after this many pause checks is ended with trAbort, so a
    /// fault shows as a failed test, never as a hung one.
    int StopAfter = 20000;
    /// Extra milliseconds each pause check moves the clock on (a waiting turn's length).
    double TurnMs = 0;
    std::vector<std::string> Statuses;
    bool TTLAbort = false;
    bool V24Abort = false;

    std::unique_ptr<tFakeBiasBoards> Boards;  ///< none on the simulator

private:
    void Prepare();
};
