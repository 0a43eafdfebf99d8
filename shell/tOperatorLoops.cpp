#include "shell/tOperatorLoops.h"

#include "shell/OperatorLoops.h"

#include <algorithm>

#include "engine/Resistance.h"
#include "engine/StepRun.h"
#include "platform/StationLog.h"
#include "shell/Bars.h"
#include "shell/CurrentStep.h"
#include "shell/FailureSummary.h"
#include "shell/HoldGuidance.h"
#include "shell/ShownVerdict.h"
#include "shell/TextHelpers.h"

namespace {
constexpr uint8_t POWER_WAIT = 1;
constexpr uint8_t KEY_RESET = 0x52;
constexpr const char* PLEASE_CONNECT = "PLEASE CONNECT PRODUCT REV120909";
/// What a choice that needs the part says while the part is off the fixture.
constexpr const char* PUT_PART_BACK = "PUT THE PART BACK TO GO ON";
constexpr const char* REMOVE_TESTED = "REMOVE THE TESTED PART";
constexpr const char* GUIDANCE_LABEL = "lblGuidance";

enum tPresence : uint8_t { PRESENT = 0, ABSENT = 1, UNREADABLE = 2 };  // 2 or more: board unreadable

bool UsesDebugDisplay(int32_t iType)
{
    return ViewOf(iType) != tStepView::NO_VIEW;
}

bool UsesResistDisplay(int32_t iType)
{
    return ViewOf(iType) == tStepView::RESISTANCE_VIEW;
}

// ---- the loop tables ------------------------------------------------------------------

using tOp = tPresenceOp;
using tKey = tKeyRow;
using tMode = TOperatorMode;

constexpr tLine KEEP{};
constexpr tLine Text(const char* text, uint32_t color)
{
    return {tLine::TEXT, text, color};
}
constexpr tLine StepPrompt(uint32_t color)
{
    return {tLine::STEP_PROMPT, "", color};
}
tPresenceOp Do(tPresenceOp::tKind kind)
{
    return {kind, {KEEP, KEEP}};
}
tPresenceOp Show(tLine prompt, tLine status)
{
    return {tPresenceOp::LINES, {prompt, status}};
}

const tLoopRules IDLE_LOOP = {
    "pnlIdle",
    {
        // key, highlight, mode, button, needs debug, needs part, effect, reset first, leave bar, result
        {'1', tKey::SET_MODE, tMode::RUNNING, 0, false, true, tKey::START_RUN, false, "", 0},
        {'2', tKey::ON_MODE_CHANGE, tMode::MESSAGER, 1, true, false, tKey::NOTHING, false, "", 0},
        {'3', tKey::ALWAYS, tMode::RUNNING, 3, false, false, tKey::CLOSE, false, "", 0},
        {'5', tKey::ALWAYS, tMode::RUNNING, 5, false, false, tKey::CLOSE, false, "", 0},
        {'4', tKey::NO_HIGHLIGHT, tMode::RUNNING, 0, false, false, tKey::INSPECTION, false, "", 0},  // inspection only
    },
    {
        {KEEP, Text("PART CONNECTED", clYellow)},                   // arrived
        {KEEP, Text("BOARD RESTORED -- PART DETECTED", clYellow)},  // restored
        {Do(tOp::ALLOW_RUN), Do(tOp::TIMER_OFF), Do(tOp::WAITING_BLACK), Do(tOp::RUN_NEXT), Do(tOp::ARRIVAL_LINES),
         Do(tOp::POWER_TO_RUN), Do(tOp::PASSLOCK_RESET), Do(tOp::TESTED_PART_WAITS)},  // on arrival
        {},                                                                            // every present pass
        {Do(tOp::HOLD_RUN), Do(tOp::PART_TAKEN_OFF)},                                  // before absent
        {Show(KEEP, Text("BOARD RESTORED -- NO PART DETECTED", clYellow))},            // board back, no part
        {Do(tOp::POWER_TO_WAIT), Do(tOp::WAITING_RED), Do(tOp::PART_REMOVED)},         // on removal
        {Do(tOp::HOLD_RUN)},                                                           // before unreadable
        {Do(tOp::POWER_TO_WAIT), Show(Text("ERROR: CANNOT READ BOARDS", clRed), Text("", clLime))},  // on board lost
        {Do(tOp::TIMER_ON)},  // after away: the timer stops itself on each tick; keep watching the abort inputs
    },
    '1',
    false,
    0,
    tLoopRules::KEEP_LAYOUT,
};

/// The idle loop's start, by the part's presence then.
const tPresenceOps IDLE_ENTRY[3] = {
    {Do(tOp::POWER_TO_RUN), Show(Text("", clYellow), Text("PART CONNECTED", clYellow)), Do(tOp::TIMER_OFF),
     Do(tOp::ALLOW_RUN)},
    {Do(tOp::HOLD_RUN), Do(tOp::PART_TAKEN_OFF), Do(tOp::POWER_TO_WAIT),
     Show(Text("", clYellow), Text(PLEASE_CONNECT, clYellow)), Do(tOp::WAITING_RED), Do(tOp::TIMER_ON)},
    {Do(tOp::HOLD_RUN), Do(tOp::POWER_TO_WAIT), Show(Text("ERROR: CANNOT READ BOARDS", clRed), Text("", clYellow)),
     Do(tOp::WAITING_RED), Do(tOp::TIMER_ON)},
};

/// The idle loop's start with a part on the fixture whose verdict was already handed over: it
/// waits to be taken off, and the next part starts the next run.
const tPresenceOps IDLE_ENTRY_TESTED = {Do(tOp::HOLD_RUN), Do(tOp::POWER_TO_WAIT),
                                        Show(Text("", clYellow), Text(REMOVE_TESTED, clYellow)), Do(tOp::WAITING_RED),
                                        Do(tOp::TIMER_ON)};

const tLoopRules PAUSE_LOOP = {
    "pnlPause",
    {
        // key, highlight, mode, button, needs debug, needs part, effect, reset first, leave bar, result
        {'3', tKey::ON_MODE_CHANGE, tMode::MESSAGER, 3, false, false, tKey::PROMPT_AREA, false, "", 0},
        {'1', tKey::ON_MODE_CHANGE, tMode::RUNNING, 1, false, true, tKey::LEAVE, false, "pnlRun", trNOTCOMPLETE},
        {'2', tKey::ON_MODE_CHANGE, tMode::DEBUG, 2, true, true, tKey::DIAGNOSTIC, false, "", 0},
        {'4', tKey::ALWAYS, tMode::RUNNING, 4, false, false, tKey::LEAVE, false, "pnlIdle", trAbort},
        {'R', tKey::NO_HIGHLIGHT, tMode::RUNNING, 0, false, false, tKey::LEAVE, false, "pnlRun", trRESET},
    },
    {
        {StepPrompt(clYellow), Text("", clYellow)},                        // arrived
        {KEEP, Text("BOARD RESTORED -- PART DETECTED", clYellow)},         // restored
        {Do(tOp::WAITING_BLACK), Do(tOp::POWER_TO_RUN), Do(tOp::RESUME)},  // on arrival
        {Do(tOp::FOLLOW_STEP)},                                            // every present pass
        {},                                                                // before absent
        {Show(KEEP, Text("BOARD RESTORED -- NO PART DETECTED", clRed))},   // board back, no part
        {Do(tOp::POWER_TO_WAIT), Do(tOp::WAITING_RED), Do(tOp::PROMPT_AREA_UNLESS_RESIST),
         Show(KEEP, Text("PART DISCONNECTED", clRed))},                                  // on removal
        {Show(Text("ERROR: CANNOT READ PE2014 BOARD", clRed), Text("", clYellow))},      // before unreadable
        {Do(tOp::POWER_TO_WAIT), Do(tOp::WAITING_RED), Do(tOp::PROMPT_AREA_IF_HIDDEN)},  // on board lost
        {},                                                                              // after away
    },
    '3',
    false,
    '2',
    tLoopRules::SPREAD,
};

const tLoopRules FAIL_LOOP = {
    "pnlFail",
    {
        // key, highlight, mode, button, needs debug, needs part, effect, reset first, leave bar, result
        {'4', tKey::ON_MODE_CHANGE, tMode::MESSAGER, 4, false, false, tKey::PROMPT_AREA_ON_CHANGE, false, "", 0},
        {'1', tKey::ON_MODE_CHANGE, tMode::RUNNING, 1, false, true, tKey::LEAVE, true, "pnlRun", trNOTCOMPLETE},
        {'2', tKey::ON_MODE_CHANGE, tMode::SKIP, 2, false, true, tKey::LEAVE, true, "pnlRun", trSKIP},
        {'3', tKey::ON_MODE_CHANGE, tMode::DEBUG, 3, true, true, tKey::DIAGNOSTIC, false, "", 0},
        {'5', tKey::ALWAYS, tMode::RUNNING, 5, false, false, tKey::LEAVE, false, "pnlIdle", trAbort},
        {'R', tKey::NO_HIGHLIGHT, tMode::RUNNING, 0, false, false, tKey::LEAVE, false, "pnlRun", trRESET},
    },
    {
        {StepPrompt(clYellow), Text("", clYellow)},                               // arrived
        {Text("", clYellow), Text("BOARD RESTORED -- PART DETECTED", clYellow)},  // restored
        {Do(tOp::POWER_TO_RUN), Do(tOp::WAITING_BLACK), Do(tOp::RESUME)},         // on arrival
        {Do(tOp::FOLLOW_STEP)},                                                   // every present pass
        {},                                                                       // before absent
        {Show(KEEP, Text("BOARD RESTORED -- NO PART DETECTED", clRed))},          // board back, no part
        {Do(tOp::POWER_TO_WAIT), Do(tOp::WAITING_RED), Do(tOp::PROMPT_AREA_IF_HIDDEN),
         Show(KEEP, Text("PART DISCONNECTED", clRed))},                                  // on removal
        {Show(Text("ERROR: CANNOT READ PE2014 BOARD", clRed), KEEP)},                    // before unreadable
        {Do(tOp::POWER_TO_WAIT), Do(tOp::WAITING_RED), Do(tOp::PROMPT_AREA_IF_HIDDEN)},  // on board lost
        {},                                                                              // after away
    },
    '4',
    true,
    '3',
    tLoopRules::CENTER_AT_FRACTIONS,
};

const tKeyRow* FindKey(const tLoopRules& rules, char key)
{
    for (const auto& row : rules.Keys)
        if (row.Key == key)
            return &row;
    return nullptr;
}

/// The row whose choice waits for the part in this mode, if any.
const tKeyRow* WaitingChoice(const tLoopRules& rules, tMode mode)
{
    for (const auto& row : rules.Keys)
        if (row.NeedsPart && row.Mode == mode &&
            (row.Highlight == tKeyRow::ON_MODE_CHANGE || row.Highlight == tKeyRow::SET_MODE))
            return &row;
    return nullptr;
}
}  // namespace

