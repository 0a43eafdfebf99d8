// Runs of the loaded test through the real main window, against the simulator, with the
// steps' results scripted so every path of the run driver can be walked.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/StationLog.h"
#include "tests/shell/RunRig.h"

namespace {
using tSteps = std::vector<std::tuple<std::string, int, int, int>>;

/// One function F1 of the given steps.
std::function<void(TestDb&)> OneFunction(const tSteps& steps,
                                         std::initializer_list<std::pair<const char*, int>> options = {})
{
    // The steps and options are copied into the lambda, which outlives this call. The options go
    // onto HarnessBase's rows before F1 (id 10, run order 1) is added.
    return [steps, options](TestDb& db) {
        HarnessBase(db).options(options);
        AddFunction(db, 10, 1, "F1", steps);
    };
}

/// Answers by prompt; a prompt not in the map passes.
std::function<tScriptedStep(const tStep&)> ByPrompt(std::map<std::string, std::vector<uint8_t>> results)
{
    // The queues live in shared state, so every copy of the returned std::function consumes the
    // same ones. For example, {trSoftware, trSoftware, trPASS} answers Software, Software, then
    // Pass.
    auto state = std::make_shared<std::map<std::string, std::vector<uint8_t>>>(std::move(results));
    return [state](const tStep& step) -> tScriptedStep {
        auto it = state->find(step.sPrompt);
        // A prompt that is not in the map, or that has an empty list, passes.
        if (it == state->end() || it->second.empty())
            return {trPASS, "PASS"};
        const uint8_t r = it->second.front();
        // The last entry is never removed, so it answers every later call of that prompt.
        if (it->second.size() > 1)
            it->second.erase(it->second.begin());
        // The response is "PASS" only for trPASS and "FAIL" for any other code.
        return {r, r == trPASS ? "PASS" : "FAIL"};
    };
}

std::string Prompt(tRunRig& rig)
{
    // This is the verdict text as drawn on the screen model.
    return rig.Screen["lblPrompt"].Caption;
}
}  // namespace

TEST(RunWalk, StepsFollowTheirResultCodes)
{
    struct tCase {
        const char* Name;
        tSteps Steps;
        std::map<std::string, std::vector<uint8_t>> Results;
        std::vector<std::string> Expected;
        uint8_t Global;
    };
    // Steps are (prompt, type, onPass, onFail) with 1-based states, and 0 ends the function. In
    // the reset case B answers trRESET, then trPASS, so the walk is A, B, A, B. In the skip case
    // A's trSKIP goes to fail state 3, which is C.
    const tCase cases[] = {
        {"pass path", {{"A", 7, 2, 0}, {"B", 7, 0, 0}}, {}, {"A", "B"}, trPASS},
        {"first step ends the function", {{"A", 7, 0, 0}, {"B", 7, 0, 0}}, {}, {"A"}, trPASS},
        {"reset restarts at step 1",
         {{"A", 7, 2, 0}, {"B", 7, 0, 0}},
         {{"B", {trRESET, trPASS}}},
         {"A", "B", "A", "B"},
         trPASS},
        {"software repeats the step",
         {{"A", 7, 0, 0}},
         {{"A", {trSoftware, trSoftware, trPASS}}},
         {"A", "A", "A"},
         trPASS},
        {"skip goes on at the fail state",
         {{"A", 7, 2, 3}, {"B", 7, 0, 0}, {"C", 7, 0, 0}},
         {{"A", {trSKIP}}},
         {"A", "C"},
         trPASS},
        {"a failure ends the function", {{"A", 7, 2, 0}, {"B", 7, 0, 0}}, {{"A", {trFAILED}}}, {"A"}, trFAILED},
        {"fail state is followed only on skip", {{"A", 7, 0, 2}, {"B", 7, 0, 0}}, {{"A", {trFAILED}}}, {"A"}, trFAILED},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh rig, so StepsRun and the database start empty.
        tRunRig rig(OneFunction(c.Steps));
        rig.Start();
        // Script must come after Start because it writes the form's StepExecutor.
        rig.Script(ByPrompt(c.Results));
        rig.Form->RunTest();
        EXPECT_EQ(rig.StepsRun, c.Expected) << c.Name;
        EXPECT_EQ(rig.Form->GlobaltestResult, c.Global) << c.Name;
        // The drawn verdict follows the global result: "TEST PASSED" only for trPASS.
        EXPECT_EQ(Prompt(rig), c.Global == trPASS ? "TEST PASSED" : "TEST FAILED") << c.Name;
    }
}

