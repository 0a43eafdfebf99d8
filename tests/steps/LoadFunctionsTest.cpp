/*
 * Checks how LoadFunctions turns a station database into a tLoadedTest. Each test seeds the
 * fixture's part, column, test and function rows through TestDb, adds tCompile steps and tSelect
 * rows, then loads. The result carries per-function names, ids and step lists, the origin and show
 * texts, the run flag and a list of load errors. Every list keeps an empty entry at index 0.
 * FNames (channel to display name) and FFailOn are members that the loader reads and writes
 * through pointers, so a test that loads twice sees the fail-on list left by the first load.
 */
#include <gtest/gtest.h>

#include "engine/StepKinds.h"
#include "model/StepLoader.h"
#include "model/StepTypes.h"
#include "platform/StationLog.h"
#include "tests/model/TestDb.h"

namespace {

// Function ids used both in the function rows and in step rows. FUNCTION is of type 1 (CONTINUITY)
// and SECOND_FUNCTION of type 2 (FOURWIRE).
constexpr int FUNCTION = 10;
constexpr int SECOND_FUNCTION = 20;

/// A station with one part (HARNESS, 16 channels) in test T1 of column LINE, two function
/// types (CONTINUITY runs first, FOURWIRE second), and a loader context over it.
class LoadFunctionsTest : public ::testing::Test {
protected:
    // FStation is declared before FDb, so it is built first and FDb opens a path that already
    // exists.
    LoadFunctionsTest() : FStation("loader"), FDb(FStation.Path())
    {
        // Connector 1 with 16 pins backs part 1. Test id 3 ("T1") lives in column 1, and the
        // selection rows below refer to that test id.
        FDb.connector(1, 16).part(1, 1, "HARNESS").column(1, "LINE").test(3, "T1", 1);
        FDb.functionType(1, 1, "CONTINUITY").functionType(2, 2, "FOURWIRE");
        FDb.function(FUNCTION, 1, 1).function(SECOND_FUNCTION, 2, 1);
        // Steps that name channels 3 and 5 are shown with these names, so "[3,r1000,5]" reads back
        // as "[X1,r1000,Y2]".
        FNames[3] = "X1";
        FNames[5] = "Y2";
        // Clears earlier log lines so that StationLog().Contains checks only see what this test's
        // loads wrote.
        StationLog().ClearRecent();
    }

    // Opens a fresh database object on each call and derives the board count as (channels - 1) / 8
    // + 1. For example, 16 channels gives 2 boards and 49 gives 7; 0 gives 1, because integer
    // division of -1 by 8 is 0.
    tLoadedTest Load(bool bInsp = false, int channels = 16)
    {
        tSqliteTestDatabase db(FStation.Path(), true);
        return LoadFunctions({&db, channels, (channels - 1) / 8 + 1, &FNames, bInsp, &FFailOn, FindStepLoad});
    }

    // Steps written through this helper get Percent 4. The TestDb reference comes back so calls
    // can be chained.
    TestDb& Step(int function, int state, int type, const std::string& command, int onPass = 0, int onFail = 0)
    {
        return FDb.step({.FunctionId = function,
                         .State = state,
                         .Type = type,
                         .Command = command,
                         .Percent = 4,
                         .OnPass = onPass,
                         .OnFail = onFail});
    }

