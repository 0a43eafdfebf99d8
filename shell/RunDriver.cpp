// The run driver: one run of the loaded test from preparation to verdict, the services step
// code calls while a step runs, and the bookkeeping after a run.
#include <cstdio>

#include "model/DatabaseError.h"
#include "model/ITestDatabase.h"
#include "platform/StationLog.h"
#include "shell/TextHelpers.h"
#include "shell/TfrmTestRun.h"

namespace {
// Controller outputs the run drives.
constexpr uint8_t POWER_PREPARE = 126;
// Written to PE2014->power. FailBeep sets and clears POWER_BEEPER with |= and &=, so the other
// bits of power keep their value across the beeps.
constexpr uint8_t POWER_PULSE = 2;
constexpr uint8_t POWER_BEEPER = 0x80;
// Written to PE2014->modbus by DoStamp. SIGNAL_START is the one signal that does not copy the
// prompt line into Tally.Verdict.
constexpr uint8_t SIGNAL_PASS = 1;
constexpr uint8_t SIGNAL_FAIL = 2;
constexpr uint8_t SIGNAL_START = 4;

/// The verdict word of the results file's second line, by result code.
std::string VerdictWord(uint8_t result)
{
    // A code with no word here gives an empty string, and TestPassed then leaves the results
    // file's second line as it was.
    switch (result) {
    case trPASS: return "PASS";
    case trFAILED: return "FAIL";
    case trSUDDENFAIL: return "SUDDEN FAIL";
    case trAbort: return "ABORT";
    default: return "";
    }
}

/// Keeps the screen saver off while a run is on, whichever way the run ends.
class tScreenSaverHold {
public:
    // The destructor runs however RunTest leaves its scope, including an exception that none of
    // its handlers catches.
    explicit tScreenSaverHold(IProcessControl& process) : FProcess(process) { FProcess.InhibitScreenSaver(true); }
    ~tScreenSaverHold() { FProcess.InhibitScreenSaver(false); }
    // Copying is deleted, so each hold turns the inhibit on once and off once.
    tScreenSaverHold(const tScreenSaverHold&) = delete;
    tScreenSaverHold& operator=(const tScreenSaverHold&) = delete;

private:
    IProcessControl& FProcess;
};
} // namespace

void TfrmTestRun::Exchange()
{
    PE2014->getKey(0);
}

int32_t TfrmTestRun::FunctionCount() const
{
    // Index 0 of ltFuncList holds no function, so functions are 1 to size-1. A list of size 4
    // holds 3 functions; an empty list holds 0.
    return ltFuncList.empty() ? 0 : static_cast<int32_t>(ltFuncList.size()) - 1;
}

bool TfrmTestRun::HasAnyStep() const
{
    // Each step list also leaves index 0 unused, so a size above 1 means the function has at least
    // one step.
    for (int32_t f = 1; f <= FunctionCount(); ++f)
        if (ltFuncList[static_cast<size_t>(f)].size() > 1)
            return true;
    return false;
}

void TfrmTestRun::RunTest()
{
    tScreenSaverHold hold(Services.Process);
    // The journal run is begun before the try, so JournalRunEnd below has a run to close whichever
    // of the handlers ran.
    JournalRunStart();
    try {
        RunFunctions();
    } catch (const EIdAborted&) {
        // The operator closed the window or pressed Escape while a board did not answer.
        AbortRun("WAIT ON A SILENT BOARD ENDED BY THE OPERATOR");
    } catch (const tDatabaseError& e) {
        AbortRun(std::string("DATABASE ERROR: ") + e.what());
    } catch (const std::exception& e) {
        // A board exchange that failed beyond what the exchange itself handles: the run cannot
        // go on, but the station stays up and returns to waiting for a part.
        std::string text = std::string("BOARD LINK FAILURE: ") + e.what();
        // The failing board's name is added only when the link knows which board failed.
        if (!BoardLink.FailedBoard().empty())
            text += " (" + BoardLink.FailedBoard() + ")";
        // No message box is shown once the pump is closing.
        if (!Services.Pump.Closing())
            Services.Pump.ShowMessage(text, "KORVA Rev 120909");
        AbortRun(text);
    }
    JournalRunEnd();
}

