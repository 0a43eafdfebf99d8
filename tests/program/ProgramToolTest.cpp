// stationtool's program commands on a demo station: import-wirelist, verify --against and
// document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/model/TestDb.h"
#include "tests/program/ProgramRig.h"

namespace {

// Merges stderr into stdout and appends "exit N", so a single string carries both the output and
// the exit status for Has to match.
std::string RunTool(const std::string& args)
{
    int code = 0;
    const std::string out = RunCommand(std::string(STATIONTOOL) + " " + args + " 2>&1", code);
    return out + "exit " + std::to_string(code);
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ProgramTool : public ::testing::Test {
protected:
    // Each test starts from the demo station in its own temporary folder; Station is declared
    // before Db, so the folder exists when the database opens in it.
    ProgramTool() { Db.demo(); }

    std::string WriteList(const std::string& name, const std::string& text)
    {
        // The name is appended directly, which relies on Station.Path() ending in a separator.
        const std::string path = Station.Path() + name;
        std::ofstream(path) << text;
        return path;
    }

    // The names of all tests joined by commas, in the order group_concat yields them.
    std::string Tests() { return Db.query("SELECT group_concat(S_Test_U_Name) FROM tTest")[0][0]; }

    TempFolder Station{"program-tool"};
    TestDb Db{Station.Path()};
    const std::string DemoList = ProgramFixture("demo-wirelist.csv");
};

}  // namespace

TEST_F(ProgramTool, ImportWritesOnceAndOnlyOverAnExistingTestWhenForced)
{
    const std::string import = "import-wirelist " + DemoList + " " + Station.Path() + " --test WIRED";
    const std::string first = RunTool(import);
    EXPECT_TRUE(Has(first, "test WIRED written for part DEMO HARNESS: functions=4 steps=12, checked: bad=0")) << first;
    EXPECT_TRUE(Has(first, "exit 0")) << first;
    // Without --force a second import of the same test must be refused and exit non-zero.
    const std::string again = RunTool(import);
    EXPECT_TRUE(Has(again, "test WIRED exists already: give --force to replace it")) << again;
    EXPECT_FALSE(Has(again, "exit 0"));
    const std::string steps = "SELECT COUNT(*) FROM tCompile";
    // The step count is taken before the forced import, so equality afterwards shows the old steps
    // were replaced rather than kept beside new ones.
    const std::string before = Db.query(steps)[0][0];
    EXPECT_TRUE(Has(RunTool(import + " --force --percent 5"), "exit 0"));
    EXPECT_EQ(Db.query(steps)[0][0], before) << "the forced import replaced the test's steps";
    // DISTINCT collapses the percents of every ",r" command in WIRED, so a single row of 5 means
    // none kept another value after --percent 5.
    EXPECT_EQ(Db.query("SELECT DISTINCT c.I_Compiled_U_Percent FROM tCompile c JOIN tXTstFnc x ON x.I_Function_ID = "
                       "c.i_Function_ID JOIN tTest t ON t.I_Test_ID = x.I_Test_ID WHERE t.S_Test_U_Name = 'WIRED' "
                       "AND c.S_Compiled_U_Command LIKE '%,r%'"),
              (std::vector<std::vector<std::string>>{{"5"}}));
    // The forced import replaced WIRED in place: there is still exactly one test beside DEMO.
    EXPECT_EQ(Tests(), "DEMO,WIRED");
}

TEST_F(ProgramTool, ImportOfAListWithBadRowsWritesNothing)
{
    const std::string list = WriteList("bad.csv", ReadText(DemoList) + "X1,A1,X1,Z9,W99,,\nX1,A1,X1,A2,W98,,\n");
    const std::string out = RunTool("import-wirelist " + list + " " + Station.Path() + " --test WIRED");
    EXPECT_TRUE(Has(out, "bad.csv:16: to cavity Z9 is not on the connector")) << out;
    EXPECT_TRUE(Has(out, "bad.csv:17: duplicate wire W98")) << out;
    // Any bad row aborts the whole import with exit 3 and adds no test.
    EXPECT_TRUE(Has(out, "nothing is written\nexit 3")) << out;
    EXPECT_EQ(Tests(), "DEMO");
}

TEST_F(ProgramTool, VerifyNamesTheOneWireMoved)
{
    ASSERT_TRUE(Has(RunTool("import-wirelist " + DemoList + " " + Station.Path() + " --test WIRED"), "exit 0"));
    const std::string agree = RunTool("verify " + Station.Path() + " --test WIRED --against " + DemoList);
    EXPECT_TRUE(Has(agree, "test WIRED agrees with the wire list: differences=0\nexit 0")) << agree;

    std::string moved = ReadText(DemoList);
    // Moves W2's far end from cavity A3 to A4; 14 is the length of the row text being replaced.
    moved.replace(moved.find("X1,A1,X1,A3,W2"), 14, "X1,A1,X1,A4,W2");
    const std::string out =
        RunTool("verify " + Station.Path() + " --test WIRED --against " + WriteList("moved.csv", moved));
    // The moved wire shows as one missing and one extra connection, both against the A2 end, so
    // differences is 2 and the exit code is 1.
    EXPECT_EQ(out, "MISSING A4 IGN1 - A2 BATT2\nEXTRA A3 BATT3 - A2 BATT2\n"
                   "test WIRED differs from the wire list: differences=2\nexit 1");

    // A list that cannot be read is no difference: exit 3, never the 1 of a program that differs.
    const std::string bad = WriteList("bad.csv", ReadText(DemoList) + "X1,A1,X1,Z9,W99,,\n");
    for (const std::string& list : {Station.Path() + "nowhere.csv", bad}) {
        const std::string unread = RunTool("verify " + Station.Path() + " --test WIRED --against " + list);
        EXPECT_TRUE(Has(unread, "exit 3")) << unread;
        EXPECT_FALSE(Has(unread, "differs")) << unread;
    }
}

TEST_F(ProgramTool, DocumentWritesTheDrawingAndAPageNamingEveryNet)
{
    const std::string out = Station.Path() + "doc";
    const std::string printed = RunTool("document " + Station.Path() + " --test DEMO --out " + out);
    EXPECT_TRUE(Has(printed, "exit 0")) << printed;
    // Only the size is checked: more than 1000 bytes stands for a drawn image rather than an empty
    // file.
    EXPECT_GT(std::filesystem::file_size(out + "/connector.png"), 1000u);
    const std::string html = ReadText(out + "/program.html");
    // Each net name must appear as a table cell of its own.
    for (const char* net : {"BATT", "IGN", "SIG-A", "SIG-B", "SENSE"})
        EXPECT_TRUE(Has(html, std::string("<td>") + net + "</td>")) << net;
    // Component lines carry the expected reading band with its tolerance, while grounded and
    // unconnected cavities get lines of their own.
    for (const char* line : {"R1 1000 ohms: B4 LAMP1 - B5 LAMP2, B5 LAMP2 reads 8.32 to 8.81 V (10 %)",
                             "D1 0.7 V drop: B6 DIOA - B7 DIOK, B7 DIOK reads 11.00 to 11.60 V (4 %)", "GROUND C3 GND1",
                             "UNCONNECTED C5 SPARE1"})
        EXPECT_TRUE(Has(html, line)) << line;
    EXPECT_TRUE(Has(html, "<img src=\"connector.png\""));
}