    TempFolder FStation;
    TestDb FDb;
    // Holds 17 entries so that channels 1 to 16 index it directly; entry 0 is unused.
    std::vector<std::string> FNames = std::vector<std::string>(17);
    // Lives as long as the fixture, so every Load in one test shares and updates the same list.
    tBiasList FFailOn = tBiasList(FAILON_ENTRIES);
};

// Steps are inserted out of state order and the selection rows second function first. The checks
// show the loader ordering steps by state and functions by their run order, not by row order.
TEST_F(LoadFunctionsTest, TestSelectedLoadsFunctionsInRunOrder)
{
    Step(SECOND_FUNCTION, 1, STEP_FOURWIRE, "100");
    Step(FUNCTION, 2, STEP_CONDUCTIVITY, "[3,r1000,5]", 0, 0);
    Step(FUNCTION, 1, STEP_CIRCUITS, "[3,5]", 2, 0);
    FDb.select(SECOND_FUNCTION, 3, 1, 2, 1).select(FUNCTION, 3, 1, 1, 1);

    const tLoadedTest test = Load();
    EXPECT_EQ(test.sOrigin, "Column loaded: T1");
    EXPECT_EQ(test.OKtoRunTest, true);
    EXPECT_EQ(test.ShowString, "COLUMN T1");
    EXPECT_EQ(test.ltFuncName, (std::vector<std::string>{"", "CONTINUITY", "FOURWIRE"}));
    EXPECT_EQ(test.FunctionIds, (std::vector<int>{0, FUNCTION, SECOND_FUNCTION}));
    ASSERT_EQ(test.ltFuncList.size(), 3u);
    EXPECT_TRUE(test.ltFuncList[0].empty());
    const tStepList& steps = test.ltFuncList[1];
    ASSERT_EQ(steps.size(), 3u);
    // Step lists are 1-based: the step of state k sits at index k and slot 0 is null.
    EXPECT_EQ(steps[0], nullptr);
    EXPECT_EQ(steps[1]->iType, STEP_CIRCUITS);  // in the order of the state column
    EXPECT_EQ(steps[1]->iPassState, 2);
    // The step name is the show string, " : ", then the step type number (STEP_CONDUCTIVITY shows
    // as 2).
    EXPECT_EQ(steps[2]->sName, "COLUMN T1 : 2");
    EXPECT_EQ(steps[2]->sOrig, "[X1,r1000,Y2]");
    EXPECT_EQ(steps[2]->lFunc, FUNCTION);
    // The bias list is indexed by channel number, so channel 5's entry carries the bias chosen for
    // it.
    EXPECT_EQ(steps[2]->ltbiasList[5]->BiasNumber, N3);
    // The second function holds its null slot plus its single step.
    EXPECT_EQ(test.ltFuncList[2].size(), 2u);
    EXPECT_TRUE(test.ltResp.empty());
    EXPECT_TRUE(test.Errors.empty());
}

// Function 30 belongs to part 2 and its selection row comes last, so the origin names "OTHER".
// ShowStrings keeps one entry per loaded function after the empty slot.
TEST_F(LoadFunctionsTest, PartSelectedNamesThePartOfTheLastRow)
{
    FDb.part(2, 1, "OTHER").function(30, 2, 2);
    FDb.select(FUNCTION, 0, 1, 1, 0).select(30, 3, 2, 2, 1);
    const tLoadedTest test = Load();
    // The first row's column id 0 decides; the part comes from the last row.
    EXPECT_EQ(test.sOrigin, "Part loaded: OTHER");
    EXPECT_EQ(test.OKtoRunTest, true);
    EXPECT_EQ(test.ShowStrings, (std::vector<std::string>{"", "PART HARNESS", "COLUMN T1"}));
    EXPECT_EQ(test.ShowString, "COLUMN T1");
}

// Column 9 has no row, so no origin name is found. The run flag ends false, yet the step is still
// loaded and counted.
TEST_F(LoadFunctionsTest, NoNameFoundLeavesTheTestNotRunnable)
{
    FDb.test(4, "ORPHAN", 9);  // its column has no row
    FDb.function(40, 1, 1).select(40, 4, 1, 1, 9);
    Step(40, 1, STEP_READ_ONLY, "");
    const tLoadedTest test = Load();
    EXPECT_EQ(test.sOrigin, NOTHING_LOADED);
    EXPECT_EQ(test.OKtoRunTest, false);
    EXPECT_EQ(test.StepCount(), 1u);
}

// With no selection rows the optional fields stay unset, so a caller can keep what it already
// shows. With bInsp true, ltResp gets a "" for the placeholder.
TEST_F(LoadFunctionsTest, EmptySelectionLoadsNothingAndLeavesTheStateAlone)
{
    const tLoadedTest test = Load(true);
    EXPECT_EQ(test.sOrigin, "");
    EXPECT_FALSE(test.OKtoRunTest.has_value());
    EXPECT_FALSE(test.ShowString.has_value());
    EXPECT_EQ(test.ltFuncName.size(), 1u);
    EXPECT_EQ(test.ltFuncList.size(), 1u);
    EXPECT_EQ(test.ltResp, (std::vector<std::string>{""}));
}

// A selected function with no steps keeps only its null slot and still leaves the test runnable.
// With bInsp true, ltResp gains one "" per function.
TEST_F(LoadFunctionsTest, FunctionWithoutStepsHasOnlyItsEmptyEntry)
{
    FDb.select(FUNCTION, 3, 1, 1, 1);
    const tLoadedTest test = Load(true);
    ASSERT_EQ(test.ltFuncList.size(), 2u);
    EXPECT_EQ(test.ltFuncList[1].size(), 1u);
    EXPECT_EQ(test.ltResp, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(test.OKtoRunTest, true);
}

// One row per case: the stored prompt and command, then the four fields the loader is expected to
// split them into.
struct tFieldCase {
    const char* Prompt;
    const char* Command;
    const char* sPrompt;
    const char* sCnd;
    const char* sInputs;
    const char* sOutputs;
};

TEST_F(LoadFunctionsTest, PromptAndCommandAreSplitIntoTheirFields)
{
    // prompt, command -> sPrompt, sCnd, sInputs, sOutputs
    const tFieldCase cases[] = {
        {"^Insert part", "A;I12;O3", "Insert part", "A", "12", "3"},
        {"^^x", "A;O3;I12", "^x", "A", "12", "3;I12"},
        {"", "A", "", "A", "", ""},
        {"Plain", "100;I1&2;X", "Plain", "100", "1&2", ""},
    };
    // States start at 1, so case i is found at list index i + 1.
    int state = 1;
    for (const tFieldCase& c : cases)
        FDb.step({.FunctionId = FUNCTION,
                  .State = state++,
                  .Type = STEP_READ_ONLY,
                  .Prompt = c.Prompt,
                  .Command = c.Command});
    FDb.select(FUNCTION, 3, 1, 1, 1);
    const tLoadedTest test = Load();
    // The list holds the null slot plus one step per case.
    ASSERT_EQ(test.ltFuncList[1].size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const tStep& step = *test.ltFuncList[1][i + 1];
        EXPECT_EQ(step.sPrompt, cases[i].sPrompt) << cases[i].Command;
        EXPECT_EQ(step.sCnd, cases[i].sCnd) << cases[i].Command;
        EXPECT_EQ(step.sInputs, cases[i].sInputs) << cases[i].Command;
        EXPECT_EQ(step.sOutputs, cases[i].sOutputs) << cases[i].Command;
    }
}

TEST_F(LoadFunctionsTest, InputsAndOutputsKeepAtMost99Characters)
{
    const std::string long_(150, '7');
    FDb.step({.FunctionId = FUNCTION, .State = 1, .Type = STEP_INPUTS_OUTPUTS, .Command = "A;O" + long_});
    FDb.step({.FunctionId = FUNCTION, .State = 2, .Type = STEP_INPUTS_OUTPUTS, .Command = "A;I" + long_});
    FDb.select(FUNCTION, 3, 1, 1, 1);
    const tLoadedTest test = Load();
    EXPECT_EQ(test.ltFuncList[1][1]->sOutputs, std::string(99, '7'));
    EXPECT_EQ(test.ltFuncList[1][2]->sInputs, std::string(99, '7'));
}

// A Percent of -1 is replaced by 4, while 0 is kept. The other integer columns are copied into
// iRst, iTime, iRecon, iDropOut and iPassState unchanged.
TEST_F(LoadFunctionsTest, NumbersAreCopiedAndANegativePercentBecomesFour)
{
    FDb.step({.FunctionId = FUNCTION,
              .State = 1,
              .Type = STEP_FOURWIRE,
              .Command = "",
              .Resistance = 470,
              .Time = 500,
              .Recon = 30,
              .DropOut = 7,
              .Percent = -1,
              .OnPass = 2,
              .OnFail = 0});
    // This row gives only the state, the type and Percent; the second step's name shows its type
    // -3.
    FDb.step({.FunctionId = FUNCTION, .State = 2, .Type = -3, .Percent = 0});
    FDb.select(FUNCTION, 3, 1, 1, 1);
    const tLoadedTest test = Load();
    const tStep& first = *test.ltFuncList[1][1];
    EXPECT_EQ(first.iRst, 470);
    EXPECT_EQ(first.iTime, 500);
    EXPECT_EQ(first.iRecon, 30);
    EXPECT_EQ(first.iDropOut, 7);
    EXPECT_EQ(first.iPer, 4);
    EXPECT_EQ(first.iPassState, 2);
    const tStep& second = *test.ltFuncList[1][2];
    EXPECT_EQ(second.iPer, 0);
    EXPECT_EQ(second.sName, "COLUMN T1 : -3");
}

// Five steps, each with one fault except the first, whose only fault is its fail index. The load
// keeps every step but clears the run flag. Errors list the per-step build faults in step order
// first, then the next-step index checks, whose valid range is 0 to the step count (5).
TEST_F(LoadFunctionsTest, MalformedStepsAreListedAndTheTestStaysLoaded)
{
    Step(FUNCTION, 1, STEP_CONDUCTIVITY, "[3,5]", 2, 9);   // fail index names no step
    Step(FUNCTION, 2, STEP_CONDUCTIVITY, "[3,5x]", 3, 0);  // does not convert
    Step(FUNCTION, 3, STEP_CONDUCTIVITY, "[3,60]", 4, 0);  // channel outside 1 to 16
    Step(FUNCTION, 4, STEP_FOURWIRE_12V, "7", -1, 0);      // no & part; negative pass index
    Step(FUNCTION, 5, STEP_CONDUCTIVITY, "3,5", 0, 0);     // no [
    FDb.select(FUNCTION, 3, 1, 1, 1);

    const tLoadedTest test = Load();
    EXPECT_EQ(test.sOrigin, "Column loaded: T1");
    EXPECT_EQ(test.OKtoRunTest, false);
    EXPECT_EQ(test.StepCount(), 5u);
    struct tExpected {
        int Step;
        const char* Reason;
        const char* Text;
    };
    // step, reason, offending text (build errors first, then next-step indices)
    const tExpected expected[] = {
        {2, "CHANNEL DOES NOT CONVERT", "5x"},
        {3, "CHANNEL 60 OUTSIDE 1 TO 16", "[3,60]"},
        {4, "12 V STEP WITHOUT ITS & PART", "7"},
        {5, "CONDITION DOES NOT BEGIN WITH [", "3,5"},
        {1, "NEXT STEP ON FAIL NAMES NO STEP OF THE FUNCTION (0 TO 5)", "9"},
        {4, "NEXT STEP ON PASS NAMES NO STEP OF THE FUNCTION (0 TO 5)", "-1"},
    };
    ASSERT_EQ(test.Errors.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const tLoadError& error = test.Errors[i];
        EXPECT_EQ(error.FunctionIndex, 1);
        EXPECT_EQ(error.FunctionId, FUNCTION);
        EXPECT_EQ(error.FunctionName, "CONTINUITY");
        EXPECT_EQ(error.StepIndex, expected[i].Step);
        EXPECT_EQ(error.State, expected[i].Step);
        EXPECT_EQ(error.Reason, expected[i].Reason);
        EXPECT_EQ(error.Text, expected[i].Text);
    }
    // A message is "FUNCTION <index> <name> STEP <n>: <reason>: <text>". The log line below
    // carries the "BAD STEP:" prefix and the same head.
    EXPECT_EQ(test.Errors[1].Message(), "FUNCTION 1 CONTINUITY STEP 3: CHANNEL 60 OUTSIDE 1 TO 16: [3,60]");
    EXPECT_TRUE(StationLog().Contains("BAD STEP: FUNCTION 1 CONTINUITY STEP 3: CHANNEL 60 OUTSIDE 1 TO 16"));
    // The good step was built; the bad ones hold no circuits.
    EXPECT_TRUE(test.ltFuncList[1][1]->ltbiasList[3].has_value());
    EXPECT_FALSE(test.ltFuncList[1][3]->ltbiasList[3].has_value());
}

// The first load marks channels 3 and 5 in FFailOn. The steps are then replaced, and the second
// load adds channel 7 (H3) without clearing 3 and 5. ChlInStep is a 16-character string with '1'
// at the 1-based positions of channels 7 and 9.
TEST_F(LoadFunctionsTest, FailOnListKeepsOtherChannelsAcrossLoads)
{
    Step(FUNCTION, 1, STEP_FAILON_ON, "[3,5]");
    FDb.select(FUNCTION, 3, 1, 1, 1);
    Load();
    FDb.sql("DELETE FROM tCompile");
    Step(FUNCTION, 1, STEP_FAILON_ON, "[g7,9]");
    const tLoadedTest test = Load();
    EXPECT_TRUE(FFailOn[3].has_value());
    EXPECT_TRUE(FFailOn[5].has_value());
    EXPECT_EQ(FFailOn[7]->BiasNumber, H3);
    EXPECT_EQ(test.ltFuncList[1][1]->ChlInStep, "0000001010000000");
}

// Each of these counts is outside the channel tables. The load stops with one error that belongs
// to no function (FunctionIndex 0) and only the placeholder list.
TEST_F(LoadFunctionsTest, ChannelCountOutsideTheTablesLoadsNothing)
{
    Step(FUNCTION, 1, STEP_CONDUCTIVITY, "[3,5]");
    FDb.select(FUNCTION, 3, 1, 1, 1);
    for (const int channels : {0, 49, 60}) {
        const tLoadedTest test = Load(false, channels);
        EXPECT_EQ(test.OKtoRunTest, false) << channels;
        EXPECT_EQ(test.ltFuncList.size(), 1u) << channels;
        ASSERT_EQ(test.Errors.size(), 1u) << channels;
        EXPECT_EQ(test.Errors[0].FunctionIndex, 0);
    }
}

}  // namespace

// Rows written in raw SQL put text, a fraction, 2^32 and 300 into integer columns. Each is refused
// with the column name and the stored text. Steps 7 to 11 carry type numbers the loader rejects.
// Errors follow step order.
TEST_F(LoadFunctionsTest, IntegerColumnsAndStepTypesThatMeanNothingAreRefusedByName)
{
    // function, state, type, prompt, command, resistance, time, recon, dropout, percent, pass, fail
    FDb.sql("INSERT INTO tCompile VALUES (10, 1, 2, '', '[3,5]', 0, 0, 0, 0, 4, 'two', 0);"
            "INSERT INTO tCompile VALUES (10, 2, 'x', '', '[3,5]', 0, 0, 0, 0, 4, 0, 0);"
            "INSERT INTO tCompile VALUES (10, 3, 2, '', '[3,5]', 0, 0, 0, 0, 'abc', 0, 0);"
            "INSERT INTO tCompile VALUES (10, 4, 2, '', '[3,5]', 4294967296, 0, 0, 0, 4, 0, 0);"
            "INSERT INTO tCompile VALUES (10, 5, 2, '', '[3,5]', 0, 2.5, 0, 0, 4, 0, 0);"
            "INSERT INTO tCompile VALUES (10, 6, 2, '', '[3,5]', 0, 0, 0, 0, 300, 0, 0);");
    // Continues after the six rows inserted in SQL above.
    int state = 7;
    for (int type : {0, 8, 33, 99, -1})
        Step(FUNCTION, state++, type, "[3,5]");
    FDb.select(FUNCTION, 3, 1, 1, 1);

    const tLoadedTest test = Load();
    EXPECT_EQ(test.OKtoRunTest, false);
    const struct {
        int Step;
        const char* Reason;
        const char* Text;
    } EXPECTED[] = {
        {1, "COLUMN I_Compiled_U_OnPass NOT AN INTEGER IN RANGE", "two"},
        {2, "COLUMN I_Compiled_U_Type NOT AN INTEGER IN RANGE", "x"},
        {3, "COLUMN I_Compiled_U_Percent NOT AN INTEGER IN RANGE", "abc"},
        {4, "COLUMN I_Compiled_U_Resistance NOT AN INTEGER IN RANGE", "4294967296"},
        {5, "COLUMN I_Compiled_U_Time NOT AN INTEGER IN RANGE", "2.5"},
        {6, "COLUMN I_Compiled_U_Percent NOT AN INTEGER IN RANGE", "300"},
        {7, "STEP TYPE HAS NO MEANING", "0"},
        {8, "STEP TYPE HAS NO MEANING", "8"},
        {9, "STEP TYPE HAS NO MEANING", "33"},
        {10, "STEP TYPE HAS NO MEANING", "99"},
        {11, "STEP TYPE HAS NO MEANING", "-1"},
    };
    ASSERT_EQ(test.Errors.size(), std::size(EXPECTED));
    for (size_t i = 0; i < std::size(EXPECTED); ++i) {
        EXPECT_EQ(test.Errors[i].StepIndex, EXPECTED[i].Step) << i;
        EXPECT_EQ(test.Errors[i].Reason, EXPECTED[i].Reason) << i;
        EXPECT_EQ(test.Errors[i].Text, EXPECTED[i].Text) << i;
    }
    EXPECT_EQ(test.Errors[0].Message(),
              "FUNCTION 1 CONTINUITY STEP 1: COLUMN I_Compiled_U_OnPass NOT AN INTEGER IN RANGE: two");
}

// A trailing comma leaves an empty token. A second channel of four characters and a bias channel
// of 99 are refused. Steps 5 and 6 are well formed and add no error.
TEST_F(LoadFunctionsTest, TextsThatWouldBeReadAsSomethingElseAreRefused)
{
    Step(FUNCTION, 1, STEP_CONDUCTIVITY, "[5,]");
    Step(FUNCTION, 2, STEP_CONDUCTIVITY, "[1,2,3,]");
    Step(FUNCTION, 3, STEP_RESISTANCE, "1,0012");
    Step(FUNCTION, 4, STEP_BIAS_CHANNEL, "G99");
    Step(FUNCTION, 5, STEP_BIAS_CHANNEL, "G1,2H16");  // sound
    Step(FUNCTION, 6, STEP_RESISTANCE, "1,12");       // sound
    FDb.select(FUNCTION, 3, 1, 1, 1);

    const tLoadedTest test = Load();
    const struct {
        int Step;
        const char* Reason;
        const char* Text;
    } EXPECTED[] = {
        {1, "EMPTY TOKEN IN CIRCUIT", "[5,]"},
        {2, "EMPTY TOKEN IN CIRCUIT", "[1,2,3,]"},
        {3, "SECOND CHANNEL LONGER THAN 3 CHARACTERS", "1,0012"},
        {4, "CHANNEL 99 OUTSIDE 1 TO 16", "G99"},
    };
    ASSERT_EQ(test.Errors.size(), std::size(EXPECTED));
    for (size_t i = 0; i < std::size(EXPECTED); ++i) {
        EXPECT_EQ(test.Errors[i].StepIndex, EXPECTED[i].Step) << i;
        EXPECT_EQ(test.Errors[i].Reason, EXPECTED[i].Reason) << i;
        EXPECT_EQ(test.Errors[i].Text, EXPECTED[i].Text) << i;
    }
}

namespace {
/// Appends `count` read-only steps (states 1 to count) to a function in one statement.
void ManySteps(TestDb& db, int function, int count)
{
    // A recursive common table expression yields 1 to count. A single INSERT ... SELECT then
    // writes every state with a "WAIT" prompt and Percent 4.
    db.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
           ")\nINSERT INTO tCompile (i_Function_ID, i_Compiled_U_State, I_Compiled_U_Type, S_Compiled_U_Prompt, "
           "I_Compiled_U_Percent) SELECT " +
           std::to_string(function) + ", i, " + std::to_string(STEP_READ_ONLY) + ", 'WAIT', 4 FROM n");
}
}  // namespace

