// Faults on the line boards against the simulator, as the operator meets them: a close is
// honoured within a few pump passes (each wait slice is WAIT_SLICE_MS, so 10 passes is half a
// second) while the fault lasts, each failure is shown once, and once the fault clears the
// next part passes without anyone restarting the station.
#include <gtest/gtest.h>

#include <map>

#include "platform/StationLog.h"
#include "tests/shell/RunRig.h"

namespace {
constexpr int CLOSE_PASSES = 10;  // 10 slices of 50 ms: half a second

struct tFaultCase {
    const char* Endpoint;
    const char* Fault;
};

// endpoint, fault
constexpr tFaultCase FAULTS[] = {
    {"2101", "stall"}, {"2101", "refuse"}, {"2101", "reset"}, {"2101", "drop"},
    {"2102", "stall"}, {"2102", "refuse"}, {"2102", "reset"}, {"2102", "drop"},
};

std::string Name(const tFaultCase& c)
{
    return std::string(c.Endpoint) + " " + c.Fault;
}

std::function<void(TestDb&)> OneStep()
{
    return [](TestDb& db) {
        HarnessBase(db);
        AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}});
    };
}

size_t MostRepeatedMessage(const std::vector<std::string>& messages)
{
    std::map<std::string, size_t> seen;
    size_t most = 0;
    for (const auto& m : messages)
        most = std::max(most, ++seen[m]);
    return most;
}
}  // namespace

TEST(FaultTable, CloseDuringTheFaultIsHonouredAtOnce)
{
    for (const tFaultCase& c : FAULTS) {
        tRunRig rig(OneStep(), false, tRigBoards::SIMULATOR);
        rig.Start();
        rig.Control(std::string("fault ") + c.Endpoint + " " + c.Fault);
        int closedAt = 0;
        rig.Pump.AtDo(rig.In(300), [&] {
            rig.Pump.Closed = true;
            closedAt = rig.Pump.Polls;
        });
        rig.Idle();
        EXPECT_GT(closedAt, 0) << Name(c);
        EXPECT_LE(rig.Pump.Polls - closedAt, CLOSE_PASSES) << Name(c);
        EXPECT_LE(MostRepeatedMessage(rig.Pump.Messages), 1u) << Name(c);
    }
}

TEST(FaultTable, FaultShownOnceAndTheNextPartPassesWhenItClears)
{
    for (const tFaultCase& c : FAULTS) {
        tRunRig rig(OneStep(), false, tRigBoards::SIMULATOR);
        rig.Start();
        rig.Control(std::string("fault ") + c.Endpoint + " " + c.Fault);
        rig.Pump.AtDo(rig.In(1500), [&] { rig.Control(std::string("fault ") + c.Endpoint + " none"); });
        rig.Pump.AtDo(rig.In(2000), [&] { rig.Control("part connect"); });
        rig.Script([&](const tStep&) -> tScriptedStep {
            rig.Pump.KeyDownAt(rig.In(200), '3');  // Main Menu after the run
            return {trPASS, "PASS"};
        });
        rig.Pump.AtDo(rig.In(60000), [&] { rig.Pump.Closed = true; });  // never hang the suite
        rig.Idle();
        EXPECT_EQ(rig.StepsRun, std::vector<std::string>{"A"}) << Name(c);
        EXPECT_EQ(rig.Results(), "COLUMN T1\r\nPASS\r\n") << Name(c);
        EXPECT_LE(MostRepeatedMessage(rig.Pump.Messages), 1u) << Name(c);
        EXPECT_TRUE(StationLog().Contains(rig.Sim->Host(c.Endpoint))) << Name(c) << ": the log names the board";
    }
}
