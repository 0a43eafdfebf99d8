// stationtool learn on a station folder whose station.ini points at the simulator: what it
// prints, what it writes, and a board it cannot reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/model/TestDb.h"
#include "tests/program/LearnRig.h"

namespace {

struct tToolRun {
    int Exit;
    std::string Out;
};

// Runs stationtool with stderr folded into stdout, so Out holds every message, and takes the exit
// code from RunCommand.
tToolRun Tool(const std::string& args)
{
    tToolRun run{-1, ""};
    run.Out = RunCommand(std::string(STATIONTOOL) + " " + args + " 2>&1", run.Exit);
    return run;
}

/// The demo station with station.ini pointing at link's addresses.
void DemoStation(const std::string& folder, const tBoardLink& link)
{
    TestDb db(folder);
    db.demo();
    // station.ini gets one key per board endpoint under [Boards], each holding the address the
    // rig's link uses, so the tool reaches the same simulator.
    std::ofstream ini(folder + "station.ini");
    ini << "[Boards]\n";
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        ini << info.SettingKey << "=" << link.Address(info.Id) << "\n";
}

TEST(LearnTool, PrintsTheNetlistWritesTheTestAndNeverOverwritesIt)
{
    TempFolder folder("learn-tool");
    tLearnRig rig(LoadPartModel(std::string(SIM_PARTS_DIR) + "/demo-good.json"));
    DemoStation(folder.Path(), rig.Link);
    const std::string learn = "learn " + folder.Path() + " --test LEARNED --percent 8";

    // The first learn exits 0 and prints the netlist, the ranges, the items for a person, the
    // setting count and the written notice.
    const tToolRun first = Tool(learn);
    EXPECT_EQ(first.Exit, 0) << first.Out;
    for (const char* text :
         {"NET 3: 6 A6 SIGA1, 7 A7 SIGA2, 8 A8 SIGA3, 9 B1 SIGA4", "D1 DROP 0.70 V ANODE 14 B6 DIOA CATHODE 15 B7 DIOK",
          "RANGES: ", "CHECK BY A PERSON: ", "LEARNED IN 18 BIAS SETTINGS", "test LEARNED written"})
        EXPECT_NE(first.Out.find(text), std::string::npos) << text << "\n" << first.Out;

    // A second learn onto the existing test exits 1 and writes nothing; only --force lets it
    // overwrite.
    const tToolRun again = Tool(learn);
    EXPECT_EQ(again.Exit, 1);
    EXPECT_NE(again.Out.find("NOTHING WRITTEN"), std::string::npos) << again.Out;
    EXPECT_EQ(Tool(learn + " --force").Exit, 0);
}

TEST(LearnTool, VerifyComparesTheTestWithThePartOnTheFixtureNow)
{
    TempFolder folder("learn-tool");
    tLearnRig rig(LoadPartModel(std::string(SIM_PARTS_DIR) + "/demo-good.json"));
    DemoStation(folder.Path(), rig.Link);
    ASSERT_EQ(Tool("learn " + folder.Path() + " --test LEARNED").Exit, 0);
    const std::string verify = "verify " + folder.Path() + " --test LEARNED --learn";

    const tToolRun good = Tool(verify);
    EXPECT_EQ(good.Exit, 0) << good.Out;
    EXPECT_NE(good.Out.find("THE PART AGREES WITH THE TEST"), std::string::npos) << good.Out;

    // The simulator swaps in the shorted part while it keeps running, so the same verify now sees
    // an extra connection and exits 1.
    ASSERT_EQ(rig.Control("load " + std::string(SIM_PARTS_DIR) + "/demo-short.json"), "OK");
    const tToolRun shorted = Tool(verify);
    EXPECT_EQ(shorted.Exit, 1) << shorted.Out;
    EXPECT_NE(shorted.Out.find("\nEXTRA B2 SIGB1 - A3 BATT3\nTHE PART DIFFERS FROM THE TEST\n"), std::string::npos)
        << shorted.Out;
}

TEST(LearnTool, ABoardItCannotReachStopsTheLearnWithNothingWritten)
{
    TempFolder folder("learn-tool");
    {
        // The rig is destroyed at the closing brace, so station.ini names addresses with nothing
        // listening, and the learn must stop at bias board 1 with exit 3.
        tLearnRig gone(tPartModel{});
        DemoStation(folder.Path(), gone.Link);
    }
    const tToolRun run = Tool("learn " + folder.Path() + " --test LEARNED");
    EXPECT_EQ(run.Exit, 3);
    EXPECT_NE(run.Out.find("LEARN STOPPED: BOARD FAULT: bias board 1"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("written"), std::string::npos) << run.Out;
}

TEST(LearnTool, ArgumentsThatMakeNoLearnAreAUsageError)
{
    // A missing folder, a missing test name, a missing test value, a zero percent and a
    // non-numeric channel count must each exit 2.
    for (const char* args : {"learn", "learn /tmp", "learn /tmp --test", "learn /tmp --test T --percent 0",
                             "learn /tmp --test T --channels x"})
        EXPECT_EQ(Tool(args).Exit, 2) << args;
}

}  // namespace
