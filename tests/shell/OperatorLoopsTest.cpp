// The operator loops against the simulator: the idle loop's runs and presence handling, the
// pause and failed-step loops, keys, buttons and the abort timer.
#include <gtest/gtest.h>

#include <set>

#include "platform/StationLog.h"
#include "shell/Bars.h"
#include "tests/shell/RunRig.h"

namespace {
using tSteps = std::vector<std::tuple<std::string, int, int, int>>;

// Returns a database builder for the rig: the harness base with the given option values, then one
// function named F1 holding the given steps. The second member of each step tuple is the step
// type, as RunStepLoop below passes it there.
std::function<void(TestDb&)> Function(const tSteps& steps,
                                      std::initializer_list<std::pair<const char*, int>> options = {})
{
    return [steps, options](TestDb& db) {
        HarnessBase(db).options(options);
        AddFunction(db, 10, 1, "F1", steps);
    };
}

// Counts exact matches among the station log's recent lines. A prompt logged twice, for example
// when a pass is shown again on removal, counts 2.
size_t CountLog(const std::string& line)
{
    size_t n = 0;
    for (const auto& l : StationLog().Recent())
        n += l == line;
    return n;
}

// Returns the index of the first exact match among the recent log lines, or SIZE_MAX when none
// matches. Callers assert that a line was found before comparing indices, because SIZE_MAX would
// sort after every found line and hide a missing one.
size_t LogIndex(const std::string& line)
{
    const auto lines = StationLog().Recent();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return SIZE_MAX;
}

/// Shows the run bar as the idle loop does when a run starts.
void RunBarShown(tRunRig& rig)
{
    // FormKeyDown treats keys as pause keys or as commands depending on which bar is visible, as
    // the Keys test shows by swapping the panels. Tests that call the form without the idle loop
    // first show the run bar this way.
    rig.Screen["pnlIdle"].Visible = false;
    rig.Screen["pnlRun"].Visible = true;
}
}  // namespace

// The rig starts with the part present, so the idle loop starts a run with no key. Key 3, queued
// 200 ms after the step, leaves for the main menu and ends Idle. The results text is the column
// header followed by the step's PASS text.
TEST(IdleLoop, PartConnectedAtStartUpStartsARun)
{
    tRunRig rig(Function({{"A", 7, 0, 0}}));
    rig.Start();
    // Keys queued from inside the scripted step are timed from that step, not from start-up, so
    // the run has begun before they arrive.
    rig.Script([&](const tStep&) -> tScriptedStep {
        rig.Pump.KeyDownAt(rig.In(200), '3');  // Main Menu after the run
        return {trPASS, "PASS"};
    });
    rig.Idle();
    EXPECT_EQ(rig.StepsRun, std::vector<std::string>{"A"});
    EXPECT_TRUE(StationLog().Contains("STATUS: PART CONNECTED"));
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\nPASS\r\n");
    EXPECT_EQ(rig.Screen["btnMainMenu"].Color, clYellow);
}

TEST(IdleLoop, RunKeyWithoutAPartWaitsForThePart)
{
    // The false argument starts without a part. Key 1 at 100 ms asks for a run, and the part
    // arrives at 800 ms. The log must show the connect prompt before the connected status.
    tRunRig rig(Function({{"A", 7, 0, 0}}), false);
    rig.Start();
    rig.Pump.KeyDownAt(rig.In(100), '1');
    rig.Pump.AtDo(rig.In(800), [&] { rig.Control("part connect"); });
    rig.Script([&](const tStep&) -> tScriptedStep {
        rig.Pump.KeyDownAt(rig.In(200), '3');
        return {trPASS, "PASS"};
    });
    rig.Idle();
    EXPECT_EQ(rig.StepsRun, std::vector<std::string>{"A"});
    const size_t waiting = LogIndex("STATUS: PLEASE CONNECT PRODUCT REV120909");
    const size_t connected = LogIndex("STATUS: PART CONNECTED");
    // Both indices are checked first, so that a missing line fails here instead of passing the
    // ordering check by accident.
    ASSERT_NE(waiting, SIZE_MAX);
    ASSERT_NE(connected, SIZE_MAX);
    EXPECT_LT(waiting, connected);
}

