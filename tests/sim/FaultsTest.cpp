// Injected faults as the station's TCP client sees them, and malformed frames and control
// lines: each is logged and answered with an error, and the simulator carries on.
#include "SimRig.h"
#include "platform/StationLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {

// Kept short so that the "stall" fault turns into EIdReadTimeout within 300 ms instead of holding
// the test.
constexpr uint32_t FAULT_READ_TIMEOUT_MS = 300;

// Takes the characters without a terminating zero, as the GPIB endpoint receives text commands.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

/// One exchange with an endpoint over a fresh client: the failure kind's name, or "none".
std::string ExchangeFailure(tSimRig& rig, tBoardEndpoint e, const std::vector<uint8_t>& request, size_t replyLength)
{
    // Each exchange uses a new connection, so a connection refused, dropped or reset by one fault
    // cannot carry into the next case.
    tPosixTcpClient c;
    c.SetHost(rig.Host(e));
    c.SetPort(rig.Port(e));
    c.SetReadTimeout(FAULT_READ_TIMEOUT_MS);
    try {
        c.Connect();
        c.Write(request.data(), request.size());
        std::vector<uint8_t> reply(replyLength);
        c.ReadExact(reply.data(), reply.size());
    } catch (const EIdSocketError& e) {
        return std::string(e.KindName()) + " " + std::to_string(e.Code);
    } catch (const EIdException& e) {
        return e.KindName();
    }
    // "none" is returned only when the connection, the write and a read of the full reply length
    // all succeeded.
    return "none";
}

// All endpoints share one simulator. "none" is the last fault in CASES, so each endpoint is left
// with its fault cleared before the next endpoint is tried.
TEST(SimFaults, EachFaultIsTheFailureKindTheStationKnows)
{
    const struct {
        const char* Fault;
        const char* Seen;
    } CASES[] = {
        {"refuse", "EIdSocketError 10061"},
        {"stall", "EIdReadTimeout"},
        {"drop", "EIdConnClosedGracefully"},
        {"reset", "EIdSocketError 10054"},
        {"none", "none"},
    };
    const struct {
        tBoardEndpoint Endpoint;
        std::vector<uint8_t> Request;
        size_t Reply;
    } ENDS[] = {
        {tBoardEndpoint::Board2101, std::vector<uint8_t>(CONTROLLER_REQUEST_LENGTH, 0), CONTROLLER_REPLY_LENGTH},
        {tBoardEndpoint::Board2102, {0, 1, 0, 0, 0, 0, 0, 0}, LINE_REPLY_LENGTH},
        {tBoardEndpoint::Bias2134, {2, 4, 0, 0}, BIAS_REPLY_LENGTH},
        {tBoardEndpoint::Gpib, Bytes("++addr 6\nIOUT?\n++read eoi\n"), 6},  // "0.500\n"
    };
    tSimRig rig;
    for (const auto& end : ENDS) {
        const std::string name = BoardEndpointInfo(end.Endpoint).Name;
        for (const auto& c : CASES) {
            ASSERT_EQ(rig.Control("fault " + name + " " + c.Fault), "OK");
            EXPECT_EQ(ExchangeFailure(rig, end.Endpoint, end.Request, end.Reply), c.Seen) << name << " " << c.Fault;
        }
    }
    // The counter is non-zero because the "none" exchange on 2101 reached the simulator.
    EXPECT_NE(nlohmann::json::parse(rig.Control("status"))["frames"]["2101"], 0);
}