TEST(RunWalk, EmptyTestGivesNoVerdictAndNoSignal)
{
    tRunRig rig([](TestDb& db) {
        HarnessBase(db).options({{"I_TestOptions_U_Stamp", 200}});
        // F1 is selected but has no steps.
        AddFunction(db, 10, 1, "F1", {});
    });
    rig.Start();
    rig.Form->RunTest();
    EXPECT_EQ(Prompt(rig), "EMPTY TEST");
    // With no step run, the global result stays trNOTCOMPLETE.
    EXPECT_EQ(rig.Form->GlobaltestResult, trNOTCOMPLETE);
    rig.Form->TestPassed(rig.Form->GlobaltestResult);
    // With no verdict, the results file's second line is empty. Even with a stamp time of 200,
    // nothing is stamped.
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\n\r\n");
    EXPECT_FALSE(StationLog().Contains("STAMPING"));
}

TEST(RunVerdict, FailedFunctionLetsTheRunGoOnAndTheRunFails)
{
    tRunRig rig([](TestDb& db) {
        HarnessBase(db);
        AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}});
        AddFunction(db, 11, 2, "F2", {{"B", 7, 0, 0}});
        AddFunction(db, 12, 3, "F3", {{"C", 7, 0, 0}});
    });
    rig.Start();
    rig.Script(ByPrompt({{"A", {trFAILED}}}));
    rig.Form->RunTest();
    // Exit-on-fail is off, so F1's failure does not stop F2 and F3.
    EXPECT_EQ(rig.StepsRun, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(StationLog().Contains("PROMPT: TEST FAILED:  F1"));
    EXPECT_EQ(Prompt(rig), "TEST FAILED");
    EXPECT_EQ(rig.Form->GlobaltestResult, trFAILED);
    EXPECT_FALSE(StationLog().Contains("TEST PASSED"));
    rig.Form->TestPassed(rig.Form->GlobaltestResult);
    // The results file's second line carries the failed verdict.
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\nFAIL\r\n");
}

TEST(RunVerdict, ExitOnFailTextsByKindOfFailure)
{
    struct tCase {
        int Type;
        std::vector<std::pair<const char*, int>> ExtraOptions;
        const char* Expected;
        bool Executed;
    };
    const tCase cases[] = {
        {7, {}, "TEST FAILED:  CHECK IT", true},
        {13, {}, "TEST FAILED: PASSLOCK", true},
        {14, {}, "TEST FAILED: PASSLOCK", true},
        {29, {}, "TEST FAILED: ZENER DIODE", true},
        {32, {{"I_TestOptions_U_Stamp", 100}}, "TEST FAILED:  TIME STAMP ACTIVE", false},
    };
    // Exit-on-fail is set for every case. Type 32 with a stamp time expects its step never to be
    // executed.
    for (const auto& c : cases) {
        tRunRig rig([&](TestDb& db) {
            HarnessBase(db).options({{"F_TestOptions_U_OnFail", 1}});
            for (const auto& [col, v] : c.ExtraOptions)
                db.sql(std::string("UPDATE tOptions SET ") + col + "=" + std::to_string(v) + ";");
            const std::string cmd = c.Type == 14 ? "" : "";
            AddFunction(db, 10, 1, "F1", {{"CHECK IT", c.Type, 0, 0}});
            AddFunction(db, 11, 2, "F2", {{"NEVER", 7, 0, 0}});
        });
        rig.Start();
        // Only type 14 may be refused at load. Its case then stops here without a run.
        if (!rig.Form->LoadErrors.empty()) {
            // Type 14 needs its "&" part in the condition; the loader refuses it bare.
            EXPECT_EQ(c.Type, 14);
            continue;
        }
        rig.Script(ByPrompt({{"CHECK IT", {trFAILED}}}));
        rig.Form->RunTest();
        EXPECT_EQ(Prompt(rig), c.Expected) << c.Type;
        // Exit-on-fail stops the run before F2's "NEVER" step, so at most one step is run.
        EXPECT_EQ(rig.StepsRun.size(), c.Executed ? 1u : 0u) << c.Type;
        EXPECT_EQ(rig.Form->GlobaltestResult, trFAILED);
    }
}