TEST(IdleLoop, RemovingThePartSoonAfterAPassShowsThePassAgain)
{
    // With stamping the prompt moves on to "PART PASSED -- STAMPING" after the verdict, so
    // the pass shown again on removal is seen on the screen and in the log.
    for (double removeAfterMs : {500.0, 4000.0}) {
        // With the stamping option the prompt moves on after the verdict. Removal at 500 ms shows
        // and logs TEST PASSED again, so it is logged twice. Removal at 4000 ms leaves the
        // stamping prompt, so it is logged once. Either way the status returns to the connect
        // prompt.
        tRunRig rig(Function({{"A", 7, 0, 0}}, {{"I_TestOptions_U_Stamp", 100}}));
        rig.Start();
        rig.Script([&](const tStep&) -> tScriptedStep {
            rig.Pump.AtDo(rig.In(removeAfterMs), [&] { rig.Control("part remove"); });
            // Key 3 half a second after the removal ends the idle loop, so each pass of the loop
            // stops on its own.
            rig.Pump.KeyDownAt(rig.In(removeAfterMs + 500), '3');
            return {trPASS, "PASS"};
        });
        rig.Idle();
        EXPECT_EQ(CountLog("PROMPT: TEST PASSED"), removeAfterMs < 2000 ? 2u : 1u) << removeAfterMs;
        EXPECT_EQ(rig.Screen["lblPrompt"].Caption, removeAfterMs < 2000 ? "TEST PASSED" : "PART PASSED -- STAMPING");
        EXPECT_EQ(rig.Screen["lblStatus"].Caption, "PLEASE CONNECT PRODUCT REV120909");
    }
}

TEST(IdleLoop, KeysByInspectionAndDebugOptions)
{
    // One row per case: the inspection and debug options, the key pressed, whether that key alone
    // ends the idle loop, and which button should be yellow afterwards (none means btnRun must
    // stay silver).
    struct tCase {
        int Insp, Debug;
        uint16_t Key;
        bool Ends;
        const char* Highlighted;
    };
    const tCase cases[] = {
        {0, 0, '4', false, nullptr},       // without inspection key 4 does nothing
        {1, 0, '4', true, "btnMainMenu"},  // with it, key 4 is Main Menu
        {0, 0, '5', true, "btnChangeOver"},
        {0, 1, '2', false, "btnRun"},  // debug: instruction mode highlights button 1
        {0, 0, '2', false, nullptr},
    };
    for (const auto& c : cases) {
        // No part is on the fixture, so no key can start a real run. Only the key's own effect is
        // observed.
        tRunRig rig(Function({{"A", 7, 0, 0}}, {{"F_TestOptions_U_Inspect", c.Insp},
                                                {"F_TestOptions_U_Debug", c.Debug},
                                                {"F_TestOptions_U_Change", 1}}),
                    false);
        rig.Start();
        rig.Pump.KeyDownAt(rig.In(100), c.Key);
        // A forced stop at 600 ms ends every case, including those whose key does nothing.
        rig.Pump.AtDo(rig.In(600), [&] { rig.Form->bcontinue = false; });
        rig.Idle();
        // The loop counts as ended by the key only when the clock stopped short of the 600 ms
        // stop. For example, key 4 without inspection runs until 600 ms and counts as not ended.
        const bool ended = rig.Clock.ElapsedMs() < 600;
        EXPECT_EQ(ended, c.Ends) << c.Key;
        if (c.Highlighted)
            EXPECT_EQ(rig.Screen[c.Highlighted].Color, clYellow) << c.Key;
        else
            EXPECT_EQ(rig.Screen["btnRun"].Color, clSilver) << c.Key;
    }
}