tOperatorLoops::tOperatorLoops(const tStepContext& context, tStationServices& services, tRunDriver& driver,
                               tHandOff& handOff, tDebugViews& debugViews, IOperatorLoopsHost& host)
        : Context(context), Config(context.Config), Lamps(context.Lamps), Test(context.Test), Run(context.Run),
          Op(context.Op), Boards(context.Boards), Clock(context.Clock), Pump(context.Pump), Screen(context.Screen),
          Services(services), Driver(driver), HandOff(handOff), DebugViews(debugViews), Host(host)
{}

// ---- handlers -------------------------------------------------------------------------

void tOperatorLoops::FormKeyDown(uint16_t key, tShiftState shift)
{
    ++Driver.Tally.Keys;
    if (Op.bScanning)
        return;
    if (Screen.Shown("pnlRun") && !Screen.Shown("pnlPause") && !Screen.Shown("pnlFail")) {
        const bool pauseKey =
            key == VK_ESCAPE || key == VK_BACK || (shift.Shift && key == '8') || key == VK_MULTIPLY_CODE;
        // Any other key with Shift is a barcode character (the scan's "#" among them): it must
        // not act as the operator's key on a step that waits for one.
        if (!pauseKey && shift.Shift && !shift.Ctrl && !shift.Alt)
            return;
        Op.iPaused = pauseKey ? 1 : 2;
        return;
    }
    if (shift.Shift && !shift.Ctrl && !shift.Alt)
        return;
    if (key == VK_ESCAPE) {
        Op.command = 'R';
    } else if (key >= '1' && key <= '6') {
        Op.command = static_cast<char>(key);
        if (key == '1' && Screen["pnlIdle"].Visible)
            Op.bRun = true;
    }
}

