// The line instrument steps: the supply against the simulator's gateway with a logging relay
// port, the bus retries on a failing supply, and the ClassII frames against scripted boards
// 2101 and 2102.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EngineStation.h"
#include "platform/LanGpibGateway.h"
#include "platform/StationLog.h"
#include "sim/GpibGateway.h"

namespace {

// Network number for the fake station, and the address where the simulated gateway listens; the
// bus in tSupplyStation connects to this same address and GPIB_GATEWAY_PORT.
constexpr int NET = 150;
constexpr const char* GATEWAY = "127.0.150.6";

/// The simulator's gateway and supply served on the station's scripted network.
struct tSimGatewayPeer {
    explicit tSimGatewayPeer(tScriptedNetwork& network)
    {
        // The handler captures this, so each request is answered from this peer's own Session and
        // Supply, the objects the tests inspect afterwards.
        network.Listen(GATEWAY, GPIB_GATEWAY_PORT, [this](const tTcpBytes& request) {
            std::string line(request.begin(), request.end());
            // Only one trailing '\n' is stripped, so a line ending in "\r\n" would reach
            // GatewayLine still ending in '\r'.
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            const std::string back = GatewayLine(Session, Supply, line);
            return tPeerAnswer::Reply(tTcpBytes(back.begin(), back.end()));
        });
    }
    tGpibSession Session;
    tSimSupply Supply;
};

/// A bus whose sends report SendStatus and whose instrument answers Answer (none when empty).
struct tCountingBus : IGpibBus {
    int32_t Initialize(int, int) override { return GPIB_OK; }
    int32_t Send(int, const std::string& data) override
    {
        // Every send is recorded whatever SendStatus is, so the counts in the retry test include
        // the failed tries.
        Sent.push_back(data);
        return SendStatus;
    }
    // Answer is never consumed, so every Enter sees the same text; an empty Answer gives len 0 and
    // GPIB_TIMEOUT, which the retry test treats as the supply not answering.
    int32_t Enter(char* buffer, uint16_t maxlen, uint16_t& len, int) override
    {
        len = static_cast<uint16_t>(std::min<size_t>(Answer.size(), maxlen));
        Answer.copy(buffer, len);
        return len > 0 ? GPIB_OK : GPIB_TIMEOUT;
    }
    int32_t SendStatus = GPIB_OK;
    std::string Answer;
    std::vector<std::string> Sent;
};

/// A station with a logging relay port and the simulator's gateway as its bus.
struct tSupplyStation : tFakeStation {
    // Members initialise in declaration order, so Gateway registers its listener on Rig.Network
    // before Bus is built on that network.
    tSupplyStation()
            : tFakeStation(NET), Gateway(Rig.Network),
              Bus(std::make_unique<tScriptedTcpClient>(Rig.Network), GATEWAY, GPIB_GATEWAY_PORT, 100)
    {
        // The instruments keep raw pointers to Relays and Bus, so they are only valid while this
        // station is alive.
        Instruments.Relay = &Relays;
        Instruments.Gpib.SetBus(&Bus);
    }
    tSimGatewayPeer Gateway;
    tLanGpibGateway Bus;
    tLoggingRelayPort Relays;
};

// The next-step index written by ExecuteStep is thrown away; these tests only look at the result
// and the response.
uint8_t RunStep(tFakeStation& st, tStep& step, std::string& resp)
{
    uint16_t next = 0;
    return ExecuteStep(st.StepContext(), step, next, resp);
}

std::vector<std::string> Commands(const tSimSupply& supply)
{
    return {supply.Commands.begin(), supply.Commands.end()};
}

}  // namespace

