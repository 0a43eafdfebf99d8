// The LAN-GPIB gateway's "++" commands and the supply at bus address 6.
#include "SimRig.h"
#include "platform/StationLog.h"
#include "sim/GpibGateway.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Each script line goes through the same session and supply in order, so a line's answer depends
// on the gateway settings left by the lines before it.
TEST(SimGpib, TheSupplyAnswersItsCurrentAndTakesClr)
{
    tSimSupply supply;
    // Holds the gateway settings (address, auto-read, eos and the rest) that the "++" lines change
    // and later lines rely on.
    tGpibSession s;
    // line sent, what the gateway sends back
    const struct {
        const char* Line;
        const char* Back;
    } SCRIPT[] = {
        {"++mode 1", ""},
        {"++addr 6", ""},
        {"++auto 0", ""},
        {"++eoi 1", ""},
        {"++eos 3", ""},
        {"++addr", "6\n"},
        {"++auto", "0\n"},
        {"VSET 12.0", ""},
        {"IOUT?", ""},
        {"++read eoi", "0.500\n"},
        {"++read eoi", ""},
        {"CLR", ""},
        {"IOUT?", ""},
        {"++read eoi", "0.000\n"},
        {"++auto 1", ""},
        {"ISET 1.0", ""},
        {"IOUT?", "0.500\n"},
        {"++clr", ""},
        {"++ver", "fixture-sim LAN-GPIB gateway version 6.0\n"},
    };
    // With ++auto 0, IOUT? leaves its answer pending until "++read eoi" fetches it, and a second
    // read gets nothing. After ++auto 1 the answer comes back on the IOUT? line itself.
    for (const auto& step : SCRIPT)
        EXPECT_EQ(GatewayLine(s, supply, step.Line), step.Back) << step.Line;
    // Seven lines reach the supply: VSET, IOUT?, CLR, IOUT?, ISET, IOUT? and ++clr. The other "++"
    // lines stay inside the gateway.
    EXPECT_EQ(supply.CommandCount, 7);
    EXPECT_EQ(supply.Commands.back(), "++clr");
    // Nothing after "++eos 3" changes the eos setting, so it still reads 3 at the end.
    EXPECT_EQ(s.Eos, 3);
}

// Every line here, rejected or not, gets an empty answer; the outcome can only be seen in the
// station log.
TEST(SimGpib, OtherAddressesAndUnknownCommandsAreLogged)
{
    tSimSupply supply;
    tGpibSession s;
    const struct {
        const char* Line;
        const char* Logged;
    } CASES[] = {
        {"++addr 5", nullptr},
        {"IOUT?", "no instrument at address 5"},
        {"++addr 31", "++addr needs a number 0 to 30"},
        {"++auto yes", "++auto needs a number 0 to 1"},
        {"++frobnicate", "unknown gateway command \"++frobnicate\""},
        {"++read 300", "++read takes \"eoi\" or a character"},
    };
    // A null Logged entry means that line is only checked for its empty answer.
    for (const auto& c : CASES) {
        EXPECT_EQ(GatewayLine(s, supply, c.Line), "") << c.Line;
        if (c.Logged) {
            EXPECT_TRUE(StationLog().Contains(c.Logged)) << c.Logged;
        }
    }
    // "++addr 31" is rejected, so the address stays at the 5 set by the first line.
    EXPECT_EQ(s.Address, 5);
    // IOUT? sent to address 5 never reaches the supply at 6, so it records no command.
    EXPECT_EQ(supply.CommandCount, 0);
}

TEST(SimGpib, OverTheGatewaySocket)
{
    tSimRig rig;
    ASSERT_EQ(rig.Control("supply iout 1.25"), "OK");
    tPosixTcpClient c;
    c.SetHost(rig.Host(tBoardEndpoint::Gpib));
    c.SetPort(rig.Port(tBoardEndpoint::Gpib));
    // The 3000 ms read timeout makes ReadExact fail instead of hanging if the answer never comes.
    c.SetReadTimeout(3000);
    c.Connect();
    // The first line ends in CR LF and the others in LF alone; both must end a line.
    const std::string lines = "++addr 6\r\n++auto 1\nVSET 5\nIOUT?\n";
    c.Write(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
    uint8_t answer[6];
    // "1.250\n" is exactly six bytes, the current set through the control channel at 1.25 A.
    c.ReadExact(answer, sizeof answer);
    EXPECT_EQ(std::string(answer, answer + 6), "1.250\n");
    const nlohmann::json s = nlohmann::json::parse(rig.Control("status"));
    // The supply's recorded commands hold only the instrument lines; "++addr" and "++auto" are
    // absent.
    EXPECT_EQ(s["supply"]["commands"], nlohmann::json::array({"VSET 5", "IOUT?"}));
}

TEST(SimGpib, ThePartModelSetsTheSupplyLoadTheClassIIAnswerAndTheInputs)
{
    tSimRig rig;
    // Loading the model over the control channel must answer "OK" before status shows its supply,
    // Class II and input values.
    ASSERT_EQ(rig.Control(std::string("load ") + SIM_PARTS_DIR + "/demo-good.json"), "OK");
    const nlohmann::json s = nlohmann::json::parse(rig.Control("status"));
    EXPECT_EQ(s["supply"]["iout"], 0.35);
    EXPECT_EQ(s["classII"]["reply"], "34CD");
    EXPECT_EQ(s["inputs"], 0xFA);  // active low: inputs 1 and 3 on
}

}  // namespace
