#include "shell/tRunDriver.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "engine/FaultDiagnosis.h"
#include "journal/RunOutcome.h"
#include "platform/BuildVersion.h"
#include "platform/StationFiles.h"
#include "platform/StationLog.h"
#include "shell/CurrentStep.h"
#include "shell/ShiftCounts.h"
#include "shell/TextHelpers.h"
#include "testdb/DatabaseError.h"
#include "testdb/ITestDatabase.h"
#include "testdb/SqliteTestDatabase.h"

namespace {
std::string NameAt(const std::vector<std::string>& names, int i)
{
    return i >= 0 && static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : std::string();
}

// Controller outputs the run drives.
constexpr uint8_t POWER_PREPARE = 126;
constexpr uint8_t POWER_PULSE = 2;
constexpr uint8_t POWER_BEEPER = 0x80;
constexpr uint8_t SIGNAL_PASS = 1;
constexpr uint8_t SIGNAL_FAIL = 2;
constexpr uint8_t SIGNAL_START = 4;

/// The status of a run the closing window ended.
constexpr const char* STATION_CLOSED = "RUN ENDED: STATION CLOSED";

/// The run's failed verdict by passlock code (0: none; a time stamp step shows none of its own).
constexpr const char* RUN_FAILED_TEXT[] = {"TEST FAILED", "TEST FAILED: PASSLOCK", "TEST FAILED: ZENER DIODE"};

/// The verdict word of the results file's second line, by result code.
std::string VerdictWord(uint8_t result)
{
    switch (result) {
    case trPASS:
        return "PASS";
    case trFAILED:
        return "FAIL";
    case trSUDDENFAIL:
        return "SUDDEN FAIL";
    case trAbort:
        return "ABORT";
    default:
        return "";
    }
}

/// Keeps the screen saver off while a run is on, whichever way the run ends.
class tScreenSaverHold {
public:
    explicit tScreenSaverHold(IProcessControl& process) : FProcess(process) { FProcess.InhibitScreenSaver(true); }
    ~tScreenSaverHold() { FProcess.InhibitScreenSaver(false); }
    tScreenSaverHold(const tScreenSaverHold&) = delete;
    tScreenSaverHold& operator=(const tScreenSaverHold&) = delete;

private:
    IProcessControl& FProcess;
};
}  // namespace

tRunDriver::tRunDriver(const tStepContext& context, tStationServices& services, const tStationSettings& settings,
                       std::unique_ptr<ITestDatabase>& db, tHandOff& handOff, tFaultDiagnoser& diagnoser,
                       const tStepExecutor& stepExecutor, tPartScans& part, IRunHost& host)
        : Context(context), Config(context.Config), Lamps(context.Lamps), Test(context.Test), Run(context.Run),
          Op(context.Op), Boards(context.Boards), Clock(context.Clock), Pump(context.Pump), Screen(context.Screen),
          Services(services), Settings(settings), Db(db), HandOff(handOff), Diagnoser(diagnoser),
          StepExecutor(stepExecutor), Part(part), Host(host)
{}

void tRunDriver::Exchange()
{
    Boards.PE2014->getKey(0);
}

int32_t tRunDriver::FunctionCount() const
{
    return Test.ltFuncList.empty() ? 0 : static_cast<int32_t>(Test.ltFuncList.size()) - 1;
}

bool tRunDriver::HasAnyStep() const
{
    for (int32_t f = 1; f <= FunctionCount(); ++f)
        if (Test.ltFuncList[static_cast<size_t>(f)].size() > 1)
            return true;
    return false;
}

void tRunDriver::RunTest()
{
    tScreenSaverHold hold(Services.Process);
    const std::string serial = Part.Serial;  // the serial this run journals and uses up
    // A run that starts makes the part's last verdict stale, whatever becomes of this one.
    HandOff.ForgetPartHandedOver();
    bRunning = true;
    RunSkip = {};
    FunctionSkip = {};
    Earlier = {};
    RunSerial = serial;
    FunctionResults.assign(static_cast<size_t>(FunctionCount()) + 1, trNOTCOMPLETE);
    Failures.Clear(Screen);
    ShowVerdictWhen(Screen, {});
    Part.StartRunWith(serial, Screen);
    JournalRunStart();
    try {
        RunFunctions();
        ShowSkippedStep();
    } catch (const EIdAborted&) {
        // A closing window ends the run at its next exchange (below); no board is at fault.
        if (Pump.Closing())
            Run.GlobaltestResult = trAbort;
        else  // Escape while a board did not answer
            AbortRunOnBoard("WAIT ON A SILENT BOARD ENDED BY THE OPERATOR");
    } catch (const tDatabaseError& e) {
        AbortRun(std::string("DATABASE ERROR: ") + e.what());
        SendFailSignal();
    } catch (const EBoardFault& e) {
        AbortRunOnBoard(e.what());
    } catch (const std::exception& e) {
        // A board exchange that failed beyond what the exchange itself handles: the run cannot
        // go on, but the station stays up and returns to waiting for a part.
        std::string text = std::string("BOARD LINK FAILURE: ") + e.what();
        if (!Boards.Link.FailedBoard().empty())
            text += " (" + Boards.Link.FailedBoard() + ")";
        if (!Services.Pump.Closing())
            Services.Pump.ShowMessage(text, "KORVA Rev 120909");
        AbortRunOnBoard(text);
    }
    // Whatever a step made of it, a run the closing window cut short ends as closed.
    if (Pump.Closing() && Run.GlobaltestResult == trAbort)
        AbortRun(STATION_CLOSED);
    JournalRunEnd();
    Failures.Show(Screen);
    ShowShift(true);
    Part.SerialUsed(serial, Screen);
    bRunning = false;
}

