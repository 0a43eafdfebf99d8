// The hand-off of results through the real main window: verdicts to a recording collector
// and the selection pulse on the in-memory fixture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/shell/RunRig.h"

namespace {
// With no options, the harness keeps its defaults; the one function has a single step, A.
std::function<void(TestDb&)> OneFunction(std::initializer_list<std::pair<const char*, int>> options = {})
{
    return [options](TestDb& db) {
        HarnessBase(db).options(options);
        AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}});
    };
}
}  // namespace

TEST(HandOff, VerdictsByResult)
{
    struct tCase {
        uint8_t Result;
        const char* Sent;  ///< "" for none
    };
    // Seven bytes are compared, so for "PASSED" and "FAILED" (six letters each) the seventh sent
    // byte must be the terminating NUL. Reset, repeat and skip send nothing.
    const tCase cases[] = {{trPASS, "PASSED"},  {trFAILED, "FAILED"}, {trSUDDENFAIL, "FAILED"},
                           {trAbort, "FAILED"}, {trRESET, ""},        {trREPEAT, ""},
                           {trSKIP, ""}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(int(c.Result));
        tRunRig rig(OneFunction({{"RestoreSelection", 1}}));
        rig.Start({"ZEV", "5", "24"});
        rig.Form->TestPassed(c.Result);
        // An empty Sent means no record may be written for that result.
        if (*c.Sent == 0) {
            EXPECT_TRUE(rig.Collector.Records.empty());
            continue;
        }
        ASSERT_EQ(rig.Collector.Records.size(), 1u);
        const tCopyDataStruct& r = rig.Collector.Records[0];
        EXPECT_EQ(r.cbData, 7u);
        EXPECT_EQ(std::string(r.lpData.data(), r.lpData.size()), std::string(c.Sent, 7));
        // After a sent verdict the form does not continue.
        EXPECT_FALSE(rig.Form->bcontinue);
    }
}

TEST(HandOff, AbsentCollectorIsReportedOnceAndTheStationGoesOn)
{
    tRunRig rig(OneFunction({{"RestoreSelection", 1}}));
    rig.Start({"ZEV", "5", "24"});
    // Each TestPassed with no receiver shows the message once, so two calls give exactly two
    // messages, and the results file gets an empty verdict line.
    rig.Collector.Answer = tCollectorResult::ABSENT;
    rig.Form->TestPassed(trPASS);
    rig.Form->TestPassed(trFAILED);
    EXPECT_EQ(rig.Pump.Messages, (std::vector<std::string>{"Receiver NOT found!", "Receiver NOT found!"}));
    EXPECT_EQ(rig.Results(), "COLUMN T1\r\n\r\n");
}

TEST(HandOff, NoVerdictOutsideCollectorMode)
{
    tRunRig rig(OneFunction());
    rig.Start();
    rig.Form->TestPassed(trPASS);
    // Without RestoreSelection no collector path is used.
    EXPECT_TRUE(rig.Collector.Paths.empty());
}

TEST(HandOff, SelectionPulseSetsAndClearsTheOutputs)
{
    for (int duration : {0, 250}) {
        SCOPED_TRACE(duration);
        tRunRig rig(OneFunction({{"PulseDuration", duration}}));
        rig.Start();
        const double start = rig.Clock.ElapsedMs();
        rig.Form->HandOff.SendPulseForPCL();
        // The clock must move on by at least the pulse length; the 0.01 allows for floating-point
        // rounding.
        EXPECT_GE(rig.Clock.ElapsedMs() - start + 0.01, duration);
        const auto history = nlohmann::json::parse(rig.Control("status"))["outputHistory"];
        ASSERT_GE(history.size(), 2u);
        // The last two recorded changes set the outputs byte to 128 and then back to 0, which is
        // the pulse.
        EXPECT_EQ(history[history.size() - 2][1], 128);
        EXPECT_EQ(history[history.size() - 1][1], 0);
    }
}
