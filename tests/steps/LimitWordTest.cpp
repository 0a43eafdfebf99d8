#include <gtest/gtest.h>

#include <cmath>

#include "model/tStep.h"

namespace {

struct tLimitCase {
    double Volts;
    uint16_t Word;
};

TEST(LimitWord, EncodesVoltsAsSwappedFixedPoint)
{
    // volts, limit word
    const tLimitCase cases[] = {
        {12.3, 0xCCC4},    {11.7, 0x33BB},       {0.6, 0x9909}, {6.0, 0x0060},
        {0.0, 0x0000},     {1.0 / 4096, 0x0100}, {0.5, 0x0008}, {15.999755859375, 0xFFFF},
        {15.9999, 0xFFFF}, {15.99975, 0xFEFF},
    };
    for (const tLimitCase& c : cases) {
        EXPECT_EQ(tStep::cv(c.Volts), c.Word) << c.Volts;
        EXPECT_EQ(tBias::cv(c.Volts), c.Word) << c.Volts;
    }
}

TEST(LimitWord, TruncatesTheFraction)
{
    // 0.3 V is 1228.8 steps of 1/4096: the word holds 1228, never 1229.
    EXPECT_EQ(LimitWordVolts(tStep::cv(0.3)), 1228 / 4096.0);
}

TEST(LimitWord, HoldsValuesOutsideTheBoardRangeAtItsEnds)
{
    // A window end below 0 V or at 16 V and above must not wrap round to another voltage.
    EXPECT_EQ(tStep::cv(-0.3), 0x0000);
    EXPECT_EQ(tStep::cv(-1.5), 0x0000);
    EXPECT_EQ(tStep::cv(16.0), 0xFFFF);
    EXPECT_EQ(tStep::cv(40.0), 0xFFFF);
    EXPECT_EQ(tStep::cv(std::nan("")), 0x0000);
    EXPECT_EQ(tStep::cv(INFINITY), 0xFFFF);
}

TEST(LimitWord, ReadsBackAsVolts)
{
    EXPECT_DOUBLE_EQ(LimitWordVolts(0x0060), 6.0);
    EXPECT_DOUBLE_EQ(LimitWordVolts(0xCCC4), 0xC4CC / 4096.0);
}

}  // namespace