tShownVerdict tRunDriver::ShownVerdict() const
{
    tShownVerdict shown;
    const auto& prompt = Screen["lblPrompt"];
    shown.Text = prompt.Caption;
    shown.Color = prompt.FontColor;
    shown.When = JournalLocalText(LocalDays(Clock.Now())).substr(11, 8);
    shown.Serial = RunSerial;
    if (Screen.Has(FAIL_SUMMARY_LABEL) && Screen[FAIL_SUMMARY_LABEL].Visible)
        shown.Summary = Screen[FAIL_SUMMARY_LABEL].Caption;
    return shown;
}

void tRunDriver::AbortRun(const std::string& reason)
{
    LogLine("RUN ABORTED: " + reason);
    // A signal whose exchange failed would stay set and go out with every later poll.
    Boards.PE2014->modbus = 0;
    Run.GlobaltestResult = trAbort;
    Host.DisplayInstr("TEST ABORTED", clRed);
    Host.DisplayStatus(reason, clYellow);
    Tally.Verdict = "TEST ABORTED";
}

void tRunDriver::AbortRunOnBoard(const std::string& reason)
{
    if (FailureFound()) {
        EndFailedWithBoardFault(reason);
        return;
    }
    AbortRun(reason);
    // The board's fault is the run's finding, in place of any pin.
    Journal->AddDiagnosis({Run.iFuncCount, Run.iCurrStep, "BOARD", {}, reason});
    SendFailSignal();
}

bool tRunDriver::FailureFound() const
{
    return !Pump.Closing() && (Earlier.Failed || FunctionSkip.Skipped);
}

void tRunDriver::EndFailedWithBoardFault(const std::string& reason)
{
    // The part has failed already: a board that fails after it cannot take that verdict away,
    // so the run ends failed and names the board beside the failure.
    LogLine("RUN FAILED, THEN A BOARD FAULT: " + reason);
    Boards.PE2014->modbus = 0;
    if (!Earlier.Failed) {  // the failure is a step of this function the operator skipped
        Failures.NoteFailure(NameAt(Test.ltFuncName, Run.iFuncCount), FunctionSkip.Step, FunctionSkip.Prompt);
        Earlier = {true, FunctionSkip.Lock};
    }
    Run.GlobaltestResult = trFAILED;
    Run.iPassLock = Earlier.Lock == 3 ? 0 : Earlier.Lock;
    Host.DisplayInstr(RUN_FAILED_TEXT[Run.iPassLock <= 2 ? Run.iPassLock : 0], clRed);
    Host.DisplayStatus("BOARD FAULT: " + reason, clYellow);
    Journal->AddDiagnosis({Run.iFuncCount, Run.iCurrStep, "BOARD", {}, reason});
    SendFailSignal(Screen["lblPrompt"].Caption);
}

void tRunDriver::SendFailSignal(const std::string& verdict)
{
    if (Pump.Closing())
        return;
    // One try with the failures kept quiet: the run has already been ended by one.
    const bool quiet = Boards.Link.QuietFailures;
    Boards.Link.QuietFailures = true;
    const uint64_t failedBefore = Boards.Link.FailedExchanges();
    bool sent = true;
    try {
        DoStamp(SIGNAL_FAIL);
    } catch (const std::exception&) {
        sent = false;
    }
    Boards.Link.QuietFailures = quiet;
    Boards.PE2014->modbus = 0;
    if (!sent || Boards.Link.FailedExchanges() != failedBefore)
        LogLine("FAIL SIGNAL NOT SENT: THE CONTROLLER DID NOT ANSWER");
    Tally.Verdict = verdict;
}

