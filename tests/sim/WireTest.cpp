// The wire formats and the endpoint table as the station and the simulator share them: for
// every frame kind, what the station's own code sends is understood by the simulator and the
// simulator's answer by the station's code; every TCP row of the table is served.
#include "SimRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <functional>
#include <set>

#include "boards/tClassIILine.h"
#include "boards/tGpib.h"
#include "platform/LanGpibGateway.h"

namespace {

nlohmann::json Status(tSimRig& rig)
{
    return nlohmann::json::parse(rig.Control("status"));
}

bool IsLoopback(const std::string& address)
{
    in_addr a{};
    return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

/// One frame kind's round trip: the station's code exchanges with the simulator, and the test
/// checks what each side took from the other.
struct tRoundTrip {
    tFrameKind Kind;
    std::function<void(tSimRig&)> Run;
};

const tRoundTrip ROUND_TRIPS[] = {
    {tFrameKind::Controller,
     [](tSimRig& rig) {
         ASSERT_EQ(rig.Control("inputs 0xFB"), "OK");  // input 3 on (active low)
         ASSERT_EQ(rig.Control("v24 0x3C"), "OK");
         tPE2014& c = *rig.Controller;
         c.power = 0x05;
         c.modbus = 0x5A;
         EXPECT_EQ(c.getKey(0), 0);
         const nlohmann::json s = Status(rig);
         EXPECT_EQ(s["power"], 0x05);
         EXPECT_EQ(s["modbus"], 0x5A);
         EXPECT_TRUE(c.GetInputs(3));
         EXPECT_FALSE(c.GetInputs(2));
         EXPECT_EQ(rig.Link.TTLStatus, 0xFB);
         EXPECT_EQ(rig.Link.V24Status, 0x3C);
         // The standalone read: the image takes the reply as it comes.
         EXPECT_EQ(c.GetConnLS(), PART_CONNECTED);
         ASSERT_EQ(rig.Control("part remove"), "OK");
         EXPECT_EQ(c.GetConnLS(), NO_PART);
     }},
    {tFrameKind::Line,
     [](tSimRig& rig) {
         tClassIILine line(rig.Link, [](const std::string& text, uint32_t) { ADD_FAILURE() << text; });
         ASSERT_TRUE(line.ActivateMultiplexorChannel(17));
         ASSERT_TRUE(line.SendLine("12AB"));
         ASSERT_EQ(rig.Control("classii reply 34CD"), "OK");
         int polls = 0;
         EXPECT_EQ(line.ReceiveLine("34CD", [&polls] { return static_cast<uint8_t>(++polls > 5 ? 9 : 0); }),
                   CLASSII_LINE_MATCHED);
         const nlohmann::json s = Status(rig);
         EXPECT_EQ(s["mux"], 17);
         EXPECT_EQ(s["classII"]["sent"], nlohmann::json::array({"12AB"}));
         EXPECT_EQ(s["classII"]["acks"], 1);
     }},
    {tFrameKind::Bias,
     [](tSimRig& rig) {
         // A board behind each bias endpoint takes its command at its own address.
         for (int board : {2, 3, 6}) {
             SCOPED_TRACE(board);
             EXPECT_EQ(rig.Command(board, CMD_NEWBIASCONDS), HS_TAKEN);
             EXPECT_EQ(rig.Read(board), HS_IDLE);
             EXPECT_EQ(rig.Boards[board]->Address(), board);
             EXPECT_EQ(Status(rig)["boards"][board - 1]["commands"], 1);
         }
     }},
    {tFrameKind::GpibLines,
     [](tSimRig& rig) {
         ASSERT_EQ(rig.Control("supply iout 1.25"), "OK");
         tLanGpibGateway gateway(std::make_unique<tPosixTcpClient>(), rig.Host(tBoardEndpoint::Gpib),
                                 rig.Port(tBoardEndpoint::Gpib), 3000);
         EXPECT_EQ(gateway.Send(SORENSON, "IOUT?"), GPIB_OK);
         char answer[16] = {};
         uint16_t len = 0;
         EXPECT_EQ(gateway.Enter(answer, sizeof answer, len, SORENSON), GPIB_OK);
         EXPECT_EQ(std::string(answer, len), "1.250");
     }},
};

}  // namespace

TEST(Wire, EveryFrameKindRoundTripsBetweenTheStationsCodeAndTheSimulator)
{
    std::set<tFrameKind> covered;
    for (const tRoundTrip& trip : ROUND_TRIPS) {
        SCOPED_TRACE(static_cast<int>(trip.Kind));
        covered.insert(trip.Kind);
        tSimRig rig;
        trip.Run(rig);
    }
    for (const tBoardEndpointInfo& row : ENDPOINTS) {
        if (IsTcpKind(row.Kind)) {
            EXPECT_TRUE(covered.count(row.Kind)) << row.Name << ": its frame kind has no round trip here";
        }
    }
}

TEST(Wire, TheEndpointTableIsNamedOnLoopbackAndTheSimulatorServesEveryTcpRow)
{
    tSimRig rig;
    std::set<std::string> names;
    for (const tBoardEndpointInfo& row : ENDPOINTS) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(names.insert(row.Name).second) << "names are unique";
        EXPECT_NE(std::string(row.Section), "");
        EXPECT_NE(std::string(row.SettingKey), "");
        const std::optional<tSimEndpoint> served = SimEndpointByName(row.Name);
        if (!IsTcpKind(row.Kind)) {
            EXPECT_FALSE(served) << "an I/O port is not on the network";
            continue;
        }
        EXPECT_TRUE(IsLoopback(row.DefaultAddress)) << row.DefaultAddress;
        ASSERT_TRUE(served);
        EXPECT_EQ(*served, SimEndpoint(row.Id));
        EXPECT_EQ(SimEndpointInfo(*served).Kind, row.Kind);
        EXPECT_EQ(std::string(SimEndpointInfo(*served).Host), row.DefaultAddress);
        EXPECT_EQ(SimEndpointInfo(*served).Port, row.Port);
        tPosixTcpClient c;
        c.SetHost(rig.Host(row.Id));
        c.SetPort(rig.Port(row.Id));
        EXPECT_NO_THROW(c.Connect());
        EXPECT_TRUE(c.Connected());
    }
    // Past the table: only the simulator's own control channel.
    EXPECT_EQ(SimEndpoints().back().Id, SIM_CONTROL);
    EXPECT_EQ(SimEndpoints().size(), SIM_ENDPOINT_COUNT - 1) << "every row but the relay port, and the control channel";
}
