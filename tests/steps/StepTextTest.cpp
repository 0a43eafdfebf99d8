#include <gtest/gtest.h>

#include "model/tStep.h"

namespace {

/// Circuit names of a 16-channel part: 3 X1, 5 Y2, 12 K7; the others have none.
std::vector<std::string> CircuitNames()
{
    std::vector<std::string> names(17);
    names[3] = "X1";
    names[5] = "Y2";
    names[12] = "K7";
    return names;
}

struct tDisplayCase {
    const char* Condition;
    const char* Display;
};

TEST(GetOriginal, NamesCircuitsAfterBracketsAndCommas)
{
    const std::vector<std::string> names = CircuitNames();
    // condition, display form
    const tDisplayCase cases[] = {
        {"[3,r1000,5]", "[X1,r1000,Y2]"},
        {"[12]", "[K7]"},
        {"[0,5]", "[,Y2]"},      // a number 0 is not written
        {"[3,5]12", "[X1,Y2]"},  // digits that end the text are dropped
        {"[3,d7,5]", "[X1,d7,Y2]"},
        {"[g3,o5]", "[g3,o5]"},  // after a letter the number stays a number
        {"[7,5]", "[7,Y2]"},     // circuit 7 has no name: the number itself
        {"[99,5]", "[99,Y2]"},   // beyond the circuit list
        {"[99999999999,5]", "[99999999999,Y2]"},
        {"12,3]", "12,X1]"},  // nothing written yet: a number
        {"[3,5]![5,3]", "[X1,Y2]![Y2,X1]"},
        {"", ""},
    };
    for (const tDisplayCase& c : cases) {
        tStep step(16, 2);
        step.sCnd = c.Condition;
        step.GetOriginal(&names);
        EXPECT_EQ(step.sOrig, c.Display) << c.Condition;
    }
}

TEST(GetOriginal, WritesNumbersWithoutACircuitList)
{
    tStep step(16, 2);
    step.sCnd = "[3,r1000,5]";
    step.GetOriginal(nullptr);
    EXPECT_EQ(step.sOrig, "[3,r1000,5]");
}

struct tScanCase {
    const char* Text;
    std::vector<int> Channels;  // in the order taken, ending with the 0 of an empty text
};

TEST(GetChannel, TakesChannelsOffTheText)
{
    // text, channels returned until it is empty
    const tScanCase cases[] = {
        {"[5,r1000,7]", {5, 7, 0}},
        {"", {0}},
        {"[3,d7,5]", {3, 5, 0}},  // a d token is skipped up to its comma
        {"g5", {5, 0}},
        {"o12]", {12, 0}},
        {"l115", {115, 0}},
        {"[3,r100", {3, 0}},  // an r token without a comma consumes the rest
        {"d7", {0}},
    };
    for (const tScanCase& c : cases) {
        std::string text = c.Text;
        for (const int expected : c.Channels)
            EXPECT_EQ(tStep::GetChannel(text), expected) << c.Text;
        EXPECT_TRUE(text.empty()) << c.Text;
    }
}

TEST(GetChannel, KeepsTheRestOfTheText)
{
    std::string text = "[5,r1000,7]";
    EXPECT_EQ(tStep::GetChannel(text), 5);
    EXPECT_EQ(text, ",r1000,7]");
}

TEST(NewStep, IsSizedForTheStation)
{
    const tStep step(20, 3);
    EXPECT_EQ(step.ChlInStep, std::string(20, '0'));
    EXPECT_EQ(step.ltbiasList.size(), 21u);
    EXPECT_EQ(step.ltSigList.size(), 4u);
    EXPECT_EQ(step.BiasStore, nullptr);
}

}  // namespace
