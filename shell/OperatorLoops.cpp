// The operator loops: waiting for a part and starting runs, the pause loop and the
// failed-step loop that run inside a step, the key, button and timer handlers.
#include "engine/StepRun.h"
#include "platform/StationLog.h"
#include "shell/TextHelpers.h"
#include "shell/TfrmTestRun.h"

namespace {
// Written to the board's power output while the station waits for a part or after the part is
// lost; 0 is written before a run or step drives the part.
constexpr uint8_t POWER_WAIT = 1;
// A controller key code that both step loops turn into command 'R', the same command Escape sets.
constexpr uint8_t KEY_RESET = 0x52;
constexpr const char* PLEASE_CONNECT = "PLEASE CONNECT PRODUCT REV120909";

// Values read from GetConnLS. Presence also gives 2 when the board link fails, so every value of 2
// or more is handled as an unreadable board.
enum tPresence : uint8_t { PRESENT = 0, ABSENT = 1 };  // 2 or more: board unreadable

/// Buttons of each bar in their order, as ColorButtons paints them.
const std::vector<std::string>& BarButtons(const std::string& bar)
{
    // Each list is in command-digit order, and CenterButtons gives each shown button the next slot
    // in that order; an unknown bar name gets the run bar's list.
    static const std::vector<std::string> IDLE = {"btnRun", "btnInstruction", "btnMainMenu", "btnChangeOver"};
    static const std::vector<std::string> RUN = {"btnStop"};
    static const std::vector<std::string> PAUSE = {"btnResume", "btndebug", "btnInstr", "btnAbort"};
    static const std::vector<std::string> FAIL = {"btnRepeat", "btnSkip", "btnDebug2", "btnInstruction2",
                                                  "btnAbort2"};
    if (bar == "pnlIdle")
        return IDLE;
    if (bar == "pnlPause")
        return PAUSE;
    if (bar == "pnlFail")
        return FAIL;
    return RUN;
}

bool UsesDebugDisplay(int32_t iType)
{
    return ViewOf(iType) != tStepView::NO_VIEW;
}

bool UsesResistDisplay(int32_t iType)
{
    return ViewOf(iType) == tStepView::RESISTANCE_VIEW;
}
} // namespace

// ---- handlers -------------------------------------------------------------------------

void TfrmTestRun::FormKeyDown(uint16_t key, tShiftState shift)
{
    if (bScanning)
        return;
    // With only the run bar shown, a run is under way. A pause key (Escape, Backspace, Shift+8 or
    // the multiply key) sets iPaused to 1, any other key sets it to 2, and no command is set.
    if (Screen.Shown("pnlRun") && !Screen.Shown("pnlPause") && !Screen.Shown("pnlFail")) {
        const bool pauseKey = key == VK_ESCAPE || key == VK_BACK || (shift.Shift && key == '8') ||
                              key == VK_MULTIPLY_CODE;
        iPaused = pauseKey ? 1 : 2;
        return;
    }
    // Keys with Shift alone give no command; Shift together with Ctrl or Alt still passes.
    if (shift.Shift && !shift.Ctrl && !shift.Alt)
        return;
    if (key == VK_ESCAPE) {
        // Escape asks for a reset, which the step loops read as 'R'.
        command = 'R';
    } else if (key >= '1' && key <= '6') {
        command = static_cast<char>(key);
        // Key 1 at the idle bar also sets bRun, so a run can start again without taking the part
        // out and putting it back.
        if (key == '1' && Screen["pnlIdle"].Visible)
            bRun = true;
    }
}

void TfrmTestRun::FormKeyPress(char) {}

void TfrmTestRun::ButtonClick(const std::string& button)
{
    if (button == "btnStop") {
        btnStopClick();
        return;
    }
    // Other buttons act only while OKtoRunTest is set and the button exists. The command is the
    // caption's first character, which the bar table makes the button's key.
    if (!OKtoRunTest || !Screen.Has(button))
        return;
    const std::string& caption = Screen[button].Caption;
    if (caption.empty())
        return;
    command = caption[0];
    // Any button clicked while the idle bar shows sets bRun, whatever its command.
    if (Screen["pnlIdle"].Visible)
        bRun = true;
}