void tRunDriver::RunFunctions()
{
    Run.bFailOnConditionPresent = false;
    Run.ltBiasInTree.assign(static_cast<size_t>(Config.iChlNum), '0');
    sRunResponse.clear();  // a step without a response of its own must not inherit the last run's
    if (!HasAnyStep()) {
        Host.DisplayInstr("EMPTY TEST", clRed);
        Run.GlobaltestResult = trNOTCOMPLETE;
        return;
    }
    PrepareRun();

    Earlier = {};
    for (;;) {
        Run.bFirst = true;
        Run.ltBiasInTree.assign(static_cast<size_t>(Config.iChlNum), '0');
        FunctionStartPulse();
        ++Run.iFuncCount;
        if (Run.iFuncCount > FunctionCount())
            break;
        Run.iCurrStep = 1;
        Run.iPrevStep = 0;
        LampsGray();

        FunctionSkip = {};
        uint8_t result = WalkSteps();
        if (result == trNOTCOMPLETE)
            result = trPASS;
        if (result == trPASS && FunctionSkip.Skipped)
            result = FailSkippedFunction();
        Run.GlobaltestResult = result;
        if (static_cast<size_t>(Run.iFuncCount) < FunctionResults.size())
            FunctionResults[static_cast<size_t>(Run.iFuncCount)] = result;
        JournalFunctionEnd(result);
        if (FunctionEndsRun(result, Run.iFuncCount == FunctionCount(), Earlier))
            return;
    }
    if (Earlier.Failed)
        EndAfterEarlierFailure(Earlier.Lock);  // the last function ended without a verdict of its own
}

void tRunDriver::NoteFailedFunction()
{
    const tStep* step = CurrentStepOf(Test, Run);
    Failures.NoteFailure(NameAt(Test.ltFuncName, Run.iFuncCount), Run.iCurrStep, step ? step->sPrompt : "");
}

bool tRunDriver::FunctionEndsRun(uint8_t result, bool last, tEarlierFailure& earlier)
{
    if (result == trFAILED || result == trSUDDENFAIL)
        NoteFailedFunction();
    switch (result) {
    case trFAILED:
        if (Config.bExitOnFail) {
            ShowExitOnFailVerdict();
            return true;
        }
        ShowFunctionFailed();
        earlier = {true, Run.iPassLock};
        if (last)
            ShowRunFailed(Run.iPassLock);
        return last;  // otherwise on with the next function, so every failing function is seen
    case trSUDDENFAIL:
        ShowConnectionVerdict("TEST FAILED");
        if (Config.bBeep)
            FailBeep();
        DoStamp(SIGNAL_FAIL);
        return true;
    case trPASS:
        if (!last)
            return false;
        if (earlier.Failed)
            EndAfterEarlierFailure(earlier.Lock);
        else
            ShowRunPassed();
        return true;
    case trAbort:
        ShowRunAborted();
        return true;
    default:
        return false;  // not settled: on to the next function without a verdict
    }
}

void tRunDriver::ShowRunPassed()
{
    Run.iPassLock = 3;
    Host.DisplayInstr("TEST PASSED", clLime);
    Host.DisplayStatus("", clYellow);
    DoStamp(SIGNAL_PASS);
}

void tRunDriver::ShowRunAborted()
{
    Run.iCurrStep = 1;
    Run.iPrevStep = 0;
    LampsGray();
    if (Boards.PE2014->GetSonA12() != 0)
        ResetTester();
    Host.DisplayInstr("TEST ABORTED", clRed);
    Host.DisplayStatus("", clYellow);
    SendFailSignal();
}

void tRunDriver::PrepareRun()
{
    Run.iFuncCount = 0;
    DoStamp(SIGNAL_START);
    Boards.PE2014->ZeroBiasAllBoards();
    Boards.PE2014->power = POWER_PREPARE;
    Boards.PE2014->SetOutputs(0, true);
    Exchange();
    Run.iPassLock = 0;
    Clock.Pause(100);
}

void tRunDriver::FunctionStartPulse()
{
    Boards.PE2014->power = POWER_PULSE;
    Exchange();
    Clock.Pause(100);
    Boards.PE2014->power = 0;
    Clock.Pause(100);
    Exchange();
    Clock.Pause(300);
}

void tRunDriver::LampsGray()
{
    for (size_t k = 1; k < Lamps.ltCirs.size(); ++k)
        if (Screen[Lamps.ltCirs[k]].Color != clGray)
            Screen[Lamps.ltCirs[k]].Color = clGray;
}

void tRunDriver::MarkFunctionChannels()
{
    Run.ltBrdUsed.assign(static_cast<size_t>(Config.iBrdNum), '0');
    Run.ltChlinTree.assign(static_cast<size_t>(Config.iChlNum), '0');
    const tStepList& steps = Test.ltFuncList[static_cast<size_t>(Run.iFuncCount)];
    for (size_t s = 1; s < steps.size(); ++s) {
        const std::string& marks = steps[s]->ChlInStep;
        for (int32_t ch = 1; ch <= Config.iChlNum && ch <= static_cast<int32_t>(marks.size()); ++ch) {
            if (marks[static_cast<size_t>(ch - 1)] != '1')
                continue;
            Run.ltChlinTree[static_cast<size_t>(ch - 1)] = '1';
            Run.ltBrdUsed[static_cast<size_t>((ch - 1) / 8)] = '1';
        }
    }
}