void tOperatorLoops::ButtonClick(const std::string& button)
{
    ++Driver.Tally.Keys;
    if (button == "btnStop") {
        btnStopClick();
        return;
    }
    if (!Test.OKtoRunTest || !Screen.Has(button))
        return;
    const std::string& caption = Screen[button].Caption;
    if (caption.empty())
        return;
    Op.command = caption[0];
    // With inspection the idle loop swaps commands 3 and 4: Main Menu's click must come out as 3.
    if (Config.bInsp && button == "btnMainMenu")
        Op.command = '4';
    if (Screen["pnlIdle"].Visible)
        Op.bRun = true;
}

void tOperatorLoops::btnStopClick()
{
    Op.iPaused = 1;
}

void tOperatorLoops::EnableTimer(bool enabled)
{
    // Turning on a timer that already runs leaves its period alone; the idle loop turns it
    // on at every pass without a readable board, and a restart there would starve it.
    if (enabled == Services.Pump.TimerEnabled())
        return;
    Services.Pump.EnableTimer(enabled);
}

void tOperatorLoops::Timer1Timer()
{
    EnableTimer(false);
    Config.CheckPIPandRESET = true;
    if (Boards.Link.TTLStatus != 255 && Config.TTLAbortFlag) {
        Boards.Link.TTLStatus = static_cast<uint8_t>(~Boards.Link.TTLStatus);  // the TTL inputs are active low
        if (CheckTTLStatus()) {
            Host.DisplayStatus("TTL ABORT CONDITION FOUND", clYellow);
            Clock.Pause(2500);
            Op.bcontinue = false;
            return;
        }
    }
    if (Boards.Link.V24Status != 0 && Config.V24AbortFlag && Check24VStatus()) {
        Host.DisplayStatus("24V ABORT CONDITION FOUND", clYellow);
        Clock.Pause(2500);
        Op.bcontinue = false;
    }
}

