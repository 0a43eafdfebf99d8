#pragma once
// The operator loops: waiting for a part and starting runs, the pause loop and the failed-step
// loop that run inside a step, and the key, button and timer handlers that feed them. The
// three loops are one machine driven by the tables of OperatorLoops.h.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/Station.h"
#include "shell/OperatorMode.h"
#include "shell/StationServices.h"
#include "shell/tDebugViews.h"
#include "shell/tHandOff.h"
#include "shell/tRunDriver.h"

struct tKeyRow;
struct tLines;
struct tLoopRules;
struct tLoopState;
struct tPresenceOp;

/// What the operator loops ask of the window around them.
class IOperatorLoopsHost {
public:
    virtual ~IOperatorLoopsHost() = default;
    virtual void DisplayInstr(const std::string& text, uint32_t color) = 0;
    virtual void DisplayStatus(const std::string& text, uint32_t color) = 0;
    virtual void SetTitle(const std::string& text) = 0;
    virtual void SpreadButtons(const std::vector<std::string>& buttons, int extraGapBefore) = 0;
    /// True when the loaded test may not run.
    virtual bool RunRefused() const = 0;
    /// Says on the prompt line why the loaded test may not run.
    virtual void ShowRefusal() = 0;
    /// Called on every pass of the idle loop: a station off its line looks for the server.
    virtual void LineIdle() {}
};

class tOperatorLoops {
public:
    tOperatorLoops(const tStepContext& context, tStationServices& services, tRunDriver& driver, tHandOff& handOff,
                   tDebugViews& debugViews, IOperatorLoopsHost& host);

    // Handlers fed by the event pump.
    void FormKeyDown(uint16_t key, tShiftState shift);
    void ButtonClick(const std::string& button);
    void btnStopClick();
    void Timer1Timer();
    void EnableTimer(bool enabled);
    bool CheckTTLStatus();
    bool Check24VStatus();

    // The loops.
    void IdleLoop();
    uint8_t PausedLoop(uint8_t Anibble);
    uint8_t FailedLoop();
    void ColorButtons(int number, const std::string& bar);
    /// One key poll; a board link failure is logged once and reads as no key.
    bool SafeExchange(uint8_t nibble, uint8_t* key = nullptr);

    TOperatorMode CurrentMode = MESSAGER;
    double fColor = 0;  ///< when the last run ended, 0 before the first

private:
    void EnterIdle(tLoopState& s);
    void RemapIdleCommand();
    void SettleIdleCommand();
    void StartRun(bool& bBrd);
    void ShowPartRemoved();
    /// The verdict the hand-over mark holds, back on screen.
    void ShowHandedOverVerdict();
    /// What became of the scan that restarted the station, on a line of its own; "" hides it.
    void ShowScanNote(const std::string& note);
    void ShowBar(const std::string& bar);
    void SetButtonsFontColor(const std::vector<std::string>& buttons, uint32_t color);
    void ShowPromptArea();
    void CenterButtons(const std::vector<std::string>& buttons, int parts);
    void ShowDiagnostic(int32_t iType);
    /// The held step in plain words and the bar's keys, beside the step's own lines.
    void ShowGuidance(const tLoopState& s);
    void FollowStepDisplay(tStep* step);
    /// Switches the loop's mode; a change highlights that button of the bar. True on a change.
    bool ChangeMode(TOperatorMode& mode, TOperatorMode to, int button, const std::string& bar);
    /// The pause and failed-step loops: keys, then an exchange, then the part's presence.
    uint8_t RunStepLoop(const tLoopRules& rules, uint8_t nibble);
    void EnterStepLoop(tLoopState& s);
    void FindPartAtEntry(tLoopState& s);
    void LayOutStepBar(const tLoopRules& rules, int32_t iType);
    /// Carries out the loop's row for `command`; true when the loop is to be left with `result`.
    bool DoKey(tLoopState& s, uint8_t& result);
    bool HighlightKey(tLoopState& s, const tKeyRow& row);
    bool KeyEffect(tLoopState& s, const tKeyRow& row, bool changed, uint8_t& result);
    /// The presence watcher: compares the part's presence with the last pass and runs the
    /// loop's operations for the change.
    void WatchPresence(tLoopState& s, uint8_t presence);
    void WatchAway(tLoopState& s, uint8_t presence);
    void RunPresenceOps(tLoopState& s, const std::vector<tPresenceOp>& ops);
    void RunPresenceOp(tLoopState& s, const tPresenceOp& op);
    void ShowLines(const tLoopState& s, const tLines& lines);
    void ResumeWaitingChoice(tLoopState& s);
    std::vector<std::string> WaitingButtons(const tLoopRules& rules) const;
    void LeaveStepLoop(const std::string& bar);
    uint8_t Leave(const std::string& bar, uint8_t result);
    tStep* CurrentStep();
    /// The part's presence; a board link failure reads as an unreadable board.
    uint8_t Presence();
    /// Waits out the rest of the poll interval (none with the as-written pacing).
    void RestUntilPoll();
    void ReportLinkFailure(const std::exception& e);

    tStepContext Context;
    tStationConfig& Config;
    tChannelLamps& Lamps;
    tLoadedProgram& Test;
    tRunState& Run;
    tOperatorState& Op;
    tStationBoards& Boards;
    IClock& Clock;
    tEventPump& Pump;
    tScreenModel& Screen;
    tStationServices& Services;
    tRunDriver& Driver;
    tHandOff& HandOff;
    tDebugViews& DebugViews;
    IOperatorLoopsHost& Host;
    std::string sLastLinkFailure;
};