// A condition of exactly MAX_CONDITION_TEXT bytes is kept, and one byte more is refused. The
// message reports both the limit and the actual size.
TEST_F(LoadFunctionsTest, ConditionTextBeyondTheLimitRefusesItsStepByName)
{
    Step(FUNCTION, 1, STEP_READ_ONLY, std::string(MAX_CONDITION_TEXT, 'x'));
    Step(FUNCTION, 2, STEP_READ_ONLY, std::string(MAX_CONDITION_TEXT + 1, 'x'));
    FDb.select(FUNCTION, 3, 1, 1, 1);

    const tLoadedTest test = Load();
    EXPECT_EQ(test.OKtoRunTest, false);
    ASSERT_EQ(test.Errors.size(), 1u);
    EXPECT_EQ(test.Errors[0].Message(),
              "FUNCTION 1 CONTINUITY STEP 2: CONDITION TEXT LONGER THAN THE LIMIT OF 65536 BYTES: 65537 BYTES");
    ASSERT_EQ(test.ltFuncList[1].size(), 3u);  // the refused step keeps its place, not its text
    EXPECT_EQ(test.ltFuncList[1][1]->sCnd.size(), MAX_CONDITION_TEXT);
    EXPECT_TRUE(test.ltFuncList[1][2]->sCnd.empty());
}