uint8_t tRunDriver::WalkSteps()
{
    const tStepList& steps = Test.ltFuncList[static_cast<size_t>(Run.iFuncCount)];
    const auto stepCount = static_cast<int32_t>(steps.size()) - 1;
    uint8_t result = trNOTCOMPLETE;
    if (Run.iCurrStep > stepCount)
        Run.iCurrStep = 0;
    while (Run.iCurrStep != 0 && result == trNOTCOMPLETE) {
        tStep& step = *steps[static_cast<size_t>(Run.iCurrStep)];
        const tStepKind* kind = FindStepKind(step.iType);
        const tDriverRule rule = kind != nullptr ? kind->Driver : tDriverRule::RUN_ONLY;
        if (!step.sPrompt.empty()) {
            if (rule == tDriverRule::POWER_BEFORE_PROMPT) {
                Boards.PE2014->power = POWER_PREPARE;
                Exchange();
                Clock.Pause(10);
            }
            Host.DisplayInstr(step.sPrompt, clYellow);
            Host.DisplayStatus("", clLime);
        }
        if (Run.bFirst) {
            MarkFunctionChannels();
            Run.ltBiasInTree.assign(static_cast<size_t>(Config.iChlNum), '0');
            Run.bFirst = false;
        }
        uint16_t next = 0;
        Diagnoser.ClearDiagnosis();
        const double started = Clock.Now();
        result = ExecuteOnce(step, kind, next);
        NoteSkip(step, kind);
        JournalStepEnd(step, result, started);
        if (Config.bInsp)
            RecordResponse();

        if (result == trNOTCOMPLETE || result == trSKIP || result == trRESET) {
            const int32_t to = result == trRESET ? 1 : next;
            if (to < 0 || to > stepCount) {
                // The loader refuses such steps; a step that still names no step of its
                // function ends the function as failed instead of running off its list.
                LogLine("FUNCTION " + MyIntToStr(Run.iFuncCount) + " STEP " + MyIntToStr(Run.iCurrStep) +
                        ": NEXT STEP " + MyIntToStr(to) + " NAMES NO STEP OF THE FUNCTION");
                return trFAILED;
            }
            Run.iPrevStep = result == trRESET ? 0 : Run.iCurrStep;
            Run.iCurrStep = to;
            result = trNOTCOMPLETE;
        }
    }
    return result;
}

uint8_t tRunDriver::ExecuteOnce(tStep& step, const tStepKind* kind, uint16_t& next)
{
    const tDriverRule rule = kind != nullptr ? kind->Driver : tDriverRule::RUN_ONLY;
    uint8_t result = trSoftware;
    while (result == trSoftware) {
        if (Config.iStamp != 0 && rule == tDriverRule::REFUSED_WHEN_STAMPING) {
            Run.iPassLock = 3;
            result = trFAILED;
            continue;
        }
        if (rule == tDriverRule::NAMES_FAIL_ON)
            Run.sFailOnName = step.sPrompt;
        if (rule == tDriverRule::CLEARS_FAIL_ON) {
            Run.sFailOnName.clear();
            Run.bFailOnConditionPresent = false;
        }
        result = StepExecutor ? StepExecutor(step, next, sRunResponse)
                              : uint8_t{ExecuteStep(Context, step, next, sRunResponse)};
        Run.iPassLock = kind != nullptr ? kind->PassLock : LOCK_NONE;
    }
    return result;
}

void tRunDriver::NoteSkip(const tStep& step, const tStepKind* kind)
{
    // The operator's choice is counted where the failed-step loop returns it, whichever key,
    // button or waiting choice made it and whatever the step's kind makes of the result.
    if (Tally.Skips == 0 || FunctionSkip.Skipped)
        return;
    const tPassLock lock = kind != nullptr ? kind->PassLock : LOCK_NONE;
    FunctionSkip = {true, Run.iCurrStep, static_cast<uint8_t>(lock), step.sPrompt};
    if (!RunSkip.Skipped)
        RunSkip = FunctionSkip;
}

uint8_t tRunDriver::FailSkippedFunction()
{
    LogLine("FUNCTION " + MyIntToStr(Run.iFuncCount) + " FAILED: STEP " + MyIntToStr(FunctionSkip.Step) +
            " WAS SKIPPED");
    // The verdict texts read the failed step and its passlock code: those of the skipped step.
    Run.iCurrStep = FunctionSkip.Step;
    Run.iPassLock = FunctionSkip.Lock;
    return trFAILED;
}

void tRunDriver::ShowSkippedStep()
{
    if (RunSkip.Skipped && Run.GlobaltestResult != trAbort)
        Host.DisplayStatus("STEP SKIPPED: " + RunSkip.Prompt, clYellow);
}

void tRunDriver::RecordResponse()
{
    if (static_cast<size_t>(Run.iFuncCount) >= Test.ltResp.size())
        return;
    std::string& entry = Test.ltResp[static_cast<size_t>(Run.iFuncCount)];
    if (sRunResponse == "PASS") {
        if (entry.empty())
            entry = "PASS";
    } else {
        entry = sRunResponse.empty() ? "FAIL" : sRunResponse;
    }
}

