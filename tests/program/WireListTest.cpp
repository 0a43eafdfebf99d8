// Reading a from/to wire list: its header and separators, component values, and the rows that
// cannot be drafted.
#include <gtest/gtest.h>

#include "program/WireList.h"

namespace {

/// A six-cavity connector, cavities A1..A3 and B1..B3.
const std::map<int, tChannelName> NAMES = {{1, {"A1", "FEED"}}, {2, {"A2", ""}}, {3, {"A3", ""}},
                                           {4, {"B1", ""}},     {5, {"B2", ""}}, {6, {"B3", ""}}};

}  // namespace

// The header names differ in case, spacing, underscores and hyphens, and the columns come in
// another order; ';' separates fields and CRLF ends lines, yet every column is still found.
TEST(WireList, HeaderNamesAndSeparatorsAreMatchedLoosely)
{
    // W1 (A1 to a2) and W2 (A2 to B1) share A2, so they merge into one net named W1 with channels
    // 1, 2 and 4 ascending. The blank line is skipped, the row without a wire id becomes component
    // r7 from B2 (5) to B3 (6) reading 4k7 as 4700, and the gnd row grounds B1 (4).
    const tWireListRead read = ReadWireList("wire id;TO;to_cavity;FROM-CAVITY;Component;VALUE\r\n"
                                            "W1;X1;a2;A1;;\r\n"
                                            "W2;X1;B1;A2;;\r\n"
                                            "\r\n"
                                            ";X1;B3;B2;r7;4k7\r\n"
                                            "W3;gnd;;B1;;\r\n",
                                            NAMES);
    ASSERT_TRUE(read.Problems.empty()) << read.Problems[0].Reason;
    ASSERT_EQ(read.Netlist.Nets.size(), 1u);
    EXPECT_EQ(read.Netlist.Nets[0].Channels, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(read.Netlist.Nets[0].Name, "W1");
    ASSERT_EQ(read.Netlist.Components.size(), 1u);
    EXPECT_EQ(read.Netlist.Components[0].From, 5);
    EXPECT_EQ(read.Netlist.Components[0].To, 6);
    EXPECT_EQ(read.Netlist.Components[0].Value, 4700);
    ASSERT_EQ(read.Netlist.Grounds.size(), 1u);
    EXPECT_EQ(read.Netlist.Grounds[0].Channel, 4);
}

TEST(WireList, ComponentValuesReadAsDesignToolsWriteThem)
{
    // Values read as plain or decimal numbers, a k/K or M multiplier placed after the number or in
    // place of its point (4k7 is 4.7 × 1000), an R suffix for plain ohms, and surrounding spaces.
    // Refused are an empty text, a bare multiplier, two points, two multipliers, an unknown letter
    // and a sign.
    const struct {
        const char* Text;
        double Value;  ///< 0: does not read
    } CASES[] = {
        {"1000", 1000}, {"4k7", 4700}, {"2.2k", 2200}, {"1M", 1e6}, {"0.7", 0.7}, {"47R", 47}, {" 10K ", 10000},
        {"", 0},        {"k", 0},      {"1.2.3", 0},   {"4k7k", 0}, {"12x", 0},   {"-5", 0},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Text);
        // The value is compared only when the read succeeds, so what it holds after a refusal is
        // not checked.
        double value = 0;
        EXPECT_EQ(ReadComponentValue(c.Text, value), c.Value != 0);
        if (c.Value != 0) {
            EXPECT_DOUBLE_EQ(value, c.Value);
        }
    }
}

TEST(WireList, EveryRowThatCannotBeDraftedIsListedWithItsLine)
{
    const std::string header = "From,From Cavity,To,To Cavity,Wire,Component,Value\n";
    // A pair with reversed ends is the same wire and is reported under the later id; cavity names
    // match regardless of case, as a1 is A1; every bad row is listed, not only the first.
    const struct {
        const char* Name;
        const char* Rows;  ///< from line 2
        std::vector<std::pair<int, std::string>> Problems;
    } CASES[] = {
        {"a cavity the connector lacks",
         "X1,A1,X1,A2,W1,,\nX1,A1,X1,C9,W2,,\n",
         {{3, "to cavity C9 is not on the connector"}}},
        {"an empty cavity", "X1,,X1,A2,W1,,\n", {{2, "from cavity is empty"}}},
        {"the same wire twice", "X1,A1,X1,A2,W1,,\nX1,A2,X1,A1,W2,,\n", {{3, "duplicate wire W2"}}},
        {"a wire id twice", "X1,A1,X1,A2,W1,,\nX1,A1,X1,A3,W1,,\n", {{3, "duplicate wire W1"}}},
        {"an unreadable value",
         "X1,A1,X1,A2,,R1,4k7k\nX1,B1,X1,B2,,R2,\n",
         {{2, "value \"4k7k\" of R1 does not read"}, {3, "value \"\" of R2 does not read"}}},
        {"a component neither R nor D", "X1,A1,X1,A2,,C1,100\n", {{2, "component C1 is neither"}}},
        {"a cavity joined to itself", "X1,A1,X1,a1,W1,,\n", {{2, "joins cavity A1 to itself"}}},
        {"a header without cavities", nullptr, {{1, "the header names no From Cavity"}}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Name);
        const tWireListRead read =
            ReadWireList(c.Rows ? header + c.Rows : std::string("From,To,Wire\nX1,X1,W1\n"), NAMES);
        // Problems must match in number and order, each with its line, while a reason need only
        // contain the expected fragment.
        ASSERT_EQ(read.Problems.size(), c.Problems.size());
        for (size_t k = 0; k < c.Problems.size(); ++k) {
            EXPECT_EQ(read.Problems[k].Line, c.Problems[k].first);
            EXPECT_NE(read.Problems[k].Reason.find(c.Problems[k].second), std::string::npos) << read.Problems[k].Reason;
        }
    }
}