// Four steps over two functions: a limit of 4 loads all of them. A limit of 3 stops on reaching
// the second function and names that function in the message.
TEST_F(LoadFunctionsTest, StepsBeyondTheLimitStopTheLoadWithAMessage)
{
    Step(FUNCTION, 1, STEP_READ_ONLY, "");
    Step(FUNCTION, 2, STEP_READ_ONLY, "");
    Step(SECOND_FUNCTION, 1, STEP_READ_ONLY, "");
    Step(SECOND_FUNCTION, 2, STEP_READ_ONLY, "");
    FDb.select(FUNCTION, 3, 1, 1, 1).select(SECOND_FUNCTION, 3, 1, 2, 1);
    tSqliteTestDatabase db(FStation.Path(), true);
    for (const size_t limit : {size_t{4}, size_t{3}}) {
        // The fields follow the order used by Load: database, channels, boards, names, bInsp,
        // fail-on list and step lookup.
        tLoadContext context{&db, 16, 2, &FNames, false, &FFailOn, FindStepLoad};
        context.MaxSteps = limit;
        const tLoadedTest test = LoadFunctions(context);
        if (limit == 4) {
            EXPECT_TRUE(test.Errors.empty());
            EXPECT_EQ(test.StepCount(), 4u);
            continue;
        }
        EXPECT_EQ(test.OKtoRunTest, false);
        ASSERT_EQ(test.Errors.size(), 1u);
        EXPECT_EQ(test.Errors[0].Message(), "TEST LONGER THAN THE LIMIT OF 3 STEPS: FUNCTION 2 FOURWIRE");
        EXPECT_EQ(test.StepCount(), 3u);  // nothing read past the limit
    }
}