void tRunDriver::ShowExitOnFailVerdict()
{
    const uint8_t conn = Boards.PE2014->GetConnLS();
    if (conn == 0) {
        static const char* const LOCK_TEXT[] = {nullptr, "TEST FAILED: PASSLOCK", "TEST FAILED: ZENER DIODE",
                                                "TEST FAILED:  TIME STAMP ACTIVE"};
        if (Run.iPassLock == 0)
            DisplayFailedFunction();
        else if (Run.iPassLock <= 3)
            Host.DisplayInstr(LOCK_TEXT[Run.iPassLock], clRed);
        Host.DisplayStatus("", clYellow);
    } else {
        ShowConnectionVerdict("TEST FAILED", conn);
    }
    if (Config.bBeep)
        FailBeep();
    DoStamp(SIGNAL_FAIL);
}

void tRunDriver::ShowConnectionVerdict(const std::string& text)
{
    ShowConnectionVerdict(text, Boards.PE2014->GetConnLS());
}

void tRunDriver::ShowConnectionVerdict(const std::string& text, uint8_t conn)
{
    Host.DisplayInstr(text, clRed);
    if (conn == 0) {
        Host.DisplayStatus("", clYellow);
    } else if (conn == 1) {
        Host.DisplayStatus("CONNECTION LOST", clYellow);
        Op.bConnected = false;
    } else {
        Host.DisplayStatus("BOARD FAILURE", clYellow);
    }
}

void tRunDriver::ShowFunctionFailed()
{
    if (Run.iPassLock == 0)
        Host.DisplayInstr("TEST FAILED:  " + Test.ltFuncName[static_cast<size_t>(Run.iFuncCount)], clRed);
    else if (Run.iPassLock == 1)
        Host.DisplayInstr("TEST FAILED: PASSLOCK", clRed);
    else if (Run.iPassLock == 2)
        Host.DisplayInstr("TEST FAILED: ZENER DIODE", clRed);
    if (Run.iPassLock <= 2)
        Host.DisplayStatus("", clYellow);
    if (Config.bBeep)
        FailBeep();
}

void tRunDriver::ShowRunFailed(uint8_t lock)
{
    Run.iPassLock = lock;
    if (lock <= 2)
        Host.DisplayInstr(RUN_FAILED_TEXT[lock], clRed);
    Host.DisplayStatus("", clYellow);
    DoStamp(SIGNAL_FAIL);
}

void tRunDriver::EndAfterEarlierFailure(uint8_t lock)
{
    // A failed time stamp step shows no text of its own; the run still ends on a verdict.
    Run.GlobaltestResult = trFAILED;
    ShowRunFailed(lock == 3 ? 0 : lock);
}

void tRunDriver::DisplayFailedFunction()
{
    const tStep& step = *Test.ltFuncList[static_cast<size_t>(Run.iFuncCount)][static_cast<size_t>(Run.iCurrStep)];
    Host.DisplayInstr("TEST FAILED:  " + (Run.bFailOnConditionPresent ? Run.sFailOnName : step.sPrompt), clRed);
}

void tRunDriver::FailBeep()
{
    for (int beep = 1; beep <= 3; ++beep) {
        Boards.PE2014->power |= POWER_BEEPER;
        Exchange();
        Clock.Pause(150);
        Boards.PE2014->power &= static_cast<uint8_t>(~POWER_BEEPER);
        Exchange();
        if (beep < 3)
            Clock.Pause(100);
    }
}

void tRunDriver::DoStamp(uint8_t signal)
{
    if (signal != SIGNAL_START)
        Tally.Verdict = Screen["lblPrompt"].Caption;
    if (Config.iStamp == 0)
        return;
    Boards.PE2014->modbus = signal;
    Exchange();
    if (signal == SIGNAL_PASS) {
        Host.DisplayInstr("PART PASSED -- STAMPING", clLime);
        Host.DisplayStatus("", clYellow);
    }
    Clock.Pause(Config.iStamp);
    Boards.PE2014->modbus = 0;
    Exchange();
}

uint8_t tRunDriver::HandleError(const std::string& AStr, TErrorSeverity severity)
{
    LogLine("ERROR (" + MyIntToStr(severity) + "): " + AStr);
    switch (severity) {
    case BOARDTROUBLE:
        Boards.PE2014->power = POWER_PREPARE;
        Exchange();
        if (Boards.PE2014->GetConnLS() != 0) {
            Host.DisplayInstr(AStr, clRed);
            Host.DisplayStatus("", clYellow);
            return trRESET;
        }
        return trAbort;
    case PARTFAIL: {
        if (tStep* step = CurrentStepOf(Test, Run); step != nullptr && IsDiagnosed(step->iType))
            Diagnoser.DiagnoseStep(*step);
        const uint8_t choice = Config.bRepeatOp ? Host.FailedLoop() : uint8_t{trFAILED};
        CountOperatorChoice(choice);
        return choice;
    }
    case CRITICAL:
    default:
        Boards.PE2014->power = POWER_PREPARE;
        Exchange();
        // Each pass reads the controller again, so the loop ends when the part is back.
        while (Boards.PE2014->GetConnLS() != 0 && !Services.Pump.Closing()) {
            Host.DisplayInstr(AStr, clRed);
            Host.DisplayStatus("", clYellow);
            Exchange();
        }
        return trAbort;
    }
}