TEST(RunVerdict, ConnectionLostAtTheVerdict)
{
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"F_TestOptions_U_OnFail", 1}}));
    rig.Start();
    // Marks the part as connected, so the verdict checks the connection again.
    rig.Form->bConnected = true;
    rig.Script([&](const tStep&) -> tScriptedStep {
        // The part leaves the fixture during the step, so the verdict finds the connection gone.
        rig.Control("part remove");
        return {trFAILED, ""};
    });
    rig.Form->RunTest();
    EXPECT_EQ(Prompt(rig), "TEST FAILED");
    EXPECT_EQ(rig.Screen["lblStatus"].Caption, "CONNECTION LOST");
    EXPECT_FALSE(rig.Form->bConnected);
}

TEST(RunVerdict, AbortedRun)
{
    tRunRig rig(OneFunction({{"A", 7, 2, 0}, {"B", 7, 0, 0}}));
    rig.Start();
    // A aborts, so B is never reached.
    rig.Script(ByPrompt({{"A", {trAbort}}}));
    rig.Form->RunTest();
    EXPECT_EQ(Prompt(rig), "TEST ABORTED");
    EXPECT_EQ(rig.Form->GlobaltestResult, trAbort);
    rig.Form->TestPassed(rig.Form->GlobaltestResult);
    // An aborted run writes ABORT on the second line.
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\nABORT\r\n");
}

TEST(RunVerdict, StampingOnlyWithAStampTime)
{
    // A stamp time of 0 must not stamp; 250 must.
    for (int stamp : {0, 250}) {
        tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"I_TestOptions_U_Stamp", stamp}}));
        rig.Start();
        rig.Script(ByPrompt({}));
        // The virtual clock's elapsed time is taken before the run, so only the run's waiting is
        // measured.
        const double before = rig.Clock.ElapsedMs();
        rig.Form->RunTest();
        EXPECT_EQ(StationLog().Contains("PART PASSED -- STAMPING"), stamp != 0);
        // The pass verdict comes first; the stamp signal then tells the operator it stamps.
        EXPECT_TRUE(StationLog().Contains("PROMPT: TEST PASSED"));
        EXPECT_EQ(Prompt(rig), stamp ? "PART PASSED -- STAMPING" : "TEST PASSED");
        // Preparation 100 ms and one start pulse 500 ms, plus the start and pass signals.
        EXPECT_GE(rig.Clock.ElapsedMs() - before, 600 + 2 * stamp);
    }
}

TEST(RunResults, CollectorModeSendsTheVerdictAndLeavesLineTwoEmpty)
{
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}));
    // These start arguments put the station in collector mode. The verdict goes to the collector
    // rather than into the results file, and bcontinue ends up false.
    rig.Start({"ZEV", "5", "24"});
    rig.Script(ByPrompt({}));
    rig.Form->RunTest();
    rig.Form->TestPassed(rig.Form->GlobaltestResult);
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\n\r\n");
    EXPECT_TRUE(StationLog().Contains("VERDICT TO COLLECTOR: PASSED"));
    EXPECT_FALSE(rig.Form->bcontinue);
}

TEST(RunResults, SelectionEmptiedAfterARunUnlessRestored)
{
    for (int restore : {0, 1}) {
        tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"RestoreSelection", restore}}));
        rig.Start();
        rig.Script(ByPrompt({}));
        rig.Form->RunTest();
        rig.Form->TestPassed(rig.Form->GlobaltestResult);
        // AddFunction puts one row in tSelect. That row is still there only when RestoreSelection
        // is 1.
        EXPECT_EQ(rig.Db.query("SELECT COUNT(*) FROM tSelect")[0][0], restore ? "1" : "0");
        // The form's function list holds one more entry when the selection is restored.
        EXPECT_EQ(rig.Form->ltFuncList.size(), restore ? 2u : 1u);
    }
}

TEST(RunResults, UnwritableResultsFileIsReportedAndTheStationGoesOn)
{
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}));
    rig.Start();
    // The path is set after Start, so the run writes into a folder that does not exist.
    rig.Form->Settings.ResultsFile = "no-such-folder/results.txt";
    rig.Script(ByPrompt({}));
    rig.Form->RunTest();
    rig.Form->TestPassed(rig.Form->GlobaltestResult);
    EXPECT_TRUE(StationLog().Contains("RESULTS FILE NOT WRITTEN"));
    EXPECT_NE(rig.Screen["lblStatus"].Caption.find("RESULTS FILE NOT WRITTEN"), std::string::npos);
}