void TfrmTestRun::btnStopClick()
{
    // The stop button pauses the run the same way a pause key does.
    iPaused = 1;
}

void TfrmTestRun::EnableTimer(bool enabled)
{
    // Turning on a timer that already runs leaves its period alone; the idle loop turns it
    // on at every pass without a readable board, and a restart there would starve it.
    if (enabled == Services.Pump.TimerEnabled())
        return;
    Services.Pump.EnableTimer(enabled);
}

void TfrmTestRun::Timer1Timer()
{
    // The timer turns itself off on every tick, so it fires once for each EnableTimer(true); the
    // idle loop turns it back on at each pass without a part or a board.
    EnableTimer(false);
    CheckPIPandRESET = true;
    // A status of 255 skips the TTL check; otherwise the bits are inverted before being checked.
    if (TTLStatus != 255 && TTLAbortFlag) {
        TTLStatus = static_cast<uint8_t>(~TTLStatus);  // the TTL inputs are active low
        if (CheckTTLStatus()) {
            DisplayStatus("TTL ABORT CONDITION FOUND", clYellow);
            Clock.Pause(2500);
            // Clearing bcontinue ends IdleLoop after its current pass, and the 24V inputs are not
            // checked once the TTL check has aborted.
            bcontinue = false;
            return;
        }
    }
    // A 24V status of 0 skips this check.
    if (V24Status != 0 && V24AbortFlag && Check24VStatus()) {
        DisplayStatus("24V ABORT CONDITION FOUND", clYellow);
        Clock.Pause(2500);
        bcontinue = false;
    }
}

namespace {
/// The lowest-numbered enabled bit decides; the result is not the OR of the enabled bits.
bool LowestEnabledBit(uint8_t status, const bool (&enabled)[9])
{
    bool result = false;
    // Walking down from bit 8, the last assignment comes from the lowest enabled bit. With bits 2
    // and 5 enabled and status 0x10, bit 2 is clear, so the result is false even though bit 5 is
    // set. Index 0 of enabled is never read.
    for (int bit = 8; bit >= 1; --bit)
        if (enabled[bit])
            result = (status & (1u << (bit - 1))) != 0;
    return result;
}
} // namespace

bool TfrmTestRun::CheckTTLStatus()
{
    return LowestEnabledBit(TTLStatus, TTLBitFlag);
}

bool TfrmTestRun::Check24VStatus()
{
    return LowestEnabledBit(V24Status, V24BitFlag);
}

void TfrmTestRun::ColorButtons(int number, const std::string& bar)
{
    for (const auto& name : BarButtons(bar)) {
        auto& b = Screen[name];
        // A button turns yellow when its caption starts with number's digit, so 3 marks "3)
        // Instruction"; the rest turn silver.
        const bool chosen = !b.Caption.empty() && b.Caption[0] == static_cast<char>('0' + number);
        b.Color = chosen ? clYellow : clSilver;
    }
}

void TfrmTestRun::ShowBar(const std::string& bar)
{
    // Exactly one of the four bars stays visible; an unknown name hides all of them.
    for (const char* b : {"pnlIdle", "pnlRun", "pnlPause", "pnlFail"})
        Screen[b].Visible = bar == b;
}

void TfrmTestRun::SetButtonsFontColor(const std::vector<std::string>& buttons, uint32_t color)
{
    for (const auto& name : buttons)
        Screen[name].FontColor = color;
}

void TfrmTestRun::ShowPromptArea()
{
    Screen["pnlPrompt"].Visible = true;
    Screen["pnlDebug"].Visible = false;
    Screen["pnlRstDebug"].Visible = false;
}

uint8_t TfrmTestRun::Presence()
{
    try {
        // A link failure reads as 2, which every caller handles as an unreadable board rather than
        // as an absent part.
        return PE2014->GetConnLS();
    } catch (const std::exception& e) {
        ReportLinkFailure(e);
        return 2;
    }
}

bool TfrmTestRun::SafeExchange(uint8_t nibble, uint8_t* key)
{
    try {
        const uint8_t k = PE2014->getKey(nibble);
        if (key)
            *key = k;
        return true;
    } catch (const std::exception& e) {
        ReportLinkFailure(e);
        // On failure the key reads 0, which never equals KEY_RESET, so a broken link cannot cause
        // a reset.
        if (key)
            *key = 0;
        return false;
    }
}