namespace {
/// The lowest-numbered enabled bit decides; the result is not the OR of the enabled bits.
bool LowestEnabledBit(uint8_t status, const bool (&enabled)[9])
{
    bool result = false;
    for (int bit = 8; bit >= 1; --bit)
        if (enabled[bit])
            result = (status & (1u << (bit - 1))) != 0;
    return result;
}
}  // namespace

bool tOperatorLoops::CheckTTLStatus()
{
    return LowestEnabledBit(Boards.Link.TTLStatus, Config.TTLBitFlag);
}

bool tOperatorLoops::Check24VStatus()
{
    return LowestEnabledBit(Boards.Link.V24Status, Config.V24BitFlag);
}

void tOperatorLoops::ColorButtons(int number, const std::string& bar)
{
    // A button's caption names the key that works it; on the idle bar with inspection the keys
    // of commands 3 and 4 are swapped.
    char key = static_cast<char>('0' + number);
    if (bar == "pnlIdle" && Config.bInsp && (key == '3' || key == '4'))
        key = key == '3' ? '4' : '3';
    for (const auto& button : FindBar(bar).Buttons) {
        auto& b = Screen[button.Name];
        const bool chosen = !b.Caption.empty() && b.Caption[0] == key;
        b.Color = chosen ? clYellow : clSilver;
    }
}

void tOperatorLoops::ShowBar(const std::string& bar)
{
    for (const auto& b : BarTable())
        Screen[b.Bar].Visible = bar == b.Bar;
}

void tOperatorLoops::SetButtonsFontColor(const std::vector<std::string>& buttons, uint32_t color)
{
    for (const auto& name : buttons)
        Screen[name].FontColor = color;
}

void tOperatorLoops::ShowPromptArea()
{
    Screen["pnlPrompt"].Visible = true;
    Screen["pnlDebug"].Visible = false;
    Screen["pnlRstDebug"].Visible = false;
}

uint8_t tOperatorLoops::Presence()
{
    try {
        return Boards.PE2014->GetConnLS();
    } catch (const EIdAborted& e) {
        // Closing, the part is as last seen: the station is going, not its boards.
        if (Services.Pump.Closing())
            return Op.bConnected ? PRESENT : ABSENT;
        ReportLinkFailure(e);
        return UNREADABLE;
    } catch (const std::exception& e) {
        ReportLinkFailure(e);
        return 2;
    }
}

bool tOperatorLoops::SafeExchange(uint8_t nibble, uint8_t* key)
{
    try {
        const uint8_t k = Boards.PE2014->getKey(nibble);
        if (key)
            *key = k;
        return true;
    } catch (const std::exception& e) {
        ReportLinkFailure(e);
        if (key)
            *key = 0;
        return false;
    }
}

void tOperatorLoops::ReportLinkFailure(const std::exception& e)
{
    // A closing window ends the wait on purpose: that is no board's failure.
    if (Services.Pump.Closing() && dynamic_cast<const EIdAborted*>(&e) != nullptr)
        return;
    std::string text = std::string("BOARD LINK FAILURE: ") + e.what();
    if (!Boards.Link.FailedBoard().empty())
        text += " (" + Boards.Link.FailedBoard() + ")";
    if (text != sLastLinkFailure)
        LogLine(text);
    sLastLinkFailure = text;
}

// ---- idle loop ------------------------------------------------------------------------

void tOperatorLoops::IdleLoop()
{
    Run.iPassLock = 4;
    fColor = 0;
    Op.bcontinue = true;
    Boards.PE2014->modbus = 0;
    SafeExchange(0);
    tLoopState s{IDLE_LOOP, Op.bConnected, CurrentMode, nullptr, 0};
    EnterIdle(s);
    CurrentMode = Config.bDebug ? RUNNING : MESSAGER;
    Op.command = IDLE_LOOP.FirstCommand;
    Host.ShowRefusal();

    while (Op.bcontinue && !Services.Pump.Closing()) {
        RestUntilPoll();
        if (Screen["pnlTitle"].Caption != Test.sOrigin)
            Host.SetTitle(Test.sOrigin);
        Pump.ProcessMessages();
        RemapIdleCommand();
        uint8_t unused = 0;
        DoKey(s, unused);
        SettleIdleCommand();
        Pump.ProcessMessages();
        SafeExchange(0);
        if (Services.Pump.Closing())
            break;  // nothing was read: the presence is not judged
        WatchPresence(s, Presence());
        Driver.JournalIdle();
        Host.LineIdle();
    }
}

void tOperatorLoops::RestUntilPoll()
{
    // A pass of a loop polls the controller; between passes the loop rests instead of
    // spinning, and a key pressed meanwhile is handled by the next pass.
    const double ms = Boards.PE2014->MsUntilPoll();
    if (ms >= 1)
        Clock.Pause(static_cast<uint32_t>(ms));
}