void TfrmTestRun::AbortRun(const std::string& reason)
{
    LogLine("RUN ABORTED: " + reason);
    // A signal whose exchange failed would stay set and go out with every later poll.
    PE2014->modbus = 0;
    // Setting Tally.Verdict makes JournalRunEnd record "TEST ABORTED" rather than whatever the
    // prompt line shows.
    GlobaltestResult = trAbort;
    DisplayInstr("TEST ABORTED", clRed);
    DisplayStatus(reason, clYellow);
    Tally.Verdict = "TEST ABORTED";
}

void TfrmTestRun::RunFunctions()
{
    // These are reset for each run, so a fail-on condition or bias from the last run does not
    // carry over.
    bFailOnConditionPresent = false;
    ltBiasInTree.assign(static_cast<size_t>(iChlNum), '0');
    sRunResponse.clear();  // a step without a response of its own must not inherit the last run's
    // A test without any step never calls PrepareRun, so no start signal and no stamp go out, and
    // the result is trNOTCOMPLETE.
    if (!HasAnyStep()) {
        DisplayInstr("EMPTY TEST", clRed);
        GlobaltestResult = trNOTCOMPLETE;
        return;
    }
    PrepareRun();

    // Holds whether any function has failed and the pass lock at the latest failure. A later
    // failure overwrites it.
    tEarlierFailure earlier;  // a function failed and the run went on with the next one
    for (;;) {
        bFirst = true;
        ltBiasInTree.assign(static_cast<size_t>(iChlNum), '0');
        // The pulse comes before the count check. When the last function ends without settling the
        // run, one more pulse goes out before the loop breaks.
        FunctionStartPulse();
        // PrepareRun sets iFuncCount to 0, so the first pass runs function 1.
        ++iFuncCount;
        if (iFuncCount > FunctionCount())
            break;
        iCurrStep = 1;
        iPrevStep = 0;
        LampsGray();

        uint8_t result = WalkSteps();
        // A walk that ran out of steps without a verdict counts as a pass.
        if (result == trNOTCOMPLETE)
            result = trPASS;
        GlobaltestResult = result;
        JournalFunctionEnd(result);
        // The second argument is true for the final function only.
        if (FunctionEndsRun(result, iFuncCount == FunctionCount(), earlier))
            return;
    }
    // This is reached only when the last function's result fell to FunctionEndsRun's default case.
    if (earlier.Failed)
        EndAfterEarlierFailure(earlier.Lock);  // the last function ended without a verdict of its own
}