void TfrmTestRun::ReportLinkFailure(const std::exception& e)
{
    const std::string text = std::string("BOARD LINK FAILURE: ") + e.what();
    // Only a change of text is logged, so a failure that repeats on every poll gives a single log
    // line; the same text after a different failure is logged again.
    if (text != sLastLinkFailure)
        LogLine(text);
    sLastLinkFailure = text;
}

// ---- idle loop ------------------------------------------------------------------------

void TfrmTestRun::ShowRefusal()
{
    // A connector fault wins over load errors, and only the first load error is shown.
    if (!sConnectorFault.empty())
        DisplayInstr(sConnectorFault, clRed);
    else if (!LoadErrors.empty())
        DisplayInstr(LoadErrors.front().Message(), clRed);
}

void TfrmTestRun::IdleLoop()
{
    // 4 means no pass-lock outcome is waiting for ShowPartRemoved.
    iPassLock = 4;
    fColor = 0;
    bcontinue = true;
    PE2014->modbus = 0;
    SafeExchange(0);
    bool bBrd = true;
    // The first reading sets the starting state; later passes follow changes through IdlePresence.
    switch (Presence()) {
    case PRESENT:
        PE2014->power = 0;
        Clock.Pause(100);
        SafeExchange(0);
        DisplayInstr("", clYellow);
        DisplayStatus("PART CONNECTED", clYellow);
        bConnected = true;
        EnableTimer(false);
        bRun = true;
        break;
    case ABSENT:
        bConnected = false;
        bRun = false;
        PE2014->power = POWER_WAIT;
        SafeExchange(0);
        DisplayInstr("", clYellow);
        DisplayStatus(PLEASE_CONNECT, clYellow);
        Screen["btnRun"].FontColor = clRed;
        EnableTimer(true);
        break;
    default:
        bConnected = false;
        bBrd = false;
        bRun = false;
        PE2014->power = POWER_WAIT;
        SafeExchange(0);
        DisplayInstr("ERROR: CANNOT READ BOARDS", clRed);
        DisplayStatus("", clYellow);
        Screen["btnRun"].FontColor = clRed;
        EnableTimer(true);
        break;
    }
    // command starts at '1', so the first pass starts a run at once when the part is already
    // connected.
    CurrentMode = bDebug ? RUNNING : MESSAGER;
    command = '1';
    ShowRefusal();

    while (bcontinue && !Services.Pump.Closing()) {
        if (Screen["pnlTitle"].Caption != sOrigin)
            SetTitle(sOrigin);
        ProcessMessages();
        // With inspection on, keys 3 and 4 swap meanings before IdleCommand; without it, key 4 is
        // dropped.
        if (bInsp && (command == '3' || command == '4'))
            command = command == '3' ? '4' : '3';
        else if (!bInsp && command == '4')
            command = 0;
        IdleCommand(bBrd);
        // Traced: key 5 ends the loop and leaves command at '2'. With inspection on, key 3 (now
        // '4') becomes '2' and switches to message mode on the next pass, while key 4 (now '3')
        // ends the loop and clears command. Without inspection, key 3 ends the loop and command
        // stays '3'.
        if (command == '4' || command == '5')
            command = '2';
        else if (bInsp && command == '3')
            command = 0;
        ProcessMessages();
        SafeExchange(0);
        // The loop condition is checked only at the top, so a pass that ends the loop still polls
        // the board and presence once more.
        IdlePresence(bBrd);
    }
}

void TfrmTestRun::IdleCommand(bool& bBrd)
{
    switch (command) {
    case '1':
        // command stays '1' on later passes. A new run waits for bRun, which IdlePresence sets
        // when the part is put back, and which key 1 sets at the idle bar.
        if (CurrentMode != RUNNING)
            CurrentMode = RUNNING;  // the bar is drawn anew on the next pass
        if (bConnected && bRun && !RunRefused())
            StartRun(bBrd);
        break;
    case '2':
        if (bDebug && CurrentMode != MESSAGER) {
            CurrentMode = MESSAGER;
            // Message mode is entered only in debug; without debug, key 2 does nothing here.
            ColorButtons(1, "pnlIdle");
        }
        break;
    case '3':
    case '5':
        // Keys 3 and 5 mark their button and leave the idle loop.
        ColorButtons(command - '0', "pnlIdle");
        bcontinue = false;
        break;
    default:
        break;
    }
}