void tOperatorLoops::EnterIdle(tLoopState& s)
{
    ShowScanNote(HandOff.TakeScanNote());
    const uint8_t presence = Presence();
    s.bConnect = presence == PRESENT;
    s.bBrd = presence < UNREADABLE;
    if (presence == PRESENT && HandOff.PartHandedOver()) {
        LogLine("THE PART ON THE FIXTURE HAS ITS VERDICT: WAITING FOR IT TO BE TAKEN OFF");
        RunPresenceOps(s, IDLE_ENTRY_TESTED);
        ShowHandedOverVerdict();
        return;
    }
    RunPresenceOps(s, IDLE_ENTRY[std::min<uint8_t>(presence, UNREADABLE)]);
}

void tOperatorLoops::ShowHandedOverVerdict()
{
    // A station started again while the tested part stayed on shows that part's verdict, as the
    // station before it did, until the part is taken off.
    const std::optional<tShownVerdict> verdict = HandOff.HandedOverVerdict();
    if (!verdict || verdict->Text.empty())
        return;
    LogLine("VERDICT OF THE PART ON THE FIXTURE: " + verdict->Text + " " + VerdictWhenText(*verdict));
    Host.DisplayInstr(verdict->Text, verdict->Color);
    ShowVerdictWhen(Screen, *verdict);
    if (!verdict->Summary.empty() && Screen.Has(FAIL_SUMMARY_LABEL)) {
        Screen[FAIL_SUMMARY_LABEL].Caption = verdict->Summary;
        Screen[FAIL_SUMMARY_LABEL].Visible = true;
    }
    // What became of the scan that restarted the station is the next part's news: it moves to
    // the title line's next-part corner, clear of the verdict's summary.
    if (Screen.Has("lblScanNote") && Screen["lblScanNote"].Visible && Screen.Has("lblNext")) {
        Screen["lblNext"].Caption = Screen["lblScanNote"].Caption;
        Screen["lblNext"].Visible = true;
        Screen["lblScanNote"].Visible = false;
    }
}

void tOperatorLoops::ShowScanNote(const std::string& note)
{
    if (!Screen.Has("lblScanNote"))
        return;
    if (!note.empty())
        LogLine("SCAN: " + note);
    Screen["lblScanNote"].Caption = note;
    Screen["lblScanNote"].Visible = !note.empty();
}

void tOperatorLoops::RemapIdleCommand()
{
    // With inspection, 4 is Main Menu and 3 is Instruction; without it 4 is no command.
    if (Config.bInsp && (Op.command == '3' || Op.command == '4'))
        Op.command = Op.command == '3' ? '4' : '3';
    else if (!Config.bInsp && Op.command == '4')
        Op.command = 0;
}

void tOperatorLoops::SettleIdleCommand()
{
    if (Op.command == '4' || Op.command == '5')
        Op.command = '2';
    else if (Config.bInsp && Op.command == '3')
        Op.command = 0;
}

void tOperatorLoops::StartRun(bool& bBrd)
{
    ShowScanNote("");  // the next part's run: the scan's note has been seen
    ShowBar("pnlRun");
    Boards.PE2014->power = 0;
    Clock.Pause(100);
    SafeExchange(0);
    Driver.RunTest();
    LogLine("RUN ENDED WITH RESULT " + MyIntToStr(Run.GlobaltestResult));
    ShowBar("pnlIdle");
    fColor = Clock.Now();
    Screen["btnRun"].FontColor = Op.bConnected ? clBlack : clRed;
    bBrd = Presence() < 2;
    Op.bRun = false;
    Boards.PE2014->power = POWER_WAIT;
    SafeExchange(0);
    // Before the verdict handling, which may reload an empty selection.
    HandOff.UpdateInspectSheet(Driver.InspectionRecord());
    Driver.TestPassed(Run.GlobaltestResult);
}

void tOperatorLoops::ShowPartRemoved()
{
    const bool recent = fColor != 0 && (Clock.Now() - fColor) * SECPERDAY < 2.0;
    if (Run.iPassLock == 4 || !recent) {
        Host.DisplayStatus(PLEASE_CONNECT, clYellow);
        Run.iPassLock = 4;
        return;
    }
    static const char* const LOCK_TEXT[] = {nullptr, "TEST FAILED: Passlock", "TEST FAILED: Zener Diode"};
    if (Run.iPassLock == 1 || Run.iPassLock == 2)
        Host.DisplayInstr(LOCK_TEXT[Run.iPassLock], clRed);
    else if (Run.iPassLock == 3 && Run.GlobaltestResult == trPASS)
        Host.DisplayInstr("TEST PASSED", clLime);
    Host.DisplayStatus(PLEASE_CONNECT, clYellow);
}

// ---- pause and failed-step loops ------------------------------------------------------

