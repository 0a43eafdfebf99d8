/*
 * Builds a simulator station for drafted-program tests: the database is seeded with the demo, the
 * test options are zeroed, the caller's writer runs on the program folder, and tSelect is refilled
 * with the functions of the named test. The part model is then loaded, the station started, and
 * every call to the step executor is wrapped so that each execution leaves a tRunStep behind. Run
 * schedules the part's removal before running the test, and FirstFailure and
 * ExpectEachFaultyPartStops inspect those records once RunTest returns.
 */
#include "tests/program/ProgramRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

std::string SimPart(const std::string& name)
{
    return std::string(SIM_PARTS_DIR) + "/" + name;
}

std::string ProgramFixture(const std::string& name)
{
    return std::string(PROGRAM_FIXTURES_DIR) + "/" + name;
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened yields an empty string, since the unopened buffer gives no
    // characters.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

tProgramRig::tProgramRig(const std::string& partFile, const std::function<void(const std::string&)>& write,
                         const std::string& test)
        : Rig(
              [&](TestDb& db) {
                  db.demo();
                  db.sql("UPDATE tOptions SET F_TestOptions_U_Options=0;");
                  write(db.programFolder());
                  // Replaces the whole selection with one row per function of the named test,
                  // joined through tXTstFnc and carrying the function type's order; a name no test
                  // has leaves tSelect empty.
                  db.sql("DELETE FROM tSelect; INSERT INTO tSelect SELECT x.I_Function_ID, t.I_Test_ID, f.I_Part_ID, "
                         "ft.I_FunctionType_U_Order, t.I_Column_ID, 0 FROM tTest t JOIN tXTstFnc x ON x.I_Test_ID = "
                         "t.I_Test_ID JOIN tFunc f ON f.I_Function_ID = x.I_Function_ID JOIN tFncType ft ON "
                         "ft.I_FunctionType_ID = f.I_FunctionType_ID WHERE t.S_Test_U_Name = '" +
                         test + "';");
              },
              true, tRigBoards::SIMULATOR)
{
    // A refused load is reported as a non-fatal failure and construction goes on.
    EXPECT_EQ(Rig.Control("load " + partFile), "OK");
    Rig.Start();
    // Each call, including repeats of the same step, appends one record holding the fail-on state
    // the form holds right after that execution.
    Rig.Form->StepExecutor = [this](tStep& step, uint16_t& next, std::string& resp) {
        const uint8_t r = ExecuteStep(Rig.Form->StepContext(), step, next, resp);
        Steps.push_back({step.sPrompt, r, Rig.Form->bFailOnConditionPresent, Rig.Form->sFailOnFound});
        return r;
    };
}

void tProgramRig::Run(double holdMs)
{
    // The removal is scheduled holdMs from now on the pump, so a step that waits for a change
    // cannot hold RunTest forever.
    Rig.Pump.AtDo(Rig.In(holdMs), [this] { Rig.Control("part remove"); });
    Rig.Form->RunTest();
}

const tRunStep* tProgramRig::FirstFailure() const
{
    // A step counts as passed only when its result is trNOTCOMPLETE; the first record with any
    // other result is returned.
    for (const tRunStep& s : Steps)
        if (s.Result != trNOTCOMPLETE)
            return &s;
    return nullptr;
}

void ExpectEachFaultyPartStops(const std::vector<tFaultyPart>& parts,
                               const std::function<void(const std::string&)>& write, const std::string& test)
{
    for (const tFaultyPart& c : parts) {
        SCOPED_TRACE(c.Part);
        tProgramRig rig(SimPart(c.Part), write, test);
        rig.Run(20000);
        const tRunStep* failed = rig.FirstFailure();
        // ASSERT returns from this whole function, so a part whose run never fails leaves the
        // parts after it unchecked.
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->Prompt, c.Step);
        EXPECT_EQ(failed->FailOnFound, c.Found);
        // An empty Found means no fail-on circuit was present, so the present flag must be false
        // exactly then.
        EXPECT_EQ(failed->FailOnPresent, *c.Found != 0);
        EXPECT_EQ(rig.Rig.Form->GlobaltestResult, trFAILED);
    }
}