void TfrmTestRun::StartRun(bool& bBrd)
{
    ShowBar("pnlRun");
    // Power goes to 0, followed by a 100 ms pause and an exchange, before RunTest drives the part.
    PE2014->power = 0;
    Clock.Pause(100);
    SafeExchange(0);
    RunTest();
    LogLine("RUN ENDED WITH RESULT " + MyIntToStr(GlobaltestResult));
    ShowBar("pnlIdle");
    // The run's end time lets ShowPartRemoved show the outcome when the part is pulled within 2 s.
    fColor = Clock.Now();
    Screen["btnRun"].FontColor = bConnected ? clBlack : clRed;
    bBrd = Presence() < 2;
    // bRun is cleared so the idle loop does not repeat the run on the same connection.
    bRun = false;
    PE2014->power = POWER_WAIT;
    SafeExchange(0);
    TestPassed(GlobaltestResult);
}

void TfrmTestRun::IdlePresence(bool& bBrd)
{
    const uint8_t presence = Presence();
    if (presence == PRESENT) {
        // Nothing to do while the part stays connected on a readable board.
        if (bConnected && bBrd)
            return;
        bRun = true;
        bConnected = true;
        EnableTimer(false);
        Screen["btnRun"].FontColor = clBlack;
        // command '1', with bRun set, starts the run on the next pass.
        command = '1';
        DisplayStatus(bBrd ? "PART CONNECTED" : "BOARD RESTORED -- PART DETECTED", clYellow);
        PE2014->power = 0;
        Clock.Pause(100);
        SafeExchange(0);
        bBrd = true;
        // A newly connected part clears any waiting pass-lock outcome.
        iPassLock = 4;
        return;
    }
    bRun = false;
    if (presence == ABSENT) {
        // The board's return is reported once, and the state is then handled as an absent part.
        if (!bBrd) {
            DisplayStatus("BOARD RESTORED -- NO PART DETECTED", clYellow);
            bBrd = true;
        }
        if (bConnected) {
            bConnected = false;
            PE2014->power = POWER_WAIT;
            SafeExchange(0);
            Screen["btnRun"].FontColor = clRed;
            ShowPartRemoved();
        }
        EnableTimer(true);  // the timer stops itself on each tick; keep watching the abort inputs
        return;
    }
    // An unreadable board is reported only on the change from readable.
    if (bBrd) {
        bBrd = false;
        bConnected = false;
        PE2014->power = POWER_WAIT;
        SafeExchange(0);
        DisplayInstr("ERROR: CANNOT READ BOARDS", clRed);
        DisplayStatus("", clLime);
    }
    EnableTimer(true);
}

void TfrmTestRun::ShowPartRemoved()
{
    // Clock times are in days, so the difference times SECPERDAY gives seconds; a part pulled 1.5
    // s after the run ended counts as recent. An fColor of 0 means no run has ended yet.
    const bool recent = fColor != 0 && (Clock.Now() - fColor) * SECPERDAY < 2.0;
    // iPassLock 4, or a run that ended too long ago, shows only the connect prompt and resets
    // iPassLock to 4.
    if (iPassLock == 4 || !recent) {
        DisplayStatus(PLEASE_CONNECT, clYellow);
        iPassLock = 4;
        return;
    }
    static const char* const LOCK_TEXT[] = {nullptr, "TEST FAILED: Passlock", "TEST FAILED: Zener Diode"};
    // Values 1 and 2 index the lock texts, so entry 0 is never read; 3 shows a pass only when the
    // run passed, and other values show no outcome.
    if (iPassLock == 1 || iPassLock == 2)
        DisplayInstr(LOCK_TEXT[iPassLock], clRed);
    else if (iPassLock == 3 && GlobaltestResult == trPASS)
        DisplayInstr("TEST PASSED", clLime);
    DisplayStatus(PLEASE_CONNECT, clYellow);
}