TEST(IdleLoop, EachIdleButtonNamesTheKeyThatWorksIt)
{
    // No two buttons of the bar name one key, and the key Main Menu names closes the station
    // (4 with the inspection option, where 3 opens the sheet).
    for (const int insp : {0, 1}) {
        SCOPED_TRACE(insp);
        // This is run with inspection off and on. Each visible idle button's caption must start
        // with a key that no other button uses. Main Menu's key is 3, or 4 when the inspection
        // option is set.
        tRunRig rig(Function({{"A", 7, 0, 0}}, {{"F_TestOptions_U_Inspect", insp}, {"F_TestOptions_U_Change", 1}}),
                    false);
        bool sheetShown = false;
        rig.Services.ShowSheet = [&](TfrmInspection& sheet) {
            sheetShown = true;
            sheet.Exit();
        };
        rig.Start();
        std::set<char> keys;
        for (const std::string& name : BarButtonNames("pnlIdle"))
            if (rig.Screen[name].Visible) {
                // set::insert returns false in .second for a key already taken, so a duplicate
                // fails here with the caption that repeated it.
                EXPECT_TRUE(keys.insert(rig.Screen[name].Caption.at(0)).second) << rig.Screen[name].Caption;
            }
        EXPECT_EQ(rig.Screen["btnMainMenu"].Caption.at(0), insp ? '4' : '3');
        // With inspection, the inspection button's key comes first, at 100 ms. That must open the
        // sheet without ending the loop.
        if (insp)
            rig.Pump.KeyDownAt(rig.In(100), static_cast<uint16_t>(rig.Screen["btnInspection"].Caption.at(0)));
        rig.Pump.KeyDownAt(rig.In(300), static_cast<uint16_t>(rig.Screen["btnMainMenu"].Caption.at(0)));
        // The clock is read before Idle so that only the loop's own time is measured. A difference
        // under 1500 ms means Main Menu's key closed it, not the fallback stop.
        const double start = rig.Clock.ElapsedMs();
        rig.Pump.AtDo(rig.In(1500), [&] { rig.Form->bcontinue = false; });
        rig.Idle();
        EXPECT_LT(rig.Clock.ElapsedMs() - start, 1500) << "Main Menu's key closes the station";
        EXPECT_EQ(sheetShown, insp == 1);
    }
}

TEST(Keys, PauseKeysDuringARunOtherwiseCommands)
{
    tRunRig rig(Function({{"A", 7, 0, 0}}));
    rig.Start();
    auto& f = *rig.Form;
    // With the run bar up, Esc, Backspace and the multiply key each pause a run, setting iPaused
    // to 1. Key 7 sets it to 2. A shifted 3 starts a scan and leaves it alone.
    RunBarShown(rig);
    for (uint16_t key : {VK_ESCAPE, VK_BACK, VK_MULTIPLY_CODE}) {
        // Reset before each key, so each key shows on its own that it pauses.
        f.iPaused = 0;
        f.FormKeyDown(key, {});
        EXPECT_EQ(f.iPaused, 1) << key;
    }
    // A shifted 8 leaves the pause state as it was.
    f.FormKeyDown('8', {true, false, false});
    EXPECT_EQ(f.iPaused, 1);
    f.FormKeyDown('7', {});
    EXPECT_EQ(f.iPaused, 2);
    f.iPaused = 0;
    f.FormKeyDown('3', {true, false, false});  // "#": a scan starting during the run
    EXPECT_EQ(f.iPaused, 0);

    // The panels are swapped by hand to reach the idle-bar branch. command and bRun are cleared so
    // each later assignment can be seen.
    rig.Screen["pnlRun"].Visible = false;
    rig.Screen["pnlIdle"].Visible = true;
    f.command = 0;
    f.bRun = false;
    // Shifted digits are barcode text, not commands, so command stays 0.
    f.FormKeyDown('1', {true, false, false});  // with Shift: a barcode character
    EXPECT_EQ(f.command, 0);
    f.FormKeyDown('1', {});
    EXPECT_EQ(f.command, '1');
    EXPECT_TRUE(f.bRun);
    // On the idle bar Esc sets command 'R'. Key 7 has no command there and leaves the 'R' in
    // place.
    f.FormKeyDown(VK_ESCAPE, {});
    EXPECT_EQ(f.command, 'R');
    f.FormKeyDown('7', {});
    EXPECT_EQ(f.command, 'R');
    // While a scan is being read, digit keys are not commands either.
    f.bScanning = true;
    f.FormKeyDown('2', {});
    EXPECT_EQ(f.command, 'R');
}