// A working exchange comes first. Then a refused connection makes SwapDS give up with HS_GIVEN_UP
// and post exactly one message naming the host. Once the fault is cleared, the same controller
// object exchanges normally again.
TEST(SimFaults, TheStationReportsARefusedControllerAndGoesOn)
{
    tSimRig rig;
    tPE2014& c = *rig.Controller;
    ASSERT_EQ(c.SwapDS(0), 0);
    ASSERT_EQ(rig.Control("fault 2101 refuse"), "OK");
    EXPECT_EQ(c.SwapDS(0), HS_GIVEN_UP);
    ASSERT_EQ(rig.Pump.Messages.size(), 1u);
    EXPECT_EQ(rig.Pump.Messages[0],
              "EIdSocketError DTCPCOMM - Connection Refused : " + rig.Host(tBoardEndpoint::Board2101));
    ASSERT_EQ(rig.Control("fault 2101 none"), "OK");
    EXPECT_EQ(c.SwapDS(0), 0);
}

// A bias frame the simulator cannot parse is logged with its reason, and its connection is closed.
// The client sees this as a graceful close before any reply.
TEST(SimMalformed, BadBiasFramesAreLoggedAndTheirConnectionClosed)
{
    const struct {
        std::vector<uint8_t> Frame;
        const char* Logged;
    } CASES[] = {
        {{7, 1, 0, 0}, "first byte 7 starts no bias frame"},
        {{2, 3, 0, 0}, "address 3 is not a board of endpoint 2133"},
        {[] {
             // Starts from a well-formed zero-bias frame and changes byte 40, so only that byte
             // makes it unexpected.
             tZeroBiasFrame f = MakeZeroBiasFrame();
             f[40] = 9;
             return std::vector<uint8_t>(f.begin(), f.end());
         }(),
         "zero-bias frame with unexpected bytes"},
    };
    tSimRig rig;
    for (const auto& c : CASES) {
        EXPECT_EQ(ExchangeFailure(rig, tBoardEndpoint::Bias2133, c.Frame, BIAS_REPLY_LENGTH), "EIdConnClosedGracefully")
            << c.Logged;
        EXPECT_TRUE(StationLog().Contains(c.Logged)) << c.Logged;
    }
    // Still serving.
    EXPECT_EQ(rig.Read(1), 0);
}

// Unlike bias frames, malformed 2101 and 2102 requests are logged but still get a full reply, so
// the exchange reports "none".
TEST(SimMalformed, BadControllerFramesAreLoggedAndStillAnswered)
{
    tSimRig rig;
    std::vector<uint8_t> r2101(10, 0);
    r2101[7] = 0x55;
    EXPECT_EQ(ExchangeFailure(rig, tBoardEndpoint::Board2101, r2101, CONTROLLER_REPLY_LENGTH), "none");
    EXPECT_TRUE(StationLog().Contains("2101 request with unexpected bytes"));
    std::vector<uint8_t> r2102(40, 0x77);
    EXPECT_EQ(ExchangeFailure(rig, tBoardEndpoint::Board2102, r2102, LINE_REPLY_LENGTH), "none");
    EXPECT_TRUE(StationLog().Contains("malformed 2102 ClassII frame"));
    std::vector<uint8_t> send(LINE_REQUEST_LONG, 0);
    send[0] = 2;
    send[2] = '2';
    send[3] = '5';  // five digits announced, but a "Z" among them
    send[4] = 'Z';
    EXPECT_EQ(ExchangeFailure(rig, tBoardEndpoint::Board2102, send, LINE_REPLY_LENGTH), "none");
    EXPECT_TRUE(StationLog().Contains("malformed ClassII send frame"));
    // The send frame with the bad digit is not added to the list of sent lines.
    EXPECT_TRUE(nlohmann::json::parse(rig.Control("status"))["classII"]["sent"].empty());
}