// ---- pause and failed-step loops ------------------------------------------------------

tStep* TfrmTestRun::CurrentStep()
{
    // Entry 0 of both lists is never returned; indices out of range give nullptr, which the step
    // loops turn into type 0 and an empty prompt.
    if (iFuncCount < 1 || static_cast<size_t>(iFuncCount) >= ltFuncList.size())
        return nullptr;
    const tStepList& steps = ltFuncList[static_cast<size_t>(iFuncCount)];
    if (iCurrStep < 1 || static_cast<size_t>(iCurrStep) >= steps.size())
        return nullptr;
    return steps[static_cast<size_t>(iCurrStep)].get();
}

void TfrmTestRun::CenterButtons(const std::vector<std::string>& buttons, int parts)
{
    int k = 1;
    for (const auto& name : buttons) {
        auto& b = Screen[name];
        // Hidden buttons take no slot.
        if (!b.Visible)
            continue;
        // Shown buttons are centred on ScreenWidth × k / parts for k = 1, 2 and so on: with a
        // width of 1000, parts 5 and buttons 100 wide, the lefts are 150, 350, 550 and 750.
        b.Left = Screen.ScreenWidth * k / parts - b.Width / 2;
        ++k;
    }
}

void TfrmTestRun::ShowDiagnostic(int32_t iType)
{
    // Other views leave the prompt area as it is.
    if (UsesResistDisplay(iType)) {
        Screen["pnlPrompt"].Visible = false;
        Screen["pnlRstDebug"].Visible = true;
    } else if (ViewOf(iType) == tStepView::LIMITS_VIEW) {
        Screen["pnlPrompt"].Visible = false;
        Screen["pnlDebug"].Visible = true;
    }
}

void TfrmTestRun::LeaveStepLoop(const std::string& bar)
{
    // Hides the loop's bar, brings back the prompt area, and rewrites the current step's prompt
    // with an empty status.
    Screen[bar].Visible = false;
    ShowPromptArea();
    const tStep* step = CurrentStep();
    DisplayInstr(step ? step->sPrompt : "", clYellow);
    DisplayStatus("", clYellow);
}

