// Reading condition texts at run time: circuit channels, alternatives, explicit windows, and
// the input expression.
#include <gtest/gtest.h>

#include <vector>

#include "EngineStation.h"
#include "engine/CircuitText.h"

namespace {

// A channel numbered 0 would end the loop in Channels, so these tests can only list channels from
// 1 up.
constexpr int NO_NET = 198;  // never listened on: these tests make no exchange

// Calls TakeCircuitChannel on its own copy of the text until it returns 0, collecting each channel
// in order. It then expects the text to be used up, so a reader that stops early fails even when
// the channels it found are right.
std::vector<int> Channels(std::string text)
{
    std::vector<int> out;
    while (const int i = TakeCircuitChannel(text))
        out.push_back(i);
    EXPECT_TRUE(text.empty());
    return out;
}

}  // namespace

TEST(CircuitText, ValueTokensAreNeverChannels)
{
    // The four l-tokens are window values, so only the first and last tokens, 5 and 7, come out as
    // channels.
    EXPECT_EQ(Channels("[5,l1150,l1250,l1100,l1300,7]"), (std::vector<int>{5, 7}));
    EXPECT_EQ(Channels("[3,r1000,5]"), (std::vector<int>{3, 5}));
    // g3 and o9 still count as channels 3 and 9, while d7 and l5 are skipped; the list runs on
    // across both bracket groups.
    EXPECT_EQ(Channels("[g3,d7,5][o9,l5,10]"), (std::vector<int>{3, 5, 9, 10}));
    // A group holding only a value token gives no channel, the same as an empty text.
    EXPECT_EQ(Channels("[l5]"), (std::vector<int>{}));
    EXPECT_EQ(Channels(""), (std::vector<int>{}));
}

TEST(CircuitText, EachAlternativeIsTakenFromWhatRemains)
{
    // Each TakeAlternative call removes one alternative and its '!' from the front: after two
    // takes only "[3,7]" is left. The last take, with no '!' left, returns the rest and leaves the
    // text empty.
    std::string text = "[3,5]![3,6]![3,7]";
    EXPECT_EQ(TakeAlternative(text), "[3,5]");
    EXPECT_EQ(TakeAlternative(text), "[3,6]");
    EXPECT_EQ(text, "[3,7]");
    EXPECT_EQ(TakeAlternative(text), "[3,7]");
    EXPECT_EQ(text, "");
}

TEST(CircuitText, ExplicitWindowsAreReadByCommaPositions)
{
    // The four l-values are read in hundredths, 1150 as 11.50: signal lower, signal upper, bias
    // lower, bias upper, in that order, followed by the channel.
    const auto w = ReadExplicitWindows("[5,l1150,l1250,l1100,l1300,7]");
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->SigLower, 11.50);
    EXPECT_DOUBLE_EQ(w->SigUpper, 12.50);
    EXPECT_DOUBLE_EQ(w->BiasLower, 11.00);
    EXPECT_DOUBLE_EQ(w->BiasUpper, 13.00);
    EXPECT_EQ(w->Channel, 7);

    // Shorter values are still hundredths (l60 is 0.60, l0 is 0.0), and the channel may have two
    // digits.
    const auto two = ReadExplicitWindows("[5,l60,l1250,l0,l1300,12]");
    ASSERT_TRUE(two);
    EXPECT_DOUBLE_EQ(two->SigLower, 0.60);
    EXPECT_DOUBLE_EQ(two->BiasLower, 0.0);
    EXPECT_EQ(two->Channel, 12);

    // Cutting keeps only the first and last fields; a text without window tokens comes back
    // unchanged.
    EXPECT_EQ(CutExplicitWindows("[5,l1150,l1250,l1100,l1300,7]"), "[5,7]");
    EXPECT_EQ(CutExplicitWindows("[5,l1150,l1250,l1100,l1300,12]"), "[5,12]");
    EXPECT_EQ(CutExplicitWindows("[3,5]"), "[3,5]");

    // Each text is refused: too few fields, a non-digit inside a value, no closing bracket, a
    // channel that is not a number, and an l with no digits.
    for (const char* bad : {"[5,l1150,l1250]", "[5,l11x0,l1250,l1100,l1300,7]", "[5,l1150,l1250,l1100,l1300,7",
                            "[5,l1150,l1250,l1100,l1300,x]", "[5,l,l1250,l1100,l1300,7]"})
        EXPECT_FALSE(ReadExplicitWindows(bad)) << bad;
}

TEST(CheckInputs, ExpressionsReadLeftToRightAndSkipTermsThatCannotChangeTheAnswer)
{
    tFakeStation st(NO_NET);
    st.PE2014 = std::make_unique<tPE2014>(st.Link);
    // 0xFA is 11111010 in binary; bits 0 and 2 are clear, and because the inputs are active low
    // this turns inputs 1 and 3 on.
    st.PE2014->DataBytes[3] = 0xFA;  // active low: inputs 1 and 3 on
    tStep step = st.Step(STEP_CONDUCTIVITY);
    // expression, answer
    const struct {
        const char* In;
        bool Match;
    } cases[] = {
        {"", true},        {"1", true},        {"2", false},        {"1*3", true}, {"1*2", false},
        {"2+3", true},     {"2+4", false},     {"-2", true},        {"-1", false}, {"1*-2", true},
        {"[2+3]*1", true}, {"2*[1+3]", false}, {"-[1*3]+2", false}, {"9", true},   {"[2+3", true},
    };
    // In these cases '*' is and, '+' is or, '-' negates and brackets group. For example
    // "-[1*3]+2": 1*3 is true, negated it is false, and or-ing with input 2 (off) gives false.
    for (const auto& c : cases)
        EXPECT_EQ(st.Exec(step).CheckInputs(c.In), c.Match) << c.In;
}