// Each bad control line gets an answer that starts with "ERROR: " and contains the listed reason.
TEST(SimMalformed, BadControlLinesAreAnsweredWithAnError)
{
    const struct {
        const char* Line;
        const char* Says;
    } CASES[] = {
        {"", "empty command"},
        {"frobnicate", "unknown command \"frobnicate\""},
        {"press", "the key code must be a number 1 to 255"},
        {"press 300", "the key code must be a number 1 to 255"},
        {"inputs 0x1FF", "the inputs byte must be a number 0 to 255"},
        {"input 9 on", "the input number must be a number 1 to 8"},
        {"input 2 maybe", "the input must be on or off"},
        {"reset sideways", "the reset input must be on or off"},
        {"part wiggle", "usage: part connect|remove"},
        {"connect now", "usage: part connect|remove"},
        {"fault 2101 explode", "no fault \"explode\""},
        {"fault control refuse", "no endpoint \"control\" takes faults"},
        {"fault board 7 nevertake", "the board must be a number 1 to 6"},
        {"busy 1", "usage: busy BOARD COUNT"},
        {"busy 1 -3", "the count must be a number 0 to 100000"},
        {"classii reply 12G4", "hexadecimal digits only"},
        {"supply iout lots", "the current must be a number of amperes"},
        {"load /nonexistent/part.json", "cannot read part model /nonexistent/part.json"},
        {"status now", "usage: status"},
        {"\x01\x02\xff", "unknown command"},
    };
    tSimRig rig;
    for (const auto& c : CASES) {
        const std::string answer = rig.Control(c.Line);
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        EXPECT_EQ(answer.rfind("ERROR: ", 0), 0u) << c.Line << " -> " << answer;
        EXPECT_NE(answer.find(c.Says), std::string::npos) << c.Line << " -> " << answer;
    }
    EXPECT_TRUE(StationLog().Contains("fixture-sim: control: unknown command \"frobnicate\""));
    // A 5000-character line is refused as a whole, and the status answer still parses afterwards.
    const std::string longLine(5000, 'x');
    EXPECT_EQ(rig.Control(longLine), "ERROR: line too long");
    EXPECT_NO_THROW(nlohmann::json::parse(rig.Control("status")));
}

// A model file that fails validation (channel 99 is outside 1 to 48) is rejected, and the model
// loaded before stays in place under its name "first".
TEST(SimMalformed, ABadModelFileLeavesTheCurrentModel)
{
    tSimRig rig(Model(R"({"name": "first"})"));
    const std::string path = ::testing::TempDir() + "sim-bad-model.json";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(R"({"name": "second", "wires": [[1, 99]]})", f);
    std::fclose(f);
    const std::string answer = rig.Control("load " + path);
    EXPECT_NE(answer.find("wires[0][1]: channel 99 is outside 1 to 48"), std::string::npos) << answer;
    EXPECT_EQ(nlohmann::json::parse(rig.Control("status"))["modelName"], "first");
}

TEST(SimMalformed, RandomBytesOnEveryEndpointLeaveItServing)
{
    tSimRig rig(LoadPartModel(std::string(SIM_PARTS_DIR) + "/demo-good.json"));
    // A fixed seed makes the junk bytes the same on every run.
    std::mt19937 random(20261216);
    for (const tSimEndpointInfo& info : SimEndpoints()) {
        // The control endpoint is left out here; its bad lines are tested above.
        if (info.Id == SIM_CONTROL)
            continue;
        for (int round = 0; round < 20; ++round) {
            tPosixTcpClient c;
            c.SetHost(rig.Host(info.Id));
            c.SetPort(rig.Port(info.Id));
            c.Connect();
            // Each round sends between 1 and 300 random bytes on a new connection, which closes
            // without reading a reply.
            std::vector<uint8_t> junk(1 + random() % 300);
            for (uint8_t& b : junk)
                b = static_cast<uint8_t>(random());
            if (round % 4 == 0)
                junk[0] = 2;  // looks like a request for a while
            c.Write(junk.data(), junk.size());
        }
    }
    // After all the junk, a bias read, a controller exchange and a status query must each still
    // work.
    EXPECT_EQ(rig.Read(1), 0);
    EXPECT_EQ(rig.Controller->SwapDS(0), 0);
    EXPECT_NO_THROW(nlohmann::json::parse(rig.Control("status")));
}

}  // namespace
