// stationtool's line commands against a real server: the line's tables made and migrated, a
// station's programs published in one transaction with a version, and what a station loads
// from the line is the program the station file held.
#include <gtest/gtest.h>

#include "line/LineCopy.h"
#include "line/LinePush.h"
#include "line/LineSchema.h"
#include "tests/line/LineServer.h"
#include "tests/model/TestDb.h"

namespace {
std::string Tool(const std::string& args, int& code)
{
    return RunCommand(std::string(STATIONTOOL) + " " + args + " 2>&1", code);
}

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}
}  // namespace

TEST(LineTool, ProgramsFromTheLineDumpAsTheStationFileDoes)
{
    const std::string url = FreshLineDatabase("tool_dump");
    TempFolder station("line-source");
    TestDb(station.Path()).demo();
    int code = 0;
    EXPECT_EQ(Tool("line init " + Quote(url), code), "line tables created (schema version 4)\n");
    EXPECT_EQ(code, 0);
    const std::string pushed = Tool("line push " + station.Path() + " " + Quote(url), code);
    EXPECT_EQ(code, 0) << pushed;
    EXPECT_NE(pushed.find("tCompile: +"), std::string::npos) << pushed;
    EXPECT_NE(pushed.find("program version 0 -> 1"), std::string::npos) << pushed;

    // The station joins the line: its first copy keeps its selection, so both list the same test.
    const tLineLoad load = LoadLinePrograms(station.Path(), url, "bench-3", 3000);
    EXPECT_FALSE(load.Offline);
    EXPECT_EQ(load.ProgramVersion, 1);
    const std::string fromFile = Tool("dump-test " + station.Path(), code);
    EXPECT_EQ(code, 0) << fromFile;
    const std::string fromLine = Tool("dump-test " + load.CopyFolder, code);
    // Everything but the first line, which names the folder.
    EXPECT_EQ(fromLine.substr(fromLine.find('\n')), fromFile.substr(fromFile.find('\n')));
    EXPECT_NE(fromFile.find("CONTINUITY"), std::string::npos) << fromFile;

    const std::string status = Tool("line status " + Quote(url), code);
    EXPECT_NE(status.find("program version 1 of "), std::string::npos) << status;
    EXPECT_NE(status.find("station name=\"bench-3\""), std::string::npos) << status;
    EXPECT_NE(status.find("program_version=1"), std::string::npos) << status;
}
