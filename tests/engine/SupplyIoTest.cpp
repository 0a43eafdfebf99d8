// The fixture-driving steps: output lists, the inputs-and-outputs wait, the ratio windows and
// the powered display step's hard-feed words.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineStation.h"
#include "engine/SupplyIo.h"

namespace {

constexpr int NO_NET = 197;  // never listened on: these tests make no exchange

/// A station with a fixture controller whose inputs byte is given (active low).
struct tIoStation : tFakeStation {
    explicit tIoStation(uint8_t inputs = 0xFF) : tFakeStation(NO_NET)
    {
        PE2014 = std::make_unique<tPE2014>(Link);
        PE2014->DataBytes[INPUTS_POS] = inputs;
    }
    /// Every waiting turn takes a millisecond of the virtual clock.
    uint8_t CheckPause(uint8_t& iResult, uint8_t Anibble) override
    {
        Rig.Clock.Advance(1);
        return tFakeStation::CheckPause(iResult, Anibble);
    }
};

}  // namespace

TEST(SetOutputs, ADigitSwitchesItsOutputOnOrOffAfterAMinusOtherCharactersAreSkipped)
{
    // outputs before (active low), list, outputs after
    const struct {
        uint8_t Before;
        const char* List;
        uint8_t After;
    } cases[] = {
        {0xFF, "1-2 3", 0xFA}, {0x00, "1-2 3", 0x02}, {0x00, "-12", 0x01}, {0xFF, "", 0xFF},
        {0xFF, "90x", 0xFF},   {0x00, "--8", 0x80},   {0xFF, "8-", 0x7F},
    };
    for (const auto& c : cases) {
        tIoStation st;
        st.PE2014->SetModbusOut(c.Before);
        tStep step = st.Step(STEP_INPUTS_OUTPUTS);
        st.Exec(step).SetOutputs(c.List);
        EXPECT_EQ(st.PE2014->modbus, c.After) << c.List;
    }
}

TEST(InputsOutputs, PassesOnTheFirstMatchWithoutATimeAndAfterHoldingTheMatchWithOne)
{
    // iTime in ms, result, virtual time at least
    const struct {
        int Time;
        uint8_t Result;
        double AtLeastMs;
    } cases[] = {{0, trPASS, 0}, {40, trNOTCOMPLETE, 40}};
    for (const auto& c : cases) {
        tIoStation st(0xFA);  // inputs 1 and 3 on
        tStep step = st.Step(STEP_INPUTS_OUTPUTS);
        step.sInputs = "1*3";
        step.sOutputs = "2";
        step.iTime = c.Time;
        EXPECT_EQ(st.Exec(step).DoInputsOutputs(), c.Result) << c.Time;
        EXPECT_GE(st.Rig.Clock.ElapsedMs(), c.AtLeastMs - 0.1);
        EXPECT_EQ(st.PE2014->modbus & 0x02, 0) << "output 2 switched on";
        uint16_t next = 0;
        std::string resp;
        EXPECT_EQ(ExecuteStep(st.StepContext(), step, next, resp), trNOTCOMPLETE);
        EXPECT_EQ(resp, "PASS");
    }
}

TEST(RatioWindows, TwelveVoltsWithTenTwentyEightyNinety)
{
    const std::optional<tRatioWindows> w = RatioWindows("10,20,80,90", 12.0);
    ASSERT_TRUE(w);
    // reading, where it lies
    const struct {
        double V;
        tRatioBand Band;
    } cases[] = {
        {1.1, tRatioBand::LEFT_LIMITS}, {1.2, tRatioBand::WAITING},  {2.0, tRatioBand::WAITING},
        {2.4, tRatioBand::WAITING},     {2.5, tRatioBand::PASSED},   {9.5, tRatioBand::PASSED},
        {9.6, tRatioBand::WAITING},     {10.8, tRatioBand::WAITING}, {10.9, tRatioBand::LEFT_LIMITS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RatioBand(c.V, *w), c.Band) << c.V;
    for (const char* bad : {"10,20,80", "", "a,b,c,d", "10,,80,90"})
        EXPECT_FALSE(RatioWindows(bad, 12.0)) << bad;
}

TEST(PowerHardFeed, FeedIsCodeP1GroundCodeN1OnTheirBoardsOnly)
{
    // board, feed, ground, hard-feed word
    const struct {
        int Board;
        int Feed;
        int Ground;
        uint16_t Word;
    } cases[] = {
        {2, 9, 10, 0xFFF1}, {1, 9, 10, 0xFFFF}, {3, 9, 10, 0xFFFF}, {2, 9, 0, 0xFFFD},
        {1, 3, 12, 0xFFDF}, {2, 3, 12, 0xFF3F}, {1, 0, 0, 0xFFFF},  {6, 48, 41, 0x7FFC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PowerHardFeed(c.Board, c.Feed, c.Ground), c.Word) << c.Board << " " << c.Feed << " " << c.Ground;
}