uint8_t tRunDriver::reset()
{
    ++Run.ResetCount;
    if (Run.ResetCount > RESETLIMIT) {
        Run.ResetCount = 0;
        Screen["pnlTitle"].Color = clRed;
        return HandleError("RESET LIMIT REACHED", PARTFAIL);
    }
    Boards.PE2014->power = POWER_PREPARE;
    Exchange();
    Clock.Pause(100);
    Boards.PE2014->power = 0;
    Clock.Pause(100);
    Exchange();
    Clock.Pause(100);
    return trFAILED;
}

bool tRunDriver::ResetTester()
{
    Clock.Pause(40);
    Pump.ProcessMessages();
    Clock.Pause(80);
    return true;
}

uint8_t tRunDriver::CheckPause(uint8_t& iResult, uint8_t Anibble)
{
    Op.iPaused = 0;
    Pump.ProcessMessages();
    iResult = Op.iPaused;
    if (Op.iPaused == 1)
        return Host.PausedLoop(Anibble);
    return trNOTCOMPLETE;
}

void tRunDriver::TestPassed(uint8_t result)
{
    if (Config.MyStringList.empty()) {
        Config.MyStringList.push_back(Test.ShowString);
        Config.MyStringList.push_back("");
    } else if (Config.MyStringList.size() == 1) {
        Config.MyStringList.push_back("");
    }
    // The selection is emptied before the verdict goes out: a database that cannot be written
    // then ends the run as aborted, and the collector, the results file and the journal all
    // say so, as the screen does.
    if (!Config.bRestoreSelection && !EmptySelection())
        result = trAbort;
    if (Config.ZEVPositive) {
        if (result == trFAILED || result == trSUDDENFAIL || result == trAbort)
            SendVerdict("FAILED");
        else if (result == trPASS)
            SendVerdict("PASSED");
        Pump.ProcessMessages();
        Op.bcontinue = false;
    } else {
        const std::string word = VerdictWord(result);
        if (!word.empty())
            Config.MyStringList[1] = word;
    }
    WriteResultsFile();
    if (!VerdictWord(result).empty()) {
        // One verdict per connection of the part, shown with its time and serial until the part
        // is taken off, also by a station started again meanwhile.
        const tShownVerdict shown = ShownVerdict();
        ShowVerdictWhen(Screen, shown);
        HandOff.MarkPartHandedOver(shown);
    }
    Config.MyStringList.clear();
    if (Host.TakeWaitingScan())
        return;  // the selection is the new one now: it is not emptied
    if (Config.bRestoreSelection)
        return;
    try {
        Host.LoadFunctions();
    } catch (const tDatabaseError& e) {
        // The verdict is out; the station goes on without a loaded test and says why.
        LogLine(std::string("DATABASE ERROR: ") + e.what());
        Host.DisplayStatus(std::string("DATABASE ERROR: ") + e.what(), clYellow);
    }
}

bool tRunDriver::EmptySelection()
{
    try {
        Db->EmptySelectTable();
        return true;
    } catch (const tDatabaseError& e) {
        // A locked or read-only database is the station's fault, not the part's.
        AbortRun(std::string("DATABASE ERROR: ") + e.what());
        if (Journal)
            JournalRunEnd();  // corrects the verdict the run's end wrote
        return false;
    }
}

void tRunDriver::SendVerdict(const std::string& verdict)
{
    HandOff.SendString(verdict);
}

void tRunDriver::WriteResultsFile()
{
    if (!HandOff.WriteResultsFile(Config.MyStringList))
        Host.DisplayStatus("RESULTS FILE NOT WRITTEN: " + HandOff.ResultsPath(), clRed);
}

void tRunDriver::DisplayLoadingTests()
{
    sOldOrigin = Test.sOrigin;
    Test.sOrigin = "Loading tests.  Please wait...";
    Host.SetTitle(Test.sOrigin);
    Pump.ProcessMessages();
}

void tRunDriver::LoadTestsFailed()
{
    if (Config.bRestoreSelection)
        Db->RestoreSelectTable();
    else
        Db->EmptySelectTable();
    Host.LoadFunctions();
    Host.EnableTimer(true);
}

// ---- the run's record in the journal ----

namespace {

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

/// The text after prefix when text starts with it, else empty.
std::string After(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
}

}  // namespace

std::string tRunDriver::JournalPath() const
{
    const std::string& file = Settings.JournalFile;
    if (file.empty())
        return "";
    return file[0] == '/' ? file : Config.sPath + file;
}

bool tRunDriver::IsTestDatabase(const std::string& path) const
{
    const std::string folder = tSqliteTestDatabase::FindDatabaseFolder(Config.sPath);
    return !folder.empty() && SameFile(path, folder + "/" + tSqliteTestDatabase::DATABASE_FILE);
}