// In the cases, relay n sets bit n-1 of the second byte written: 3 gives 0x04 and 8 gives 0x80,
// while 0 and 9 set no bit; the first byte written is always 0x00.
TEST(SupplySteps, RelayBytesInOrderAndTheSupplyCommandThenItsCurrent)
{
    // type, relay number, relay bytes written
    const struct {
        int Type;
        int Rst;
        std::vector<uint8_t> Relays;
    } cases[] = {
        {STEP_SUPPLY_ON, 0, {0x00, 0x08}}, {STEP_ECL, 0, {0x00, 0x02}},   {STEP_NEG_ECL, 0, {0x00, 0x10}},
        {STEP_RELAY, 3, {0x00, 0x04}},     {STEP_RELAY, 8, {0x00, 0x80}}, {STEP_RELAY, 0, {0x00, 0x00}},
        {STEP_RELAY, 9, {0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh station, so Written, the supply's Commands and the clock all
        // start empty.
        tSupplyStation st;
        tStep step = st.Step(c.Type);
        step.sCnd = "VSET 12.0";
        step.iRst = c.Rst;
        step.iTime = 250;
        // "OLD" is written first so the check shows the step replaces the response.
        std::string resp = "OLD";
        // A supply or relay step that worked still returns trNOTCOMPLETE, with "PASS" in the
        // response.
        EXPECT_EQ(RunStep(st, step, resp), trNOTCOMPLETE) << c.Type;
        EXPECT_EQ(resp, "PASS");
        EXPECT_EQ(st.Relays.Written, c.Relays) << c.Type << " relay " << c.Rst;
        // The step sends sCnd to the supply unchanged, then asks for the current with "IOUT?".
        EXPECT_EQ(Commands(st.Gateway.Supply), (std::vector<std::string>{"VSET 12.0", "IOUT?"})) << c.Type;
        EXPECT_GE(st.Rig.Clock.ElapsedMs(), 249.9);  // the wait, to the clock's rounding
    }
}

// Supply off writes a single 0x00 relay byte, sends only "CLR" and resets the tester once.
TEST(SupplySteps, SupplyOffClearsTheSupplyReleasesTheRelaysAndResetsTheTester)
{
    tSupplyStation st;
    tStep step = st.Step(STEP_SUPPLY_OFF);
    std::string resp;
    EXPECT_EQ(RunStep(st, step, resp), trNOTCOMPLETE);
    EXPECT_EQ(resp, "PASS");
    EXPECT_EQ(st.Relays.Written, std::vector<uint8_t>{0x00});
    EXPECT_EQ(Commands(st.Gateway.Supply), std::vector<std::string>{"CLR"});
    EXPECT_TRUE(st.Gateway.Supply.Cleared);
    EXPECT_EQ(st.TesterResets, 1);
}

// In the cases, a CLR sent with GPIB_OK is sent once and one that times out is tried three times;
// an IOUT? answered with "0.500" is sent once, and one whose empty answer makes Enter time out is
// sent three times.
TEST(SupplySteps, ClrAndIoutAreTriedUpToThreeTimes)
{
    // sends' status, the supply's answer, type; how many "CLR" and "IOUT?" were sent
    const struct {
        int32_t SendStatus;
        const char* Answer;
        int Type;
        int Clr;
        int Iout;
    } cases[] = {
        {GPIB_OK, "", STEP_SUPPLY_OFF, 1, 0},
        {GPIB_TIMEOUT, "", STEP_SUPPLY_OFF, 3, 0},
        {GPIB_OK, "0.500", STEP_SUPPLY_ON, 0, 1},
        {GPIB_OK, "", STEP_SUPPLY_ON, 0, 3},
    };
    for (const auto& c : cases) {
        tFakeStation st(NET);
        tCountingBus bus;
        bus.SendStatus = c.SendStatus;
        bus.Answer = c.Answer;
        st.Instruments.Gpib.SetBus(&bus);
        tStep step = st.Step(c.Type);
        std::string resp;
        // The step's result is ignored; only the number of sends is checked.
        RunStep(st, step, resp);
        EXPECT_EQ(std::count(bus.Sent.begin(), bus.Sent.end(), "CLR"), c.Clr) << c.Type << " " << c.SendStatus;
        EXPECT_EQ(std::count(bus.Sent.begin(), bus.Sent.end(), "IOUT?"), c.Iout) << c.Type << " " << c.Answer;
    }
}

// GPIB_ABORTED is not retried: the first send throws EIdAborted, and the tester is not reset.
TEST(SupplySteps, AWaitTheOperatorEndedOnTheBusEndsTheRunWithoutRetries)
{
    for (int type : {STEP_SUPPLY_OFF, STEP_SUPPLY_ON}) {
        tFakeStation st(NET);
        tCountingBus bus;
        bus.SendStatus = GPIB_ABORTED;
        st.Instruments.Gpib.SetBus(&bus);
        tStep step = st.Step(type);
        // sCnd is set so supply on has a command, which means the single send counted below is
        // that command.
        step.sCnd = "VSET 12.0";
        std::string resp;
        EXPECT_THROW(RunStep(st, step, resp), EIdAborted) << type;
        EXPECT_EQ(bus.Sent.size(), 1u) << type;
        EXPECT_EQ(st.TesterResets, 0) << type;
    }
}

// With no bus and no relay port set, every step still ends with trNOTCOMPLETE and logs the missing
// port and the missing IOUT? answer.
TEST(SupplySteps, WithoutABusOrRelayPortTheStepsStillEnd)
{
    tFakeStation st(NET);
    for (int type : {STEP_SUPPLY_ON, STEP_SUPPLY_OFF, STEP_RELAY, STEP_ECL, STEP_NEG_ECL}) {
        tStep step = st.Step(type);
        std::string resp;
        EXPECT_EQ(RunStep(st, step, resp), trNOTCOMPLETE) << type;
    }
    EXPECT_TRUE(StationLog().Contains("RELAY PORT NOT CONFIGURED"));
    EXPECT_TRUE(StationLog().Contains("SUPPLY IOUT? NO ANSWER"));
}
