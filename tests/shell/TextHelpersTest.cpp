/*
 * Table-driven checks of three text helpers. The integer-to-text cases include both int32
 * extremes. The float-syntax cases accept a digit right after an optional single minus, at most
 * one point and a trailing point ("4."), and reject a leading point, a space, letters and empty
 * text. The text-to-number cases take empty text as 0.
 */
#include <gtest/gtest.h>

#include "shell/TextHelpers.h"

TEST(TextHelpers, MyIntToStr)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-42, "-42"}, {1000, "1000"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}};
    for (const auto& [n, want] : cases)
        EXPECT_EQ(MyIntToStr(n), want) << n;
}

TEST(TextHelpers, IsFloat)
{
    const std::pair<const char*, bool> cases[] = {
        {"12", true},  {"-3.5", true}, {"4.", true}, {"0", true},    {".5", false},  {"1.2.3", false},
        {"1a", false}, {"", false},    {"-", false}, {"--1", false}, {"-.5", false}, {" 1", false},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(IsFloat(text), want) << '"' << text << '"';
}

TEST(TextHelpers, MystrtoFloat)
{
    const std::pair<const char*, long double> cases[] = {
        {"-3.25", -3.25L},
        {"12", 12.0L},
        {"4.", 4.0L},
        {"0.125", 0.125L},
        {"", 0.0L},
        // Characters outside the digits are counted by their codes, not refused.
        {"1a", 1 * 10 + ('a' - 48)},
    };
    // The long double results are compared as doubles within 1e-12; "1a" gives 1*10 + ('a' - 48) =
    // 59.
    for (const auto& [text, want] : cases)
        EXPECT_NEAR(static_cast<double>(MystrtoFloat(text)), static_cast<double>(want), 1e-12) << text;
}