TEST(RunResults, AKillMidWriteLeavesAWholeResultsFile)
{
    // A station killed at any moment while it writes the results leaves either the previous
    // file or the new one, each whole, never a part of either.
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"RestoreSelection", 1}}));
    rig.Start();
    rig.Script(ByPrompt({}));
    const std::string previous = "COLUMN T0\r\nFAIL\r\n";
    // Each attempt rewrites the previous file whole, then kills a writer after attempt × 400 µs (0
    // to 7.6 ms). The kills land at different points of the write.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::ofstream(rig.Form->HandOff.ResultsPath(), std::ios::binary | std::ios::trunc) << previous;
        // The child is a copy of the whole rig. The parent and child share only the files on disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child loops runs and writes forever and ends only by SIGKILL.
        if (child == 0) {
            for (;;) {
                rig.Form->RunTest();
                rig.Form->TestPassed(rig.Form->GlobaltestResult);
            }
        }
        ::usleep(static_cast<useconds_t>(attempt * 400));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The parent reads the same path the child wrote.
        const std::string left = rig.Results();
        // Only the previous content or the new pass content is accepted, never a mix.
        EXPECT_TRUE(left == previous || left == "COLUMN T1\r\nPASS\r\n") << attempt << ": " << left;
    }
}

TEST(RunResults, ADatabaseThatCannotBeWrittenAtTheRunEndAbortsTheRun)
{
    // Another program holds the write lock when the run ends and the selection is emptied.
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"RestoreSelection", 0}}));
    rig.Start();
    rig.Script([&](const tStep&) -> tScriptedStep {
        // BEGIN IMMEDIATE takes SQLite's write lock on the test's own connection. It holds the
        // lock until the ROLLBACK after Idle returns.
        rig.Db.sql("BEGIN IMMEDIATE;");
        // The key comes 200 ms later on the virtual clock. Idle only returns because of it.
        rig.Pump.KeyDownAt(rig.In(200), '3');  // Main Menu after the run
        return {trPASS, "PASS"};
    });
    // The run is started from the idle loop, which goes on to empty the selection and meets the
    // held lock.
    rig.Idle();
    // The lock is released only after the station has closed.
    rig.Db.sql("ROLLBACK;");
    EXPECT_EQ(Prompt(rig), "TEST ABORTED");
    EXPECT_NE(rig.Screen["lblStatus"].Caption.find("DATABASE ERROR: "), std::string::npos)
        << rig.Screen["lblStatus"].Caption;
    EXPECT_TRUE(StationLog().Contains("RUN ABORTED: DATABASE ERROR: "));
    // The database failure turns the verdict into ABORT in the results file.
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\nABORT\r\n");
}

TEST(RunResults, InspectionKeepsAFailBetweenPasses)
{
    // With the inspection option, B passes but answers "FAIL".
    tRunRig rig(OneFunction({{"A", 7, 2, 0}, {"B", 7, 3, 0}, {"C", 7, 0, 0}}, {{"F_TestOptions_U_Inspect", 1}}));
    rig.Start();
    rig.Script([](const tStep& s) -> tScriptedStep { return {trPASS, s.sPrompt == "B" ? "FAIL" : "PASS"}; });
    rig.Form->RunTest();
    // The inspection record keeps B's FAIL response even though every step passed.
    ASSERT_EQ(rig.Form->ltResp.size(), 2u);
    EXPECT_EQ(rig.Form->ltResp[1], "FAIL");
}

TEST(BoardReset, ThreeHundredResetsPulseTheControllerTheNextOneIsAPartFailure)
{
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}));
    rig.Start();
    // Starts one below 300. The first reset reaches 300 and fails without turning the title red.
    // The next one returns the counter to 0, turns the title red and logs the limit.
    rig.Form->ResetCount = 299;
    EXPECT_EQ(rig.Form->reset(), trFAILED);
    EXPECT_EQ(rig.Form->ResetCount, 300);
    EXPECT_NE(rig.Screen["pnlTitle"].Color, clRed);
    EXPECT_EQ(rig.Form->reset(), trFAILED);  // a part failure without bRepeatOp
    EXPECT_EQ(rig.Form->ResetCount, 0);
    EXPECT_EQ(rig.Screen["pnlTitle"].Color, clRed);
    EXPECT_TRUE(StationLog().Contains("RESET LIMIT REACHED"));
}