// ButtonClick ignores Main Menu until a test is loaded (OKtoRunTest). After that it sets command
// '3' and bRun, as key 3 does. Stop pauses, setting iPaused to 1.
TEST(Buttons, ClicksNeedALoadedTest)
{
    tRunRig rig(Function({{"A", 7, 0, 0}}));
    rig.Start();
    auto& f = *rig.Form;
    f.command = 0;
    f.OKtoRunTest = false;
    f.ButtonClick("btnMainMenu");
    EXPECT_EQ(f.command, 0);
    f.OKtoRunTest = true;
    f.ButtonClick("btnMainMenu");
    EXPECT_EQ(f.command, '3');
    EXPECT_TRUE(f.bRun);
    f.ButtonClick("btnStop");
    EXPECT_EQ(f.iPaused, 1);
}

TEST(PausedLoop, EscPausesAndResumeGoesOn)
{
    tRunRig rig(Function({{"A", 7, 0, 0}}));
    rig.Start();
    RunBarShown(rig);
    // Starts at 99 so that a step which never reached CheckPause fails the check after the run.
    uint8_t pauseResult = 99;
    rig.Script([&](const tStep&) -> tScriptedStep {
        uint8_t keyKind = 0;
        // Esc at once enters the pause, and key 1 at 300 ms resumes. CheckPause reports keyKind 1
        // and returns trNOTCOMPLETE.
        rig.Pump.KeyDownAt(rig.In(0), VK_ESCAPE);
        rig.Pump.KeyDownAt(rig.In(300), '1');
        pauseResult = rig.Form->CheckPause(keyKind, 0);
        EXPECT_EQ(keyKind, 1);
        // A resume comes back as trNOTCOMPLETE, which is mapped to a pass so that the run finishes
        // and shows TEST PASSED. Any other result is returned as it is.
        return {pauseResult == trNOTCOMPLETE ? uint8_t{trPASS} : pauseResult, ""};
    });
    rig.Form->RunTest();
    EXPECT_EQ(pauseResult, trNOTCOMPLETE);
    EXPECT_EQ(rig.StepsRun, std::vector<std::string>{"A"});
    EXPECT_TRUE(rig.Screen["pnlRun"].Visible);
    EXPECT_FALSE(rig.Screen["pnlPause"].Visible);
    EXPECT_EQ(rig.Screen["lblPrompt"].Caption, "TEST PASSED");
}