bool TfrmTestRun::FunctionEndsRun(uint8_t result, bool last, tEarlierFailure& earlier)
{
    // Example: function 1 fails with lock 0, and function 2 (the last) passes. trPASS with
    // earlier.Failed calls EndAfterEarlierFailure(0), which shows "TEST FAILED" and sends the fail
    // signal.
    switch (result) {
    case trFAILED:
        // With exit-on-fail the first failing function ends the run with its own verdict.
        if (bExitOnFail) {
            ShowExitOnFailVerdict();
            return true;
        }
        ShowFunctionFailed();
        earlier = {true, iPassLock};
        if (last)
            ShowRunFailed(iPassLock);
        return last;  // otherwise on with the next function, so every failing function is seen
    case trSUDDENFAIL:
        ShowConnectionVerdict("TEST FAILED");
        if (bBeep)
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

void TfrmTestRun::ShowRunPassed()
{
    // The prompt is set before DoStamp so that DoStamp copies "TEST PASSED" into Tally.Verdict
    // before the stamping text replaces it.
    iPassLock = 3;
    DisplayInstr("TEST PASSED", clLime);
    DisplayStatus("", clYellow);
    DoStamp(SIGNAL_PASS);
}

void TfrmTestRun::ShowRunAborted()
{
    iCurrStep = 1;
    iPrevStep = 0;
    LampsGray();
    if (PE2014->GetSonA12() != 0)
        ResetTester();
    DisplayInstr("TEST ABORTED", clRed);
    DisplayStatus("", clYellow);
    DoStamp(SIGNAL_FAIL);
}

void TfrmTestRun::PrepareRun()
{
    // The loop in RunFunctions increments this before its first use.
    iFuncCount = 0;
    // The start signal goes out only when stamping is on, and it does not touch Tally.Verdict.
    DoStamp(SIGNAL_START);
    PE2014->ZeroBiasAllBoards();
    PE2014->power = POWER_PREPARE;
    PE2014->SetOutputs(0, true);
    Exchange();
    // Each run begins with no pass lock.
    iPassLock = 0;
    Clock.Pause(100);
}

void TfrmTestRun::FunctionStartPulse()
{
    // The pulse power goes out with the first exchange. The zero set after the pause goes out only
    // with the second exchange, after another pause.
    PE2014->power = POWER_PULSE;
    Exchange();
    Clock.Pause(100);
    PE2014->power = 0;
    Clock.Pause(100);
    Exchange();
    Clock.Pause(300);
}

void TfrmTestRun::LampsGray()
{
    // Index 0 of ltCirs is skipped. Only lamps that are not already gray are written.
    for (size_t k = 1; k < ltCirs.size(); ++k)
        if (Screen[ltCirs[k]].Color != clGray)
            Screen[ltCirs[k]].Color = clGray;
}

void TfrmTestRun::MarkFunctionChannels()
{
    // Channel and board marks for the whole function are the union of every step's ChlInStep.
    ltBrdUsed.assign(static_cast<size_t>(iBrdNum), '0');
    ltChlinTree.assign(static_cast<size_t>(iChlNum), '0');
    const tStepList& steps = ltFuncList[static_cast<size_t>(iFuncCount)];
    for (size_t s = 1; s < steps.size(); ++s) {
        const std::string& marks = steps[s]->ChlInStep;
        // A mark string shorter than iChlNum covers only its own channels; the rest stay '0'.
        for (int32_t ch = 1; ch <= iChlNum && ch <= static_cast<int32_t>(marks.size()); ++ch) {
            if (marks[static_cast<size_t>(ch - 1)] != '1')
                continue;
            ltChlinTree[static_cast<size_t>(ch - 1)] = '1';
            // Each board holds 8 channels: channel 8 marks board index 0, and channel 9 marks
            // board index 1.
            ltBrdUsed[static_cast<size_t>((ch - 1) / 8)] = '1';
        }
    }
}

uint8_t TfrmTestRun::WalkSteps()
{
    const tStepList& steps = ltFuncList[static_cast<size_t>(iFuncCount)];
    const auto stepCount = static_cast<int32_t>(steps.size()) - 1;
    uint8_t result = trNOTCOMPLETE;
    // A start step beyond the list ends the walk at once with trNOTCOMPLETE, which RunFunctions
    // counts as a pass.
    if (iCurrStep > stepCount)
        iCurrStep = 0;
    while (iCurrStep != 0 && result == trNOTCOMPLETE) {
        tStep& step = *steps[static_cast<size_t>(iCurrStep)];
        const tStepKind* kind = FindStepKind(step.iType);
        // A step type with no known kind runs as RUN_ONLY.
        const tDriverRule rule = kind != nullptr ? kind->Driver : tDriverRule::RUN_ONLY;
        if (!step.sPrompt.empty()) {
            if (rule == tDriverRule::POWER_BEFORE_PROMPT) {
                PE2014->power = POWER_PREPARE;
                Exchange();
                Clock.Pause(10);
            }
            DisplayInstr(step.sPrompt, clYellow);
            DisplayStatus("", clLime);
        }
        // bFirst is set for each function in RunFunctions, so the marks are built when the
        // function's first step runs.
        if (bFirst) {
            MarkFunctionChannels();
            ltBiasInTree.assign(static_cast<size_t>(iChlNum), '0');
            bFirst = false;
        }
        uint16_t next = 0;
        // The diagnosis is cleared for each step, so JournalStepEnd diagnoses afresh only when the
        // step itself left none.
        Diagnoser.ClearDiagnosis();
        const double started = Clock.Now();
        result = ExecuteOnce(step, kind, next);
        JournalStepEnd(step, result, started);
        if (bInsp)
            RecordResponse();

        // These results move on rather than end the function. A next step of 0 makes iCurrStep 0,
        // which ends the walk as a pass. trRESET goes back to step 1 with no previous step.
        if (result == trNOTCOMPLETE || result == trSKIP || result == trRESET) {
            const int32_t to = result == trRESET ? 1 : next;
            // Example: with 4 steps, step 3 returning trSKIP with next 5 logs the line below and
            // fails the function.
            if (to < 0 || to > stepCount) {
                // The loader refuses such steps; a step that still names no step of its
                // function ends the function as failed instead of running off its list.
                LogLine("FUNCTION " + MyIntToStr(iFuncCount) + " STEP " + MyIntToStr(iCurrStep) + ": NEXT STEP " +
                        MyIntToStr(to) + " NAMES NO STEP OF THE FUNCTION");
                return trFAILED;
            }
            iPrevStep = result == trRESET ? 0 : iCurrStep;
            iCurrStep = to;
            result = trNOTCOMPLETE;
        }
    }
    return result;
}

uint8_t TfrmTestRun::ExecuteOnce(tStep& step, const tStepKind* kind, uint16_t& next)
{
    const tDriverRule rule = kind != nullptr ? kind->Driver : tDriverRule::RUN_ONLY;
    uint8_t result = trSoftware;
    // The step is run again for as long as it reports trSoftware.
    while (result == trSoftware) {
        // A step of this kind fails without running while stamping is on. Setting result to
        // trFAILED makes the continue end the loop.
        if (iStamp != 0 && rule == tDriverRule::REFUSED_WHEN_STAMPING) {
            iPassLock = 3;
            result = trFAILED;
            continue;
        }
        if (rule == tDriverRule::NAMES_FAIL_ON)
            sFailOnName = step.sPrompt;
        if (rule == tDriverRule::CLEARS_FAIL_ON) {
            sFailOnName.clear();
            bFailOnConditionPresent = false;
        }
        // An injected StepExecutor, when set, replaces ExecuteStep.
        result = StepExecutor ? StepExecutor(step, next, sRunResponse)
                              : ExecuteStep(StepContext(), step, next, sRunResponse);
        // The lock is taken from the step kind after each attempt, or LOCK_NONE when the type has
        // no kind.
        iPassLock = kind != nullptr ? kind->PassLock : LOCK_NONE;
    }
    return result;
}

void TfrmTestRun::RecordResponse()
{
    // A function index with no entry in ltResp records nothing.
    if (static_cast<size_t>(iFuncCount) >= ltResp.size())
        return;
    std::string& entry = ltResp[static_cast<size_t>(iFuncCount)];
    // "PASS" only fills an empty entry, so an earlier failing response in the same function stays.
    // Any other response overwrites the entry, and an empty response writes "FAIL". Example: "X"
    // then "PASS" leaves "X".
    if (sRunResponse == "PASS") {
        if (entry.empty())
            entry = "PASS";
    } else {
        entry = sRunResponse.empty() ? "FAIL" : sRunResponse;
    }
}

void TfrmTestRun::ShowExitOnFailVerdict()
{
    // The connection state is read once and passed on, so the verdict text and the status line
    // agree.
    const uint8_t conn = PE2014->GetConnLS();
    if (conn == 0) {
        // Index 0 is unused because lock 0 shows the failed step instead. A lock above 3 leaves
        // the prompt as it was.
        static const char* const LOCK_TEXT[] = {nullptr, "TEST FAILED: PASSLOCK", "TEST FAILED: ZENER DIODE",
                                                "TEST FAILED:  TIME STAMP ACTIVE"};
        if (iPassLock == 0)
            DisplayFailedFunction();
        else if (iPassLock <= 3)
            DisplayInstr(LOCK_TEXT[iPassLock], clRed);
        DisplayStatus("", clYellow);
    } else {
        ShowConnectionVerdict("TEST FAILED", conn);
    }
    if (bBeep)
        FailBeep();
    DoStamp(SIGNAL_FAIL);
}

void TfrmTestRun::ShowConnectionVerdict(const std::string& text)
{
    ShowConnectionVerdict(text, PE2014->GetConnLS());
}

void TfrmTestRun::ShowConnectionVerdict(const std::string& text, uint8_t conn)
{
    DisplayInstr(text, clRed);
    // 0 shows no status. 1 also marks the station as disconnected. Any other value shows "BOARD
    // FAILURE".
    if (conn == 0) {
        DisplayStatus("", clYellow);
    } else if (conn == 1) {
        DisplayStatus("CONNECTION LOST", clYellow);
        bConnected = false;
    } else {
        DisplayStatus("BOARD FAILURE", clYellow);
    }
}

void TfrmTestRun::ShowFunctionFailed()
{
    // A lock of 3 or more leaves both the prompt and the status line as they were, but still
    // beeps.
    if (iPassLock == 0)
        DisplayInstr("TEST FAILED:  " + ltFuncName[static_cast<size_t>(iFuncCount)], clRed);
    else if (iPassLock == 1)
        DisplayInstr("TEST FAILED: PASSLOCK", clRed);
    else if (iPassLock == 2)
        DisplayInstr("TEST FAILED: ZENER DIODE", clRed);
    if (iPassLock <= 2)
        DisplayStatus("", clYellow);
    if (bBeep)
        FailBeep();
}

void TfrmTestRun::ShowRunFailed(uint8_t lock)
{
    static const char* const RUN_FAILED_TEXT[] = {"TEST FAILED", "TEST FAILED: PASSLOCK", "TEST FAILED: ZENER DIODE"};
    // A lock above 2 leaves the prompt as it was, yet the status is cleared and DoStamp records
    // whatever the prompt shows.
    iPassLock = lock;
    if (lock <= 2)
        DisplayInstr(RUN_FAILED_TEXT[lock], clRed);
    DisplayStatus("", clYellow);
    DoStamp(SIGNAL_FAIL);
}

void TfrmTestRun::EndAfterEarlierFailure(uint8_t lock)
{
    // A failed time stamp step shows no text of its own; the run still ends on a verdict.
    GlobaltestResult = trFAILED;
    // Lock 3 is shown as lock 0, the plain "TEST FAILED".
    ShowRunFailed(lock == 3 ? 0 : lock);
}

void TfrmTestRun::DisplayFailedFunction()
{
    const tStep& step = *ltFuncList[static_cast<size_t>(iFuncCount)][static_cast<size_t>(iCurrStep)];
    // iCurrStep still indexes the failing step, because WalkSteps returns without moving on after
    // a failure.
    DisplayInstr("TEST FAILED:  " + (bFailOnConditionPresent ? sFailOnName : step.sPrompt), clRed);
}

void TfrmTestRun::FailBeep()
{
    // Three beeps, each sounding for 150, with 100 between beeps and no pause after the third.
    for (int beep = 1; beep <= 3; ++beep) {
        PE2014->power |= POWER_BEEPER;
        Exchange();
        Clock.Pause(150);
        PE2014->power &= static_cast<uint8_t>(~POWER_BEEPER);
        Exchange();
        if (beep < 3)
            Clock.Pause(100);
    }
}

void TfrmTestRun::DoStamp(uint8_t signal)
{
    // The verdict is copied even when stamping is off.
    if (signal != SIGNAL_START)
        Tally.Verdict = Screen["lblPrompt"].Caption;
    if (iStamp == 0)
        return;
    // The signal is held for iStamp and then cleared with a second exchange.
    PE2014->modbus = signal;
    Exchange();
    if (signal == SIGNAL_PASS) {
        DisplayInstr("PART PASSED -- STAMPING", clLime);
        DisplayStatus("", clYellow);
    }
    Clock.Pause(iStamp);
    PE2014->modbus = 0;
    Exchange();
}

uint8_t TfrmTestRun::HandleError(const std::string& AStr, TErrorSeverity severity)
{
    LogLine("ERROR (" + MyIntToStr(severity) + "): " + AStr);
    switch (severity) {
    // After the power is reset, a controller that still reports a connection state restarts the
    // function, and one reporting 0 aborts.
    case BOARDTROUBLE:
        PE2014->power = POWER_PREPARE;
        Exchange();
        if (PE2014->GetConnLS() != 0) {
            DisplayInstr(AStr, clRed);
            DisplayStatus("", clYellow);
            return trRESET;
        }
        return trAbort;
    case PARTFAIL: {
        // The step is diagnosed before the operator chooses, so the failure screen can show the
        // diagnosis.
        if (tStep* step = CurrentStep(); step != nullptr && IsDiagnosed(step->iType))
            Diagnoser.DiagnoseStep(*step);
        // Without bRepeatOp there is no operator choice and the step fails.
        const uint8_t choice = bRepeatOp ? FailedLoop() : trFAILED;
        CountOperatorChoice(choice);
        return choice;
    }
    case CRITICAL:
    default:
        // Only a 0 connection state or a closing pump ends the wait, and either way the run
        // aborts.
        PE2014->power = POWER_PREPARE;
        Exchange();
        // Each pass reads the controller again, so the loop ends when the part is back.
        while (PE2014->GetConnLS() != 0 && !Services.Pump.Closing()) {
            DisplayInstr(AStr, clRed);
            DisplayStatus("", clYellow);
            Exchange();
        }
        return trAbort;
    }
}

uint8_t TfrmTestRun::reset()
{
    // ResetCount is zeroed only when it passes RESETLIMIT. Otherwise the count carries on from
    // earlier calls.
    ++ResetCount;
    if (ResetCount > RESETLIMIT) {
        ResetCount = 0;
        Screen["pnlTitle"].Color = clRed;
        return HandleError("RESET LIMIT REACHED", PARTFAIL);
    }
    PE2014->power = POWER_PREPARE;
    Exchange();
    Clock.Pause(100);
    PE2014->power = 0;
    Clock.Pause(100);
    Exchange();
    Clock.Pause(100);
    // After a power cycle the step is reported failed.
    return trFAILED;
}

bool TfrmTestRun::ResetTester()
{
    Clock.Pause(40);
    ProcessMessages();
    Clock.Pause(80);
    return true;
}

uint8_t TfrmTestRun::CheckPause(uint8_t& iResult, uint8_t Anibble)
{
    // iPaused is cleared before message handling, so only a pause requested during this call
    // enters PausedLoop.
    iPaused = 0;
    ProcessMessages();
    iResult = iPaused;
    if (iPaused == 1)
        return PausedLoop(Anibble);
    return trNOTCOMPLETE;
}

void TfrmTestRun::TestPassed(uint8_t result)
{
    // This makes sure the list holds two lines: a heading (ShowString when the list was empty) and
    // a verdict line.
    if (MyStringList.empty()) {
        MyStringList.push_back(ShowString);
        MyStringList.push_back("");
    } else if (MyStringList.size() == 1) {
        MyStringList.push_back("");
    }
    // With ZEVPositive the verdict is sent instead of being written into the list.
    if (ZEVPositive) {
        if (result == trFAILED || result == trSUDDENFAIL || result == trAbort)
            SendVerdict("FAILED");
        else if (result == trPASS)
            SendVerdict("PASSED");
        ProcessMessages();
        bcontinue = false;
    } else {
        const std::string word = VerdictWord(result);
        if (!word.empty())
            MyStringList[1] = word;
    }
    WriteResultsFile();
    // The heading is copied before the clear, so the error path can rewrite the file.
    const std::string heading = MyStringList[0];
    MyStringList.clear();
    // With bRestoreSelection the selection table is neither emptied nor reloaded here.
    if (bRestoreSelection)
        return;
    try {
        Db->EmptySelectTable();
        LoadFunctions();
    } catch (const tDatabaseError& e) {
        // A locked or read-only database is the station's fault, not the part's: the run
        // ends as aborted and the results file says so.
        AbortRun(std::string("DATABASE ERROR: ") + e.what());
        // The file already written with the part's verdict is overwritten with ABORT.
        MyStringList = {heading, VerdictWord(trAbort)};
        WriteResultsFile();
        MyStringList.clear();
    }
}

void TfrmTestRun::SendVerdict(const std::string& verdict)
{
    HandOff.SendString(verdict);
}

void TfrmTestRun::WriteResultsFile()
{
    if (!HandOff.WriteResultsFile(MyStringList))
        DisplayStatus("RESULTS FILE NOT WRITTEN: " + HandOff.ResultsPath(), clRed);
}

void TfrmTestRun::DisplayLoadingTests()
{
    // The previous title text is kept before the loading text replaces it.
    sOldOrigin = sOrigin;
    sOrigin = "Loading tests.  Please wait...";
    SetTitle(sOrigin);
    ProcessMessages();
}

void TfrmTestRun::LoadTestsFailed()
{
    if (bRestoreSelection)
        Db->RestoreSelectTable();
    else
        Db->EmptySelectTable();
    LoadFunctions();
    EnableTimer(true);
}