TEST(BoardLink, AFailureThatPassesToTheCallerAbortsTheRunAndTheStationStaysUp)
{
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}));
    rig.Start();
    // The exception escapes the step executor into RunTest. The run must catch it, abort and keep
    // the station running.
    rig.Script([](const tStep&) -> tScriptedStep { throw EIdConnClosedGracefully(); });
    rig.Form->RunTest();
    EXPECT_EQ(Prompt(rig), "TEST ABORTED");
    EXPECT_EQ(rig.Form->GlobaltestResult, trAbort);
    EXPECT_TRUE(StationLog().Contains("BOARD LINK FAILURE"));
}

TEST(RunSignals, FailBeepsThreeTimesAndSignalsOnTheOutputs)
{
    // The beep and a stamp time of 100 are set, so a failure has both beeps and output signals to
    // record.
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"F_TestOptions_U_Beep", 1}, {"I_TestOptions_U_Stamp", 100}}));
    rig.Start();
    rig.Script(ByPrompt({{"A", {trFAILED}}}));
    rig.Form->RunTest();
    // The default rig uses the fake, so "status" answers with its JSON. Its outputHistory holds
    // [power, modbus] pairs, one per change.
    const auto status = nlohmann::json::parse(rig.Control("status"));
    int beeps = 0;
    bool beeperOn = false;
    std::vector<int> signals;
    for (const auto& change : status["outputHistory"]) {
        const int power = change[0];
        const int modbus = change[1];
        // A beep is counted on each rising edge of the 0x80 bit.
        if ((power & 0x80) && !beeperOn)
            ++beeps;
        beeperOn = (power & 0x80) != 0;
        // Repeated modbus values are collapsed, so the list keeps only changes.
        if (signals.empty() || signals.back() != modbus)
            signals.push_back(modbus);
    }
    EXPECT_EQ(beeps, 3);
    // The beeper must end switched off.
    EXPECT_FALSE(beeperOn);
    // Start signal 4, outputs byte 0 at preparation, fail signal 2, then 0 again.
    EXPECT_EQ(signals, (std::vector<int>{4, 0, 2, 0}));
}

TEST(RunVerdict, BoardFailureAtTheVerdict)
{
    // In collector mode the part-connected byte is believed as the last exchange left it:
    // a line board that refuses the connection leaves board 2101's failure byte there.
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"F_TestOptions_U_OnFail", 1}}));
    // This is collector mode, as the comment above explains.
    rig.Start({"ZEV", "0", "0"});
    rig.Script([&](const tStep&) -> tScriptedStep {
        // From now on board 2102 refuses connections. The getKey exchange then meets the refusal
        // inside the step.
        rig.Control("fault 2102 refuse");
        rig.Form->PE2014->getKey(0);
        return {trFAILED, ""};
    });
    rig.Form->RunTest();
    EXPECT_EQ(Prompt(rig), "TEST FAILED");
    EXPECT_EQ(rig.Screen["lblStatus"].Caption, "BOARD FAILURE");
    EXPECT_TRUE(StationLog().Contains("DTCPCOMM - Connection Refused"));
}

TEST(BoardLink, ARunEndedByALinkFailureLeavesNoSignalOn)
{
    // The controller goes away during the step; the pass signal's exchange then fails.
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"I_TestOptions_U_Stamp", 200}}));
    rig.Start();
    rig.Script([&](const tStep&) -> tScriptedStep {
        // Controller 2101 refuses from here on. The step still passes, but the pass signal's
        // exchange fails and ends the run aborted.
        rig.Control("fault 2101 refuse");
        return {trPASS, "PASS"};
    });
    rig.Form->RunTest();
    EXPECT_EQ(rig.Form->GlobaltestResult, trAbort);
    // No output signal is left set after the failed exchange.
    EXPECT_EQ(rig.Form->PE2014->modbus, 0);
}