uint8_t TfrmTestRun::PausedLoop(uint8_t Anibble)
{
    tStep* step = CurrentStep();
    const int32_t iType = step ? step->iType : 0;
    TOperatorMode mode = RUNNING;
    ShowBar("pnlPause");
    bool bConnect = true;
    bool bBrd = true;
    // The debug button shows only in debug mode, and only for a step that has a diagnostic view.
    Screen["btndebug"].Visible = bDebug && UsesDebugDisplay(iType);
    SpreadButtons(BarButtons("pnlPause"));
    Screen["btnInstr"].Caption = "3) Instruction";
    Screen["btnAbort"].Caption = "4) Abort";
    // mode starts as RUNNING and command as '3', so the first pass switches to message mode and
    // marks button 3.
    command = '3';
    const std::vector<std::string> waiting = {"btnResume", "btndebug"};

    for (;;) {
        if (Services.Pump.Closing())
            return Leave("pnlPause", trAbort);
        switch (command) {
        case '3':
            ChangeMode(mode, MESSAGER, 3, "pnlPause");
            if (!Screen["pnlPrompt"].Visible)
                ShowPromptArea();
            break;
        case '1':
            ChangeMode(mode, RUNNING, 1, "pnlPause");
            if (bConnect) {
                ShowBar("pnlRun");
                // Resume returns only while the part is connected; otherwise mode stays RUNNING,
                // and the reconnection branch below sets command '1' to resume then.
                return Leave("pnlPause", trNOTCOMPLETE);
            }
            break;
        case '2':
            // Without debug, key 2 is ignored.
            if (!bDebug)
                break;
            ChangeMode(mode, DEBUG, 2, "pnlPause");
            if (bConnect)
                ShowDiagnostic(iType);
            break;
        case '4':
            ColorButtons(4, "pnlPause");
            ShowBar("pnlIdle");
            return Leave("pnlPause", trAbort);
        case 'R':
            ShowBar("pnlRun");
            return Leave("pnlPause", trRESET);
        default:
            break;
        }
        ProcessMessages();
        uint8_t key = 0;
        // Anibble is sent with every exchange in this loop.
        SafeExchange(Anibble, &key);
        // The reset key replaces whatever command is pending, and it takes effect on the next
        // pass.
        if (key == KEY_RESET)
            command = 'R';

        const uint8_t presence = Presence();
        if (presence == ABSENT) {
            if (!bBrd) {
                DisplayStatus("BOARD RESTORED -- NO PART DETECTED", clRed);
                bBrd = true;
            }
            // Power drops to the waiting level and the waiting buttons turn red only on the change
            // from connected.
            if (bConnect) {
                bConnect = false;
                PE2014->power = POWER_WAIT;
                SafeExchange(Anibble);
                SetButtonsFontColor(waiting, clRed);
                if (!Screen["pnlRstDebug"].Visible)
                    ShowPromptArea();
                DisplayStatus("PART DISCONNECTED", clRed);
            }
        } else if (presence >= 2) {
            DisplayInstr("ERROR: CANNOT READ PE2014 BOARD", clRed);
            DisplayStatus("", clYellow);
            if (bBrd) {
                PE2014->power = POWER_WAIT;
                bConnect = false;
                bBrd = false;
                SafeExchange(Anibble);
                SetButtonsFontColor(waiting, clRed);
                if (!Screen["pnlPrompt"].Visible)
                    ShowPromptArea();
            }
        } else {
            // On reconnection the remembered mode decides: RUNNING resumes at once, DEBUG reissues
            // key 2 to show the diagnostic again, and message mode rewrites the prompt or reports
            // the board's return.
            if (!bConnect || !bBrd) {
                bConnect = true;
                SetButtonsFontColor(waiting, clBlack);
                PE2014->power = 0;
                Clock.Pause(100);
                SafeExchange(Anibble);
                if (mode == RUNNING) {
                    command = '1';
                } else {
                    if (!bBrd) {
                        DisplayStatus("BOARD RESTORED -- PART DETECTED", clYellow);
                    } else {
                        DisplayInstr(step ? step->sPrompt : "", clYellow);
                        DisplayStatus("", clYellow);
                    }
                    if (mode == DEBUG)
                        command = '2';
                }
                bBrd = true;
            }
            // Each pass with the part present refreshes the display of a limits step.
            FollowStepDisplay(step);
        }
    }
}

