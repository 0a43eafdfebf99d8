// The demo station copied into Paradox tables, brought across with import-paradox: the same
// rows, the same loaded test, check-test clean, and the demo test passing on the simulator's
// good part.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/StationLog.h"
#include "tests/import/ImportRig.h"
#include "tests/shell/RunRig.h"

namespace {

// The tables compared row for row after the import and copied into the run rig's database; a table
// left out of this list is neither checked nor copied.
const char* const TABLES[] = {"tOptions", "tBoard", "tConnect", "tPart",   "tCavity",
                              "tCircuit", "tColor", "tColumn",  "tTest",   "tXTstFnc",
                              "tFncType", "tFunc",  "tCompile", "tSelect", "tSelectOld"};

class ImportDemo : public ::testing::Test {
protected:
    // Before each test, this fills Original with the demo station and writes its Paradox copy, so
    // every test starts from the same Paradox folder and only has to run the import.
    ImportDemo()
    {
        Rig.Original.demo();
        Rig.WriteParadox();
    }
    tImportRig Rig;
};

TEST_F(ImportDemo, EveryTableArrivesRowForRowAndCheckTestPasses)
{
    const tToolRun run = Rig.Import();
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    // The summary line for tCompile must name the upper-case file the import read; the row count
    // after rows= is not checked here.
    EXPECT_NE(run.Output.find("table tCompile file=\"" + Rig.ParadoxFile("TCOMPILE.DB") + "\" rows="),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("checked tests=1 bad=0\n"), std::string::npos) << run.Output;
    for (const char* table : TABLES)
        EXPECT_EQ(tImportRig::Rows(Rig.Target(), table), tImportRig::Rows(Rig.Original.file(), table)) << table;
    const tToolRun check = RunStationTool({"check-test", Rig.Station.Path()});
    EXPECT_EQ(check.ExitCode, 0) << check.Output << check.Errors;
}

TEST_F(ImportDemo, TheStationLoadsTheSameSteps)
{
    ASSERT_EQ(Rig.Import().ExitCode, 0);
    const tToolRun original = RunStationTool({"dump-test", Rig.OriginalFolder.Path()});
    const tToolRun imported = RunStationTool({"dump-test", Rig.Station.Path()});
    ASSERT_EQ(original.ExitCode, 0) << original.Errors;
    const auto body = [](const std::string& dump) { return dump.substr(dump.find('\n')); };  // past "station"
    EXPECT_EQ(body(imported.Output), body(original.Output));
    EXPECT_NE(imported.Output.find("functions 6 "), std::string::npos) << imported.Output;
}

TEST_F(ImportDemo, TheImportedDemoPassesOnTheGoodPart)
{
    ASSERT_EQ(Rig.Import().ExitCode, 0);
    const std::string imported = Rig.Target();
    // The lambda fills the run rig's database by attaching the imported station.db and copying
    // each table in TABLES across, so the run uses exactly the imported rows.
    tRunRig run(
        [&](TestDb& db) {
            std::string copy = "ATTACH DATABASE '" + imported + "' AS imported;\n";
            for (const char* table : TABLES)
                copy += std::string("INSERT INTO main.") + table + " SELECT * FROM imported." + table + ";\n";
            db.sql(copy + "DETACH DATABASE imported;");
        },
        true, tRigBoards::SIMULATOR);
    ASSERT_EQ(run.Control("load " + std::string(SIM_PARTS_DIR) + "/demo-good.json"), "OK");
    run.Start();
    bool gaveUp = false;
    // This is a watchdog: if RunTest is still going at run.In(120000), the part is removed so
    // RunTest returns, and gaveUp then fails the test instead of letting it hang.
    run.Pump.AtDo(run.In(120000), [&] {
        gaveUp = true;
        run.Control("part remove");
    });
    run.Form->RunTest();
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(run.Form->GlobaltestResult, trPASS);
    // The verdict prompt is looked for among the recent station log lines that start with "PROMPT:
    // ", with that eight-character prefix cut off.
    std::vector<std::string> prompts;
    for (const std::string& line : StationLog().Recent())
        if (line.rfind("PROMPT: ", 0) == 0)
            prompts.push_back(line.substr(8));
    EXPECT_NE(std::find(prompts.begin(), prompts.end(), "TEST PASSED"), prompts.end());
}

}  // namespace