TEST(RunVerdict, RunThatWentOnAfterATimeStampFailureEndsWithAVerdict)
{
    // The time stamp failure shows no text of its own; the run must still end on a verdict.
    tRunRig rig([](TestDb& db) {
        HarnessBase(db).options({{"I_TestOptions_U_Stamp", 100}});
        // With a stamp time set, this type-32 step is not executed, but the run goes on to F2.
        AddFunction(db, 10, 1, "F1", {{"STAMP IT", 32, 0, 0}});
        AddFunction(db, 11, 2, "F2", {{"B", 7, 0, 0}});
    });
    rig.Start();
    rig.Script(ByPrompt({}));
    rig.Form->RunTest();
    // Only B runs: the type-32 step is never handed to the executor.
    EXPECT_EQ(rig.StepsRun, std::vector<std::string>{"B"});
    EXPECT_EQ(Prompt(rig), "TEST FAILED");
    EXPECT_EQ(rig.Form->GlobaltestResult, trFAILED);
}

TEST(RunResults, EveryRunStartsWithAnEmptyResponse)
{
    tRunRig rig(OneFunction({{"A", 7, 0, 0}}, {{"F_TestOptions_U_Inspect", 1}, {"RestoreSelection", 1}}));
    rig.Start();
    std::vector<std::string> seen;
    // A raw executor shows resp exactly as the form hands it in. next = 0 ends the function, and
    // trNOTCOMPLETE is how a pass is reported.
    rig.Form->StepExecutor = [&](tStep&, uint16_t& next, std::string& resp) -> uint8_t {
        seen.push_back(resp);
        if (seen.size() == 1)
            resp = "PASS";  // the first run's step answers; the second one gives no response
        next = 0;
        return trNOTCOMPLETE;
    };
    rig.Form->RunTest();
    // Reloading the functions between runs starts a fresh inspection record.
    rig.Form->LoadFunctions();  // a fresh inspection record, as after a new selection
    rig.Form->RunTest();
    // Both runs started with an empty response, so the first run's "PASS" did not carry over.
    EXPECT_EQ(seen, (std::vector<std::string>{"", ""}));
    ASSERT_EQ(rig.Form->ltResp.size(), 2u);
    // The second run, which gave no response, is recorded as FAIL.
    EXPECT_EQ(rig.Form->ltResp[1], "FAIL");
}

TEST(RunVerdict, AStepSkippedInTheFailedStepLoopFailsTheRunWhateverItsKindReturns)
{
    // The step asks the failed-step loop, the operator chooses Skip, and the step gives back
    // the skip, or (as kinds whose result is always 0 do) a pass.
    struct tCase {
        uint8_t Returned;
        int ExitOnFail;
        const char* Verdict;
    };
    const tCase cases[] = {
        {trSKIP, 0, "TEST FAILED"},
        {trPASS, 0, "TEST FAILED"},
        {trPASS, 1, "TEST FAILED:  B"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Returned) + (c.ExitOnFail ? " exit on fail" : ""));
        // B's pass and fail states are both 3, so C follows B whatever B returns.
        tRunRig rig(
            OneFunction({{"A", 7, 2, 0}, {"B", 7, 3, 3}, {"C", 7, 0, 0}}, {{"F_TestOptions_U_Options", 1},
                                                                           {"F_TestOptions_U_OnFail", c.ExitOnFail},
                                                                           {"I_TestOptions_U_Stamp", 100}}));
        rig.Start();
        rig.Script([&](const tStep& step) -> tScriptedStep {
            if (step.sPrompt != "B")
                return {trPASS, "PASS"};
            // '2' is the bar's SKIP STEP key, pressed 100 ms later on the virtual clock.
            rig.Pump.KeyDownAt(rig.In(100), '2');
            // The failed-step loop gives back trSKIP for the key.
            EXPECT_EQ(rig.Form->HandleError("B FAILED", PARTFAIL), trSKIP);
            return {c.Returned, ""};
        });
        rig.Form->RunTest();
        rig.Form->TestPassed(rig.Form->GlobaltestResult);
        EXPECT_EQ(rig.StepsRun, (std::vector<std::string>{"A", "B", "C"})) << "the walk goes on";
        EXPECT_EQ(rig.Form->GlobaltestResult, trFAILED);
        EXPECT_TRUE(StationLog().Contains(std::string("PROMPT: ") + c.Verdict));
        EXPECT_FALSE(StationLog().Contains("PASSED"));
        // The status line names the skipped step.
        EXPECT_EQ(rig.Screen["lblStatus"].Caption, "STEP SKIPPED: B");
        // The skip alone makes the results file say FAIL.
        EXPECT_EQ(rig.Results(), "COLUMN T1\r\nFAIL\r\n");
    }
}
