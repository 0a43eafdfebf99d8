// Differences between netlists as a person repairing the harness reads them, and the netlist
// a program implies.
#include <gtest/gtest.h>

#include "program/NetlistDiff.h"
#include "program/ProgramDraft.h"
#include "program/WireList.h"
#include "tests/model/TestDb.h"
#include "tests/program/ProgramRig.h"

namespace {

class NetlistDiff : public ::testing::Test {
protected:
    tNetlist WireList(const std::string& text)
    {
        const tWireListRead read = ReadWireList(text, Names);
        EXPECT_TRUE(read.Problems.empty()) << read.Problems[0].Reason;
        return read.Netlist;
    }

    TempFolder Station{"netlist-diff"};
    TestDb Db{Station.Path()};
    std::map<int, tChannelName> Names = (Db.demo(), ChannelNamesOf(Station.Path(), ""));
    const std::string DemoList = ReadText(ProgramFixture("demo-wirelist.csv"));
};

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

}  // namespace

TEST_F(NetlistDiff, TheDemoTestAndItsDraftBothAgreeWithTheWireList)
{
    // The hand-written demo test: IGN fed from its second cavity, D1 in two positions, R3 by
    // explicit windows, the eyelet by a bias mark.
    const tNetlist list = WireList(DemoList);
    EXPECT_EQ(NetlistDifferences(list, NetlistOfProgram(Station.Path(), "DEMO"), Names), std::vector<std::string>{});
    WriteDraftedProgram(Station.Path(), list, {"DRAFT", "", 10, false});
    EXPECT_EQ(NetlistDifferences(list, NetlistOfProgram(Station.Path(), "DRAFT"), Names), std::vector<std::string>{});
}

TEST_F(NetlistDiff, EachChangeToTheHarnessIsNamedByItsCavities)
{
    const tNetlist program = WireList(DemoList);
    const struct {
        const char* Name;
        const char* From;
        const char* To;
        std::vector<std::string> Lines;
    } CASES[] = {
        {"one wire moved",
         "X1,A1,X1,A3,W2",
         "X1,A1,X1,A4,W2",
         {"MISSING A4 IGN1 - A2 BATT2", "EXTRA A3 BATT3 - A2 BATT2"}},
        {"a splice wire left out", "X1,A6,X1,A8,W5,,\n", "", {"EXTRA A8 SIGA3 - B1 SIGA4"}},
        {"a resistor of another value", "R1,1000", "R1,1500", {"VALUE R1 1500 ohms expected, 1000 read"}},
        {"a diode turned", "X1,B6,X1,B7,,D1", "X1,B7,X1,B6,,D1", {"REVERSED D1 B7 DIOK - B6 DIOA"}},
        {"a resistor left out", "X1,C7,X1,C8,,R3,1M\n", "", {"EXTRA R3 C7 BLEED1 - C8 BLEED2"}},
        {"a new ground", "X1,C3,GND,,W10,,\n", "X1,C3,GND,,W10,,\nX1,C5,GND,,W11,,\n", {"MISSING GROUND C5 SPARE1"}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Name);
        // The changed list is what the harness should be; the program is what it was made from.
        EXPECT_EQ(NetlistDifferences(WireList(Replaced(DemoList, c.From, c.To)), program, Names), c.Lines);
    }
}

TEST_F(NetlistDiff, AGroundThroughAResistorIsTheResistorToTheGroundedCavity)
{
    tNetlist learned = WireList(DemoList);
    learned.Components.erase(learned.Components.begin() + 2);  // R2 seen as a ground of C4
    learned.Grounds.push_back({20, 4700});
    EXPECT_EQ(NetlistDifferences(WireList(DemoList), learned, Names), std::vector<std::string>{});
    learned.Grounds.back().Ohms = 9000;
    EXPECT_EQ(NetlistDifferences(WireList(DemoList), learned, Names),
              std::vector<std::string>{"VALUE R2 4700 ohms expected, 9000 read"});
}