// The first function has 2 × LOAD_PROGRESS_STEPS + 5 steps and the second one more. Progress
// reports only whole multiples, so two calls come back. A read-only step has an empty bias list,
// and "[3,5]" sizes its list to the highest channel plus one (6).
TEST_F(LoadFunctionsTest, ProgressIsReportedAndBiasListsEndAtTheirLastCondition)
{
    ManySteps(FDb, FUNCTION, 2 * LOAD_PROGRESS_STEPS + 5);
    Step(SECOND_FUNCTION, 1, STEP_CONDUCTIVITY, "[3,5]");
    FDb.select(FUNCTION, 3, 1, 1, 1).select(SECOND_FUNCTION, 3, 1, 2, 1);
    tSqliteTestDatabase db(FStation.Path(), true);
    tLoadContext context{&db, 16, 2, &FNames, false, &FFailOn, FindStepLoad};
    std::vector<size_t> reported;
    context.Progress = [&reported](size_t steps) { reported.push_back(steps); };

    const tLoadedTest test = LoadFunctions(context);
    EXPECT_TRUE(test.Errors.empty());
    EXPECT_EQ(reported, (std::vector<size_t>{LOAD_PROGRESS_STEPS, 2 * LOAD_PROGRESS_STEPS}));
    EXPECT_TRUE(test.ltFuncList[1][1]->ltbiasList.empty());
    const tBiasList& circuit = test.ltFuncList[2][1]->ltbiasList;
    ASSERT_EQ(circuit.size(), 6u);  // channels 3 and 5
    EXPECT_TRUE(circuit[3].has_value() && circuit[5].has_value());
}