void tRunDriver::OpenJournal()
{
    const std::string path = JournalPath();
    if (!path.empty() && Services.OpenJournal && IsTestDatabase(path)) {
        LogLine("JOURNAL NOT WRITTEN: JournalFile " + Settings.JournalFile +
                " is the test database; the station runs without a journal");
        Host.DisplayStatus("JOURNAL NOT WRITTEN", clRed);
    } else if (!path.empty() && Services.OpenJournal) {
        auto buffered = std::make_unique<tBufferedRunJournal>(
            Services.OpenJournal, path,
            [this](const std::string& reason) {
                LogLine("JOURNAL NOT WRITTEN: " + reason);
                Host.DisplayStatus("JOURNAL NOT WRITTEN", clRed);
            },
            [this](size_t waiting) { ShowJournalWaiting(waiting); });
        Buffered = buffered.get();
        Journal = std::move(buffered);
    }
    if (!Journal)
        Journal = std::make_unique<tNoJournal>();
    Diagnoser.SetJournal(Journal.get());
}

void tRunDriver::ShowJournalWaiting(size_t waiting)
{
    // A line of its own beside the title, so that it never hides a verdict or a status.
    const std::string text = waiting == 0 ? "" : "JOURNAL: " + std::to_string(waiting) + " RUNS WAITING";
    if (!Screen.Has("lblJournal") || Screen["lblJournal"].Caption == text)
        return;
    tScreenElement& line = Screen["lblJournal"];
    line.Caption = text;
    line.Visible = waiting != 0;
    LogLine(waiting == 0 ? "JOURNAL: EVERY WAITING RUN WRITTEN" : text);
}

void tRunDriver::ShowShift(bool afterRun)
{
    const std::string path = JournalPath();
    if (!Screen.Has("lblShift") || Settings.ShiftStarts.empty() || path.empty() || !Services.OpenJournal)
        return;
    const double start = ShiftStartAt(LocalDays(Clock.Now()), Settings.ShiftStarts);  // shifts are local days
    if (!afterRun && start == ShownShift)
        return;
    ShownShift = start;
    Screen["lblShift"].Caption = ShiftLine(start, ReadShift(path, start));
    Screen["lblShift"].Visible = true;
}

void tRunDriver::JournalIdle()
{
    ShowShift(false);
    constexpr double FLUSH_EVERY_S = 5;
    ArchiveIdle();
    ForwardIdle();
    if (Buffered == nullptr || Buffered->Waiting() == 0 || (Clock.Now() - LastJournalFlush) * SECPERDAY < FLUSH_EVERY_S)
        return;
    LastJournalFlush = Clock.Now();
    Buffered->Flush();
}

void tRunDriver::ArchiveIdle()
{
    // Runs that wait for the file go first: one of them may be of a month the move takes.
    constexpr int ARCHIVE_BATCH_RUNS = 50;
    const std::string path = JournalPath();
    if (Settings.KeepMonths < 1 || !Services.ArchiveJournal || path.empty() ||
        (Buffered != nullptr && Buffered->Waiting() > 0))
        return;
    if (!ArchiveMore && ArchiveBegun >= 0 && Clock.Now() - ArchiveBegun < 1.0)
        return;
    if (!ArchiveMore)
        ArchiveBegun = Clock.Now();
    ArchiveMore = false;
    if (IsTestDatabase(path))
        return;
    try {
        const std::string month = JournalTime(Clock.Now()).substr(0, 7);
        const tArchiveBatch batch = Services.ArchiveJournal(path, FirstKeptMonth(month, Settings.KeepMonths),
                                                            ARCHIVE_BATCH_RUNS, !Settings.LineUrl.empty());
        ArchiveMore = batch.More;
        if (batch.Moved > 0)
            LogLine("JOURNAL: " + std::to_string(batch.Moved) + " RUNS MOVED TO THE MONTHLY ARCHIVE FILES");
    } catch (const std::exception& e) {
        LogLine(std::string("JOURNAL NOT ARCHIVED: ") + e.what());
    }
}

void tRunDriver::ForwardIdle()
{
    const std::string path = JournalPath();
    if (Settings.LineUrl.empty() || !Services.StartForwarder || path.empty() || IsTestDatabase(path))
        return;
    if (!Forwarder) {
        Forwarder = Services.StartForwarder(path, Settings);
        if (!Forwarder)
            return;
    }
    // The idle loop comes after the verdict's hand-off: a run ended before is settled.
    if (RunEndedSinceIdle)
        Forwarder->RunsSettled();
    RunEndedSinceIdle = false;
    const tForwardBacklog backlog = Forwarder->Backlog();
    const std::string longAgo = JournalTime(Clock.Now() - LINE_WAITING_AFTER_S / SECPERDAY);
    const bool late = backlog.Waiting > 0 && !backlog.OldestStart.empty() && backlog.OldestStart < longAgo;
    const std::string text = late ? "LINE: " + std::to_string(backlog.Waiting) + " RUNS WAITING" : "";
    if (text == FLineWaiting)
        return;
    LogLine(text.empty() ? "LINE: EVERY WAITING RUN FORWARDED" : text);
    FLineWaiting = text;
}