tStep* tOperatorLoops::CurrentStep()
{
    return CurrentStepOf(Test, Run);
}

void tOperatorLoops::CenterButtons(const std::vector<std::string>& buttons, int parts)
{
    int k = 1;
    for (const auto& name : buttons) {
        auto& b = Screen[name];
        if (!b.Visible)
            continue;
        b.Left = Screen.ScreenWidth * k / parts - b.Width / 2;
        ++k;
    }
}

void tOperatorLoops::ShowDiagnostic(int32_t iType)
{
    if (UsesResistDisplay(iType)) {
        Screen["pnlPrompt"].Visible = false;
        Screen["pnlRstDebug"].Visible = true;
    } else if (ViewOf(iType) == tStepView::LIMITS_VIEW) {
        Screen["pnlPrompt"].Visible = false;
        Screen["pnlDebug"].Visible = true;
    }
}

void tOperatorLoops::LeaveStepLoop(const std::string& bar)
{
    Screen[bar].Visible = false;
    if (Screen.Has(GUIDANCE_LABEL))
        Screen[GUIDANCE_LABEL].Visible = false;
    ShowPromptArea();
    const tStep* step = CurrentStep();
    Host.DisplayInstr(step ? step->sPrompt : "", clYellow);
    Host.DisplayStatus("", clYellow);
}

uint8_t tOperatorLoops::PausedLoop(uint8_t Anibble)
{
    return RunStepLoop(PAUSE_LOOP, Anibble);
}

uint8_t tOperatorLoops::FailedLoop()
{
    // A four-wire step keeps its own selection while it is held, so its Debug view reads the
    // element the step measures and not the open selection 0.
    const tStep* step = CurrentStep();
    const uint8_t nibble = step && UsesResistDisplay(step->iType) ? FourWireOf(step->iType).Nibble : 0;
    return RunStepLoop(FAIL_LOOP, nibble);
}

uint8_t tOperatorLoops::RunStepLoop(const tLoopRules& rules, uint8_t nibble)
{
    TOperatorMode mode = RUNNING;
    bool bConnect = true;
    tLoopState s{rules, bConnect, mode, CurrentStep(), nibble};
    EnterStepLoop(s);
    for (;;) {
        RestUntilPoll();
        if (Services.Pump.Closing())
            return Leave(rules.Bar, trAbort);
        uint8_t result = 0;
        if (DoKey(s, result))
            return Leave(rules.Bar, result);
        ShowGuidance(s);
        // A lifted part reads open: the line keeps the last reading of the part on the fixture.
        if (s.Step && s.bConnect && Screen["lblResist"].Visible)
            ShowCompareResist(Context, *s.Step);
        Pump.ProcessMessages();
        uint8_t key = 0;
        SafeExchange(nibble, &key);
        if (Services.Pump.Closing())
            return Leave(rules.Bar, trAbort);
        if (key == KEY_RESET)
            Op.command = 'R';
        WatchPresence(s, Presence());
        if (s.bConnect && s.Step && UsesResistDisplay(s.Step->iType))
            DebugViews.ChangeResistDebug();
    }
}

void tOperatorLoops::ShowGuidance(const tLoopState& s)
{
    if (!Screen.Has(GUIDANCE_LABEL) || s.Step == nullptr)
        return;
    // A failed step says what is wrong and what to do; a paused one only what to do.
    const bool failed = &s.Rules == &FAIL_LOOP;
    const std::string what = failed ? HoldGuidance(Driver.Diagnosis().Findings(), *s.Step) : s.Step->sInstruction;
    const std::string keys = BarKeys(Screen, s.Rules.Bar);
    const std::string text = what.empty() ? keys : what + "\n" + keys;
    tScreenElement& line = Screen[GUIDANCE_LABEL];
    if (line.Caption != text) {
        line.Caption = text;
        LogLine("GUIDANCE: " + what);
    }
    line.Visible = true;
}

void tOperatorLoops::EnterStepLoop(tLoopState& s)
{
    ShowBar(s.Rules.Bar);
    if (s.Rules.CheckPartAtEntry)
        FindPartAtEntry(s);
    LayOutStepBar(s.Rules, s.Step ? s.Step->iType : 0);
    if (Config.bDebug)
        DebugViews.ChangeDebug();
    if (s.Step && UsesResistDisplay(s.Step->iType))
        DebugViews.BuildResistDebug();
    Op.command = s.Rules.FirstCommand;
}

void tOperatorLoops::FindPartAtEntry(tLoopState& s)
{
    SafeExchange(s.Nibble);
    s.bConnect = Presence() == PRESENT;
    s.bBrd = Presence() < UNREADABLE;
    if (s.bConnect) {
        SetButtonsFontColor(WaitingButtons(s.Rules), clBlack);
        return;
    }
    Boards.PE2014->power = POWER_WAIT;
    SafeExchange(s.Nibble);
    if (Presence() == ABSENT)
        Host.DisplayStatus("PART WAS DISCONNECTED", clRed);
    SetButtonsFontColor(WaitingButtons(s.Rules), clRed);
}