TEST(PausedLoop, EscInThePauseRestartsTheFunction)
{
    tRunRig rig(Function({{"A", 7, 0, 0}}));
    rig.Start();
    RunBarShown(rig);
    int calls = 0;
    // Only the first call pauses. Esc at 0 ms enters the pause and Esc again at 300 ms leaves it.
    // The returned result makes the runner restart the function, so A runs twice and the second
    // call passes.
    rig.Script([&](const tStep&) -> tScriptedStep {
        if (++calls > 1)
            return {trPASS, ""};
        uint8_t keyKind = 0;
        rig.Pump.KeyDownAt(rig.In(0), VK_ESCAPE);
        rig.Pump.KeyDownAt(rig.In(300), VK_ESCAPE);
        return {rig.Form->CheckPause(keyKind, 0), ""};
    });
    rig.Form->RunTest();
    EXPECT_EQ(rig.StepsRun, (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(rig.Form->GlobaltestResult, trPASS);
}

TEST(FailedLoop, EscRestartsTheFunction)
{
    // The Options option is set here and in RunStepLoop for every failed-step case. HandleError
    // with PARTFAIL enters the failed-step loop. Esc at 300 ms restarts the function, and the fail
    // panel is gone afterwards.
    tRunRig rig(Function({{"A", 7, 0, 0}}, {{"F_TestOptions_U_Options", 1}}));
    rig.Start();
    RunBarShown(rig);
    int calls = 0;
    rig.Script([&](const tStep&) -> tScriptedStep {
        if (++calls > 1)
            return {trPASS, ""};
        rig.Pump.KeyDownAt(rig.In(300), VK_ESCAPE);
        return {rig.Form->HandleError("PART FAILED", PARTFAIL), ""};
    });
    rig.Form->RunTest();
    EXPECT_EQ(rig.StepsRun, (std::vector<std::string>{"A", "A"}));
    EXPECT_FALSE(rig.Screen["pnlFail"].Visible);
}

TEST(FailedLoop, RepeatOrSkipChosenWhileThePartIsAwayHappensWhenItReturns)
{
    struct tCase {
        uint16_t Key;
        std::vector<std::string> Expected;
    };
    // Repeat hands the step back to measure again (here the scripted step then passes).
    const tCase cases[] = {{'1', {"A", "B"}}, {'2', {"A", "C"}}};
    for (const auto& c : cases) {
        // Step A's third and fourth tuple values differ from the other steps' zeros.
        tRunRig rig(Function({{"A", 7, 2, 3}, {"B", 7, 0, 0}, {"C", 7, 0, 0}}, {{"F_TestOptions_U_Options", 1}}));
        rig.Start();
        RunBarShown(rig);
        int calls = 0;
        uint8_t loopResult = 99;
        rig.Script([&](const tStep& s) -> tScriptedStep {
            // Only the first call of step A enters the failed-step loop. All other steps pass
            // straight away.
            if (s.sPrompt != "A" || ++calls > 1)
                return {trPASS, ""};
            // The part leaves at 100 ms and the choice comes at 400 ms. At 900 ms the panel must
            // still be up, showing that nothing was carried out. Only the reconnect lets the
            // chosen key take effect.
            rig.Pump.AtDo(rig.In(100), [&] { rig.Control("part remove"); });
            rig.Pump.KeyDownAt(rig.In(400), c.Key);
            rig.Pump.AtDo(rig.In(900), [&] {
                // Nothing happened while the part was away.
                EXPECT_TRUE(rig.Screen["pnlFail"].Visible);
                rig.Control("part connect");
            });
            loopResult = rig.Form->HandleError("PART FAILED", PARTFAIL);
            return {loopResult, ""};
        });
        rig.Form->RunTest();
        EXPECT_EQ(loopResult, c.Key == '1' ? trNOTCOMPLETE : trSKIP);
        EXPECT_EQ(rig.StepsRun, c.Expected) << c.Key;
        EXPECT_TRUE(StationLog().Contains("STATUS: PART DISCONNECTED"));
    }
}

namespace {
// The pause and failed-step loops are one machine with two tables; these cases run the same
// presence sequence through both and compare what each shows.
enum tStepLoopKind { PAUSE, FAIL };

/// One scripted event, in ms after the loop starts; a negative time happens before it starts.
/// Key 'A' is the loop's Abort key (4 in the pause, 5 in the failed step).
struct tLoopEvent {
    // A time below zero is applied through rig.Control at once, before the loop starts, instead of
    // being queued.
    double AtMs;
    std::string Control;
    // Zero means the event is a control line. Otherwise the key is sent, with 'A' mapped by
    // LoopKey.
    uint16_t Key = 0;
};

/// The screen at one moment while the loop runs.
struct tLoopProbe {
    std::string Prompt, Status;
    uint32_t StatusColor = 0;
    // The status label's font colour, compared against the colour constants such as clYellow,
    // clRed and clLime.
    uint32_t WaitingColor = 0;  ///< Resume or Repeat, which wait for the part
};

struct tLoopRun {
    // Starts at 99 so that an unset result shows up against every expected value.
    uint8_t Result = 99;
    std::vector<std::string> Lines;  ///< prompt and status lines logged while the loop ran
    tLoopProbe Probe;
};

/// No look at the screen while the loop runs.
constexpr double NO_PROBE = -1;

// Maps the placeholder 'A' to the loop's Abort key: 4 in the pause and 5 in the failed step,
// matching the captions checked in the bar layout test. Every other key passes through unchanged.
uint16_t LoopKey(tStepLoopKind kind, uint16_t key)
{
    return key == 'A' ? (kind == PAUSE ? '4' : '5') : key;
}

/// Runs step "A" of a one-step test into the pause (Esc) or failed-step loop and plays the events.
tLoopRun RunStepLoop(tStepLoopKind kind, const std::vector<tLoopEvent>& events, double probeMs, int stepType = 7,
                     int debug = 0, const std::function<void(tRunRig&)>& inspect = {})
{
    // One step A of the given type, with the Options option on and the debug option as given. The
    // step type and the debug option choose which debug button the bars show.
    tRunRig rig(Function({{"A", stepType, 0, 0}}, {{"F_TestOptions_U_Options", 1}, {"F_TestOptions_U_Debug", debug}}));
    rig.Start();
    RunBarShown(rig);
    tLoopRun run;
    int calls = 0;
    // On its first call the step schedules the events relative to its own start, arms the probe
    // and clears the recent log. It then enters the chosen loop. Later calls, after a restart,
    // pass.
    rig.Script([&](const tStep&) -> tScriptedStep {
        if (++calls > 1)
            return {trPASS, ""};
        for (const auto& e : events) {
            if (e.AtMs < 0)
                rig.Control(e.Control);
            else if (e.Key)
                rig.Pump.KeyDownAt(rig.In(e.AtMs), LoopKey(kind, e.Key));
            else
                rig.Pump.AtDo(rig.In(e.AtMs), [&rig, line = e.Control] { rig.Control(line); });
        }
        if (probeMs != NO_PROBE)
            rig.Pump.AtDo(rig.In(probeMs), [&] {
                const auto& s = rig.Screen;
                run.Probe = {s["lblPrompt"].Caption, s["lblStatus"].Caption, s["lblStatus"].FontColor,
                             s[kind == PAUSE ? "btnResume" : "btnRepeat"].FontColor};
            });
        // The log is cleared after any negative-time control has already run. For example, a part
        // removed beforehand leaves none of its own lines in Lines, and only what the loop itself
        // logs remains.
        StationLog().ClearRecent();
        uint8_t keyKind = 0;
        if (kind == PAUSE) {
            // The pause is entered through Esc at 0 ms and CheckPause. The failed step is entered
            // directly through HandleError.
            rig.Pump.KeyDownAt(rig.In(0), VK_ESCAPE);
            run.Result = rig.Form->CheckPause(keyKind, 0);
        } else {
            run.Result = rig.Form->HandleError("PART FAILED", PARTFAIL);
        }
        for (const auto& l : StationLog().Recent())
            if (l.rfind("PROMPT: ", 0) == 0 || l.rfind("STATUS: ", 0) == 0)
                run.Lines.push_back(l);
        // As in the pause tests, trNOTCOMPLETE becomes a pass. trAbort and trRESET are returned as
        // they are, so a reset reruns A, which then passes.
        return {run.Result == trNOTCOMPLETE ? uint8_t{trPASS} : run.Result, ""};
    });
    rig.Form->RunTest();
    // The inspect callback runs after RunTest has returned, so it sees the screen as the loop left
    // it.
    if (inspect)
        inspect(rig);
    return run;
}

struct tLoopExpect {
    uint8_t Result;
    std::vector<std::string> Lines;
    tLoopProbe Probe;
};
}  // namespace

TEST(StepLoops, PresenceSequencesInThePauseAndTheFailedStep)
{
    struct tCase {
        const char* Name;
        std::vector<tLoopEvent> Events;
        double ProbeMs;
        tLoopExpect Pause, Fail;
    };
    // This is the prompt both loops log when the simulated controller refuses its exchanges.
    const std::string CANNOT_READ = "PROMPT: ERROR: CANNOT READ PE2014 BOARD";
    // Each case lists its events, the probe time, and the expected result, logged lines and probe
    // for the pause and the failed step. They differ only in the third case, where the order of
    // the status clear and the prompt restore is swapped, and in the fourth, where the disconnect
    // wording differs.
    const tCase cases[] = {
        {"a choice made while the part is away is carried out when it is back",
         {{100, "part remove"}, {400, "", '1'}, {900, "part connect"}},
         700,
         {trNOTCOMPLETE,
          {"STATUS: PART DISCONNECTED", "STATUS: PUT THE PART BACK TO GO ON", "STATUS: "},
          {"A", "PUT THE PART BACK TO GO ON", clYellow, clRed}},
         {trNOTCOMPLETE,
          {"STATUS: PART DISCONNECTED", "STATUS: PUT THE PART BACK TO GO ON", "STATUS: "},
          {"A", "PUT THE PART BACK TO GO ON", clYellow, clRed}}},
        {"the part back without a choice shows the step again",
         {{100, "part remove"}, {500, "part connect"}, {900, "", 'A'}},
         700,
         {trAbort, {"STATUS: PART DISCONNECTED", "STATUS: "}, {"A", "", clYellow, clBlack}},
         {trAbort, {"STATUS: PART DISCONNECTED", "STATUS: "}, {"A", "", clYellow, clBlack}}},
        {"an unreadable board: its error stays until Abort; only the pause clears the status line",
         {{100, "fault 2101 refuse"}, {1500, "", 'A'}},
         NO_PROBE,
         {trAbort, {CANNOT_READ, "STATUS: ", "PROMPT: A"}, {}},
         {trAbort, {CANNOT_READ, "PROMPT: A", "STATUS: "}, {}}},
        {"the part already away: the pause finds it gone, the failed step says so at once",
         {{-1, "part remove"}, {500, "part connect"}, {900, "", 'A'}},
         300,
         {trAbort, {"STATUS: PART DISCONNECTED", "STATUS: "}, {"A", "PART DISCONNECTED", clRed, clRed}},
         {trAbort, {"STATUS: PART WAS DISCONNECTED", "STATUS: "}, {"A", "PART WAS DISCONNECTED", clRed, clRed}}},
        {"Esc leaves for a restart of the function",
         {{300, "", VK_ESCAPE}},
         100,
         {trRESET, {"STATUS: "}, {"A", "", clLime, clBlack}},
         {trRESET, {"STATUS: "}, {"A", "", clLime, clBlack}}},
    };
    for (const auto& c : cases) {
        for (const tStepLoopKind kind : {PAUSE, FAIL}) {
            const tLoopExpect& want = kind == PAUSE ? c.Pause : c.Fail;
            // Each case runs twice, once per loop, from a fresh rig, so the two results cannot
            // affect each other.
            const tLoopRun run = RunStepLoop(kind, c.Events, c.ProbeMs);
            const std::string where = std::string(kind == PAUSE ? "pause: " : "failed step: ") + c.Name;
            EXPECT_EQ(run.Result, want.Result) << where;
            EXPECT_EQ(run.Lines, want.Lines) << where;
            // With no probe, run.Probe keeps its defaults, so only the result and the lines are
            // compared.
            if (c.ProbeMs == NO_PROBE)
                continue;
            EXPECT_EQ(run.Probe.Prompt, want.Probe.Prompt) << where;
            EXPECT_EQ(run.Probe.Status, want.Probe.Status) << where;
            EXPECT_EQ(run.Probe.StatusColor, want.Probe.StatusColor) << where;
            EXPECT_EQ(run.Probe.WaitingColor, want.Probe.WaitingColor) << where;
        }
    }
}

TEST(StepLoops, BarsShowTheirDebugButtonForDiagnosticStepsAndLayOutTheVisibleButtons)
{
    // The pause bar spreads its visible buttons with equal gaps; the fail bar centres them at
    // fifths, or sixths with its Debug button.
    struct tCase {
        tStepLoopKind Kind;
        int StepType, Debug;
        std::vector<std::string> Visible;
    };
    const tCase cases[] = {
        {PAUSE, 7, 1, {"btnResume", "btnInstr", "btnAbort"}},
        {PAUSE, 2, 0, {"btnResume", "btnInstr", "btnAbort"}},
        {PAUSE, 2, 1, {"btnResume", "btndebug", "btnInstr", "btnAbort"}},
        {FAIL, 7, 1, {"btnRepeat", "btnSkip", "btnInstruction2", "btnAbort2"}},
        {FAIL, 1, 1, {"btnRepeat", "btnSkip", "btnDebug2", "btnInstruction2", "btnAbort2"}},
    };
    for (const auto& c : cases) {
        // Each case presses Abort at 100 ms to end the loop, then checks the bar's buttons.
        RunStepLoop(c.Kind, {{100, "", 'A'}}, 50, c.StepType, c.Debug, [&](tRunRig& rig) {
            const auto& s = rig.Screen;
            const std::string debug = c.Kind == PAUSE ? "btndebug" : "btnDebug2";
            // The debug button is visible exactly when the case lists four pause buttons or five
            // fail buttons. For example, the pause shows it only for step type 2 with debug on,
            // and the fail bar shows it for type 1 with debug on but not for type 7.
            EXPECT_EQ(s[debug].Visible, c.Visible.size() == (c.Kind == PAUSE ? 4u : 5u)) << c.StepType;
            const int n = static_cast<int>(c.Visible.size());
            // Every visible button is assumed to share the first one's width.
            const int w = s[c.Visible[0]].Width;
            const int gap = (s.ScreenWidth - n * w) / (n + 1);
            for (int k = 0; k < n; ++k) {
                // For example, with a screen width of 1000 and buttons 100 wide: three pause
                // buttons get a gap of 175 and lefts of 175, 450 and 725. Four fail buttons sit at
                // 1000·k/5 − 50, giving 150, 350, 550 and 750.
                const int want = c.Kind == PAUSE ? gap + k * (w + gap) : s.ScreenWidth * (k + 1) / (n + 1) - w / 2;
                EXPECT_EQ(s[c.Visible[static_cast<size_t>(k)]].Left, want) << c.Visible[static_cast<size_t>(k)];
            }
            if (c.Kind == PAUSE) {
                EXPECT_EQ(s["btnInstr"].Caption, "3) Instruction");
                EXPECT_EQ(s["btnAbort"].Caption, "4) Abort");
            } else {
                EXPECT_EQ(s["btnInstruction2"].Caption, "4) Instruction");
                EXPECT_EQ(s["btnAbort2"].Caption, "5) Abort");
            }
        });
    }
}

TEST(AbortInputs, LowestEnabledBitDecides)
{
    tRunRig rig(Function({{"A", 7, 0, 0}}), false);
    rig.Start();
    auto& f = *rig.Form;
    // TTL bit flags 1 and 8 are enabled, with TTL abort on. Each tick of Timer1Timer checks the
    // status byte and clears bcontinue to abort.
    f.TTLBitFlag[8] = true;
    f.TTLBitFlag[1] = true;
    f.TTLAbortFlag = true;
    struct tCase {
        uint8_t Status;
        bool Abort;
    };
    // 0x7E and 0x7F differ only in bit 0, and only 0x7E aborts, so with these flags the lowest
    // enabled bit alone decides. 0xFF does not abort.
    for (const tCase c : {tCase{0x7E, true}, tCase{0x7F, false}, tCase{0xFF, false}}) {
        f.TTLStatus = c.Status;
        f.bcontinue = true;
        f.Timer1Timer();
        EXPECT_EQ(!f.bcontinue, c.Abort) << int(c.Status);
        // The tick sets CheckPIPandRESET whether or not it aborts. The abort timer test relies on
        // this.
        EXPECT_TRUE(f.CheckPIPandRESET);
    }
    // The same check runs on the 24 V inputs with TTL abort off. Flag 3 with a status of 0x04
    // aborts and shows the 24 V status caption.
    f.V24BitFlag[3] = true;
    f.V24AbortFlag = true;
    f.TTLAbortFlag = false;
    f.V24Status = 0x04;
    f.bcontinue = true;
    f.Timer1Timer();
    EXPECT_FALSE(f.bcontinue);
    EXPECT_EQ(rig.Screen["lblStatus"].Caption, "24V ABORT CONDITION FOUND");
}

TEST(AbortTimer, KeepsTickingWhileTheBoardCannotBeRead)
{
    // The controller refuses every exchange, so the idle loop stays in its board-unreadable
    // state and turns the timer on at every pass; the timer must still tick there.
    tRunRig rig(Function({{"A", 7, 0, 0}}), false);
    // The fault is set before Start, so the board is unreadable from the first pass of the idle
    // loop.
    rig.Control("fault 2101 refuse");
    rig.Start();
    bool ticked = false;
    // CheckPIPandRESET is cleared at 5 s and read at 15 s. It is true again only if the timer
    // ticked in between. The loop is then stopped.
    rig.Pump.AtDo(rig.In(5000), [&] { rig.Form->CheckPIPandRESET = false; });
    rig.Pump.AtDo(rig.In(15000), [&] {
        ticked = rig.Form->CheckPIPandRESET;
        rig.Form->bcontinue = false;
    });
    rig.Idle();
    EXPECT_TRUE(StationLog().Contains("PROMPT: ERROR: CANNOT READ BOARDS"));
    EXPECT_TRUE(ticked);
}