void tRunDriver::JournalRunStart()
{
    if (!Journal)
        OpenJournal();
    Diagnoser.ClearDiagnosis();
    Tally.Verdict.clear();
    tJournalRun run;
    run.Start = JournalTime(Clock.Now());
    run.Host = HostName();
    run.Test = After(Test.sOrigin, "Column loaded: ");
    run.Part = Test.PartName;
    run.Department = Test.DepartmentName;
    run.Scan = Part.Scan;
    run.Serial = Part.Serial;
    run.Station = Settings.StationName.empty() ? run.Host : Settings.StationName;
    run.Program = Test.ProgramRevision;
    run.Operator = Part.Operator();
    run.Software = StationSoftwareVersion();
    run.PartStayedOn = HandOff.PartJudged();
    Journal->BeginRun(run);
}

void tRunDriver::JournalStepEnd(const tStep& step, uint8_t result, double started)
{
    if (result != trNOTCOMPLETE && result != trSKIP && IsDiagnosed(step.iType) && Diagnoser.Diagnosis().empty())
        Diagnoser.DiagnoseStep(step);
    // The run's summary keeps the first diagnosis of a step that failed or was skipped; the
    // next step clears the line it is read from.
    if (result == trFAILED || result == trSUDDENFAIL || Tally.Skips > 0)
        Failures.NoteDiagnosis(Diagnoser.Diagnosis());
    tJournalStep j;
    j.Function = Run.iFuncCount;
    j.Step = Run.iCurrStep;
    j.Type = step.iType;
    j.Prompt = step.sPrompt;
    j.Result = result;
    j.DurationMs = std::llround((Clock.Now() - started) * MILLIPERDAY);
    j.Repeats = Tally.Repeats;
    j.Skips = Tally.Skips;
    j.Keys = Tally.Keys;
    if (MeasuredOf(step.iType) == tMeasured::CHANNEL_READINGS) {
        const std::vector<tChannelReading> readings = GatherDiagnosisInput(Context, step).Readings;
        for (int i = 1; i <= step.ChannelCount() && static_cast<size_t>(i) < readings.size(); ++i) {
            const tChannelReading& r = readings[static_cast<size_t>(i)];
            if (step.ChlInStep[static_cast<size_t>(i - 1)] == '1' && r.Read)
                j.Measurements.push_back(
                    {i, NameAt(Config.ltChlID, i), NameAt(Config.ltCirID, i), r.Volts, r.Lower, r.Upper, false, 0});
        }
    } else if (MeasuredOf(step.iType) == tMeasured::RESISTANCE_READING) {
        // The tenths type keeps its target in tenths of an ohm; the journal holds ohms.
        const double target = FourWireOf(step.iType).Tenths ? step.iRst / 10.0 : step.iRst;
        j.Measurements.push_back({0, "", "", Run.unknown, 0, 0, true, target});
    }
    Journal->AddStep(j);
    Tally.Repeats = Tally.Skips = Tally.Keys = 0;
}

void tRunDriver::JournalFunctionEnd(uint8_t result)
{
    Journal->AddFunction({Run.iFuncCount, NameAt(Test.ltFuncName, Run.iFuncCount), result, sRunResponse});
}

tInspectionRun tRunDriver::InspectionRecord() const
{
    tInspectionRun record;
    const std::string when = JournalTime(RunEnded);  // "YYYY-MM-DDTHH:MM:SS.mmm+hh:mm"
    record.When = when.substr(0, 10) + " " + when.substr(11, 8);
    record.Station = Settings.StationName.empty() ? HostName() : Settings.StationName;
    record.Test = After(Test.sOrigin, "Column loaded: ");
    if (record.Test.empty())
        record.Test = Test.sOrigin;
    record.Serial = RunSerial;
    record.Verdict = Tally.Verdict.empty() ? Screen["lblPrompt"].Caption : Tally.Verdict;
    record.FunctionResults = FunctionResults;
    return record;
}

void tRunDriver::JournalRunEnd()
{
    RunEnded = Clock.Now();
    // The stamp's own text follows the verdict on the prompt line; the verdict is the text before it.
    Journal->EndRun(Run.GlobaltestResult, Tally.Verdict.empty() ? Screen["lblPrompt"].Caption : Tally.Verdict,
                    JournalTime(Clock.Now()));
    const tRunOutcome outcome = OutcomeOfResult(true, Run.GlobaltestResult);
    if (outcome == tRunOutcome::PASSED || outcome == tRunOutcome::FAILED)
        HandOff.MarkPartJudged();
    RunEndedSinceIdle = true;
}

void tRunDriver::CountOperatorChoice(uint8_t choice)
{
    if (choice == trNOTCOMPLETE) {
        ++Tally.Repeats;
        Diagnoser.ClearDiagnosis();  // the step is tried again: its old diagnosis no longer holds
    } else if (choice == trSKIP) {
        ++Tally.Skips;
    }
}