uint8_t TfrmTestRun::FailedLoop()
{
    tStep* step = CurrentStep();
    const int32_t iType = step ? step->iType : 0;
    TOperatorMode mode = RUNNING;
    ShowBar("pnlFail");
    SafeExchange(0);
    // Presence is read twice: once for a connected part and once for a readable board.
    bool bConnect = Presence() == PRESENT;
    bool bBrd = Presence() < 2;
    const std::vector<std::string> waiting = {"btnRepeat", "btnSkip", "btnDebug2"};
    if (!bConnect) {
        PE2014->power = POWER_WAIT;
        SafeExchange(0);
        // The disconnection message shows only when the part is absent, not when the board is
        // unreadable.
        if (Presence() == ABSENT)
            DisplayStatus("PART WAS DISCONNECTED", clRed);
        SetButtonsFontColor(waiting, clRed);
    } else {
        SetButtonsFontColor(waiting, clBlack);
    }
    Screen["btnDebug2"].Visible = bDebug && UsesDebugDisplay(iType);
    // With the debug button shown, the width is divided into six slots, otherwise into five.
    CenterButtons(BarButtons("pnlFail"), Screen["btnDebug2"].Visible ? 6 : 5);
    Screen["btnInstruction2"].Caption = "4) Instruction";
    Screen["btnAbort2"].Caption = "5) Abort";
    // Starting at '4' puts the loop in message mode, with button 4 marked, on the first pass.
    command = '4';

    for (;;) {
        if (Services.Pump.Closing())
            return Leave("pnlFail", trAbort);
        switch (command) {
        case '4':
            if (mode != MESSAGER) {
                mode = MESSAGER;
                ColorButtons(4, "pnlFail");
                if (!Screen["pnlPrompt"].Visible)
                    ShowPromptArea();
            }
            break;
        case '1':
            ChangeMode(mode, RUNNING, 1, "pnlFail");
            if (bConnect) {
                // Repeat and skip reset the tester before returning, and act only while the part
                // is connected; otherwise the reconnection branch reissues them.
                ResetTester();
                ShowBar("pnlRun");
                return Leave("pnlFail", trNOTCOMPLETE);
            }
            break;
        case '2':
            ChangeMode(mode, SKIP, 2, "pnlFail");
            if (bConnect) {
                ResetTester();
                ShowBar("pnlRun");
                return Leave("pnlFail", trSKIP);
            }
            break;
        case '3':
            // Without debug, key 3 is ignored.
            if (!bDebug)
                break;
            ChangeMode(mode, DEBUG, 3, "pnlFail");
            if (bConnect)
                ShowDiagnostic(iType);
            break;
        case '5':
            ColorButtons(5, "pnlFail");
            ShowBar("pnlIdle");
            return Leave("pnlFail", trAbort);
        case 'R':
            ShowBar("pnlRun");
            return Leave("pnlFail", trRESET);
        default:
            break;
        }
        ProcessMessages();
        uint8_t key = 0;
        SafeExchange(0, &key);
        if (key == KEY_RESET)
            command = 'R';

        const uint8_t presence = Presence();
        if (presence == ABSENT) {
            if (!bBrd) {
                DisplayStatus("BOARD RESTORED -- NO PART DETECTED", clRed);
                bBrd = true;
            }
            if (bConnect) {
                PE2014->power = POWER_WAIT;
                SafeExchange(0);
                bConnect = false;
                SetButtonsFontColor(waiting, clRed);
                if (!Screen["pnlPrompt"].Visible)
                    ShowPromptArea();
                DisplayStatus("PART DISCONNECTED", clRed);
            }
        } else if (presence >= 2) {
            DisplayInstr("ERROR: CANNOT READ PE2014 BOARD", clRed);
            if (bBrd) {
                bConnect = false;
                PE2014->power = POWER_WAIT;
                SafeExchange(0);
                bBrd = false;
                SetButtonsFontColor(waiting, clRed);
                if (!Screen["pnlPrompt"].Visible)
                    ShowPromptArea();
            }
        } else {
            // On reconnection, RUNNING repeats the step, SKIP skips it, DEBUG reissues key 3, and
            // message mode rewrites the prompt or the board notice.
            if (!bConnect || !bBrd) {
                bConnect = true;
                PE2014->power = 0;
                Clock.Pause(100);
                SafeExchange(0);
                SetButtonsFontColor(waiting, clBlack);
                if (mode == RUNNING) {
                    command = '1';
                } else if (mode == SKIP) {
                    command = '2';
                } else {
                    if (!bBrd) {
                        DisplayInstr("", clYellow);
                        DisplayStatus("BOARD RESTORED -- PART DETECTED", clYellow);
                    } else {
                        DisplayInstr(step ? step->sPrompt : "", clYellow);
                        DisplayStatus("", clYellow);
                    }
                    if (mode == DEBUG)
                        command = '3';
                }
                bBrd = true;
            }
            FollowStepDisplay(step);
        }
    }
}

void TfrmTestRun::ChangeMode(TOperatorMode& mode, TOperatorMode to, int button, const std::string& bar)
{
    // Buttons are repainted only when the mode changes, not on every pass.
    if (mode == to)
        return;
    mode = to;
    ColorButtons(button, bar);
}

void TfrmTestRun::FollowStepDisplay(tStep* step)
{
    // While the part is present, a conductivity step keeps comparing its limits, so the
    // signature display (and the lamps) follow the part during a pause or a failed step.
    if (step && ViewOf(step->iType) == tStepView::LIMITS_VIEW)
        tStepRun(StepContext(), *step).CompareLimits();
}

uint8_t TfrmTestRun::Leave(const std::string& bar, uint8_t result)
{
    // Every exit of both step loops comes through here, after the loop has chosen the bar it
    // returns to.
    LeaveStepLoop(bar);
    return result;
}