void tOperatorLoops::LayOutStepBar(const tLoopRules& rules, int32_t iType)
{
    auto& debug = Screen[BarButtonFor(rules.Bar, rules.DebugKey)];
    debug.Visible = Config.bDebug && UsesDebugDisplay(iType);
    const std::vector<std::string> buttons = BarButtonNames(rules.Bar);
    if (rules.Layout == tLoopRules::SPREAD)
        Host.SpreadButtons(buttons, -1);
    else if (rules.Layout == tLoopRules::CENTER_AT_FRACTIONS)
        CenterButtons(buttons, static_cast<int>(buttons.size()) + (debug.Visible ? 1 : 0));  // sixths or fifths
    for (const auto& b : FindBar(rules.Bar).Buttons)
        if (b.EntryCaption)
            Screen[b.Name].Caption = b.EntryCaption;
}

// ---- keys -----------------------------------------------------------------------------

bool tOperatorLoops::DoKey(tLoopState& s, uint8_t& result)
{
    const tKeyRow* row = FindKey(s.Rules, Op.command);
    if (!row || (row->NeedsDebug && !Config.bDebug))
        return false;
    const bool changed = HighlightKey(s, *row);
    if (row->NeedsPart && !s.bConnect) {
        // Carried out when the part is back; the operator is told what the choice waits for.
        if (changed)
            Host.DisplayStatus(PUT_PART_BACK, clYellow);
        return false;
    }
    return KeyEffect(s, *row, changed, result);
}

bool tOperatorLoops::HighlightKey(tLoopState& s, const tKeyRow& row)
{
    switch (row.Highlight) {
    case tKeyRow::SET_MODE:
        s.Mode = row.Mode;
        return false;
    case tKeyRow::ON_MODE_CHANGE:
        return ChangeMode(s.Mode, row.Mode, row.Button, s.Rules.Bar);
    case tKeyRow::ALWAYS:
        ColorButtons(row.Button, s.Rules.Bar);
        return false;
    case tKeyRow::NO_HIGHLIGHT:
    default:
        return false;
    }
}

bool tOperatorLoops::KeyEffect(tLoopState& s, const tKeyRow& row, bool changed, uint8_t& result)
{
    switch (row.Effect) {
    case tKeyRow::PROMPT_AREA_ON_CHANGE:
        if (!changed)
            break;
        [[fallthrough]];
    case tKeyRow::PROMPT_AREA:
        if (!Screen["pnlPrompt"].Visible)
            ShowPromptArea();
        break;
    case tKeyRow::DIAGNOSTIC:
        ShowDiagnostic(s.Step ? s.Step->iType : 0);
        break;
    case tKeyRow::START_RUN:
        if (Op.bRun && !Host.RunRefused())
            StartRun(s.bBrd);
        else if (Op.bRun)
            Host.ShowRefusal();  // the operator is told why the run does not start
        break;
    case tKeyRow::CLOSE:
        Op.bcontinue = false;
        break;
    case tKeyRow::INSPECTION:
        HandOff.ShowInspectSheet();
        break;
    case tKeyRow::LEAVE:
        if (row.ResetFirst)
            Driver.ResetTester();
        ShowBar(row.LeaveBar);
        result = row.Result;
        return true;
    case tKeyRow::NOTHING:
    default:
        break;
    }
    return false;
}

// ---- the presence watcher -------------------------------------------------------------

void tOperatorLoops::WatchPresence(tLoopState& s, uint8_t presence)
{
    if (presence != PRESENT) {
        WatchAway(s, presence);
        return;
    }
    if (!s.bConnect || !s.bBrd) {
        s.bConnect = true;
        RunPresenceOps(s, s.Rules.Presence.OnArrival);
        s.bBrd = true;
    }
    RunPresenceOps(s, s.Rules.Presence.EveryPresentPass);
}

void tOperatorLoops::WatchAway(tLoopState& s, uint8_t presence)
{
    const tPresenceRules& rules = s.Rules.Presence;
    if (presence == ABSENT) {
        RunPresenceOps(s, rules.BeforeAbsent);
        if (!s.bBrd) {
            RunPresenceOps(s, rules.OnBoardBackNoPart);
            s.bBrd = true;
        }
        if (s.bConnect) {
            s.bConnect = false;
            RunPresenceOps(s, rules.OnRemoval);
        }
    } else {
        RunPresenceOps(s, rules.BeforeUnreadable);
        if (s.bBrd) {
            s.bConnect = false;
            s.bBrd = false;
            RunPresenceOps(s, rules.OnBoardLost);
        }
    }
    RunPresenceOps(s, rules.AfterAway);
}

void tOperatorLoops::RunPresenceOps(tLoopState& s, const std::vector<tPresenceOp>& ops)
{
    for (const auto& op : ops)
        RunPresenceOp(s, op);
}

void tOperatorLoops::RunPresenceOp(tLoopState& s, const tPresenceOp& op)
{
    switch (op.Kind) {
    case tPresenceOp::POWER_TO_WAIT:
        Boards.PE2014->power = POWER_WAIT;
        SafeExchange(s.Nibble);
        break;
    case tPresenceOp::POWER_TO_RUN:
        Boards.PE2014->power = 0;
        Clock.Pause(100);
        SafeExchange(s.Nibble);
        break;
    case tPresenceOp::WAITING_RED:
    case tPresenceOp::WAITING_BLACK:
        SetButtonsFontColor(WaitingButtons(s.Rules), op.Kind == tPresenceOp::WAITING_RED ? clRed : clBlack);
        break;
    case tPresenceOp::TIMER_ON:
    case tPresenceOp::TIMER_OFF:
        EnableTimer(op.Kind == tPresenceOp::TIMER_ON);
        break;
    case tPresenceOp::HOLD_RUN:
    case tPresenceOp::ALLOW_RUN:
        Op.bRun = op.Kind == tPresenceOp::ALLOW_RUN;
        break;
    case tPresenceOp::RUN_NEXT:
        Op.command = '1';
        break;
    case tPresenceOp::PASSLOCK_RESET:
        Run.iPassLock = 4;
        break;
    case tPresenceOp::ARRIVAL_LINES:
        ShowLines(s, s.bBrd ? s.Rules.Presence.Arrived : s.Rules.Presence.Restored);
        break;
    case tPresenceOp::RESUME:
        ResumeWaitingChoice(s);
        break;
    case tPresenceOp::PART_REMOVED:
        ShowPartRemoved();
        break;
    case tPresenceOp::PART_TAKEN_OFF:
        HandOff.ForgetPart();
        break;
    case tPresenceOp::TESTED_PART_WAITS:
        if (HandOff.PartHandedOver()) {
            Op.bRun = false;
            Op.command = 0;
            Host.DisplayStatus(REMOVE_TESTED, clYellow);
        }
        break;
    case tPresenceOp::PROMPT_AREA_IF_HIDDEN:
    case tPresenceOp::PROMPT_AREA_UNLESS_RESIST:
        if (!Screen[op.Kind == tPresenceOp::PROMPT_AREA_IF_HIDDEN ? "pnlPrompt" : "pnlRstDebug"].Visible)
            ShowPromptArea();
        break;
    case tPresenceOp::FOLLOW_STEP:
        FollowStepDisplay(s.Step);
        break;
    case tPresenceOp::LINES:
        ShowLines(s, op.Lines);
        break;
    }
}

void tOperatorLoops::ShowLines(const tLoopState& s, const tLines& lines)
{
    const auto text = [&](const tLine& line) -> std::string {
        if (line.Source == tLine::STEP_PROMPT)
            return s.Step ? s.Step->sPrompt : "";
        return line.Text;
    };
    if (lines.Prompt.Source != tLine::KEEP)
        Host.DisplayInstr(text(lines.Prompt), lines.Prompt.Color);
    if (lines.Status.Source != tLine::KEEP)
        Host.DisplayStatus(text(lines.Status), lines.Status.Color);
}

void tOperatorLoops::ResumeWaitingChoice(tLoopState& s)
{
    // A repeat, skip or resume chosen while the part was away follows at once; otherwise the
    // operator sees the step again, and a debug view is brought back.
    const tKeyRow* waiting = WaitingChoice(s.Rules, s.Mode);
    if (waiting && waiting->Effect == tKeyRow::LEAVE) {
        Op.command = waiting->Key;
        return;
    }
    ShowLines(s, s.bBrd ? s.Rules.Presence.Arrived : s.Rules.Presence.Restored);
    if (waiting)
        Op.command = waiting->Key;
}

std::vector<std::string> tOperatorLoops::WaitingButtons(const tLoopRules& rules) const
{
    std::vector<std::string> names;
    for (const auto& row : rules.Keys)
        if (row.NeedsPart)
            names.push_back(BarButtonFor(rules.Bar, row.Key));
    return names;
}

bool tOperatorLoops::ChangeMode(TOperatorMode& mode, TOperatorMode to, int button, const std::string& bar)
{
    if (mode == to)
        return false;
    mode = to;
    ColorButtons(button, bar);
    return true;
}

void tOperatorLoops::FollowStepDisplay(tStep* step)
{
    // While the part is present, a conductivity step keeps comparing its limits, so the
    // signature display (and the lamps) follow the part during a pause or a failed step.
    if (step && ViewOf(step->iType) == tStepView::LIMITS_VIEW)
        tStepRun(Context, *step).CompareLimits();
}

uint8_t tOperatorLoops::Leave(const std::string& bar, uint8_t result)
{
    LeaveStepLoop(bar);
    return result;
}
