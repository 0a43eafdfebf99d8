// The simulated boards as the station's own board objects see them: the bias-board
// handshake, both reply layouts of board 2101, part presence and the operator key through
// tPE2014, and board 2102's two request lengths.
#include "SimRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace {

constexpr uint16_t NO_BIAS = 0xFFFF;
constexpr uint8_t COMBO = 7;

nlohmann::json Status(tSimRig& rig)
{
    return nlohmann::json::parse(rig.Control("status"));
}

/// The resistance the station works out from a controller reading (K 2490).
double Resistance(const tPE2014& c)
{
    return c.GetunkV() * 2490.0 / (c.GetPullV() * std::pow(10.0, c.GetPga()));
}

TEST(SimHandshake, IdleTakenIdle)
{
    tSimRig rig;
    tPE2013& b = *rig.Boards[2];
    EXPECT_EQ(rig.Read(2), 0);
    b.SetBias(0x1234, NO_BIAS, 0x5555, 0x0F);
    b.SetLimits(8, 0x1000, 0x2000, 0x3000, 0x4000);
    EXPECT_EQ(rig.Command(2, COMBO), 2);
    EXPECT_EQ(rig.Read(2), 0);
    // The board kept what the command carried.
    EXPECT_EQ(b.GetHardFeed(), 0x1234);
    EXPECT_EQ(b.GetBiasMap56(), 0x5555);
    EXPECT_EQ(b.GetSpecialBias(), 0x0F);
    EXPECT_FLOAT_EQ(b.GetNewUpper(8), 4.0f);
    EXPECT_FLOAT_EQ(b.GetOldLower(8), 1.0f);
    EXPECT_EQ(Status(rig)["boards"][1]["commands"], 1);
}

TEST(SimHandshake, CommandBitsSayWhatIsTaken)
{
    tSimRig rig;
    tPE2013& b = *rig.Boards[1];
    b.SetBias(0x0000, 0x0000, 0x0000, 0);
    b.SetLimits(1, 0x1000, 0x1000, 0x1000, 0x1000);
    ASSERT_EQ(rig.Command(1, 2), 2);  // limits only
    rig.Read(1);
    EXPECT_EQ(b.GetHardFeed(), NO_BIAS);
    EXPECT_FLOAT_EQ(b.GetNewLower(1), 1.0f);
    b.SetBias(0x0000, 0x0000, 0x0000, 0);
    b.SetLimits(1, 0, 0, 0, 0);
    ASSERT_EQ(rig.Command(1, 1), 2);  // bias only
    rig.Read(1);
    EXPECT_EQ(b.GetHardFeed(), 0);
    EXPECT_FLOAT_EQ(b.GetNewLower(1), 1.0f);
}

TEST(SimHandshake, BusyAnswersComeFirstAndTheCommandWaitsForThem)
{
    tSimRig rig;
    ASSERT_EQ(rig.Control("busy 3 2"), "OK");
    tPE2013& b = *rig.Boards[3];
    EXPECT_EQ(rig.Read(3), 0);
    b.SetBias(0, 0, 0, 0);
    EXPECT_EQ(rig.Command(3, 1), 1);
    EXPECT_EQ(b.GetHardFeed(), NO_BIAS);  // not taken: the board answered with its own words
    b.SetBias(0, 0, 0, 0);
    EXPECT_EQ(rig.Command(3, 1), 1);
    b.SetBias(0, 0, 0, 0);
    EXPECT_EQ(rig.Command(3, 1), 2);
    EXPECT_EQ(b.GetHardFeed(), 0);
    EXPECT_EQ(rig.Read(3), 1);
    EXPECT_EQ(rig.Read(3), 1);
    EXPECT_EQ(rig.Read(3), 0);
    EXPECT_EQ(rig.Read(3), 0);
}

TEST(SimHandshake, ABoardThatNeverTakesACommand)
{
    tSimRig rig;
    ASSERT_EQ(rig.Control("fault board 5 nevertake"), "OK");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.Command(5, 3), 1);
    EXPECT_EQ(rig.Read(5), 0);
    ASSERT_EQ(rig.Control("fault board 5 none"), "OK");
    EXPECT_EQ(rig.Command(5, 3), 2);
    // The other board of the endpoint was never disturbed.
    EXPECT_EQ(rig.Command(6, 3), 2);
}

TEST(SimHandshake, ZeroBiasUnbiasesBothBoardsOfTheEndpoint)
{
    tSimRig rig;
    for (int b : {3, 4}) {
        rig.Boards[b]->SetBias(0, 0, 0, 0xFF);
        ASSERT_EQ(rig.Command(b, 1), 2);
    }
    rig.Boards[3]->ZeroBiasAllBoards();
    const nlohmann::json s = Status(rig);
    for (int b : {2, 3}) {
        EXPECT_EQ(s["boards"][b]["hardFeed"], NO_BIAS);
        EXPECT_EQ(s["boards"][b]["biasMap56"], NO_BIAS);
        EXPECT_EQ(s["boards"][b]["special"], 0);
    }
    EXPECT_TRUE(rig.Pump.Messages.empty());
}

const char* const FOUR_WIRE_PART = R"({"fourWire": {"0x50": 1000, "0xE0": 0.5, "0x60": "open"}})";

TEST(SimController, BothReplyLayoutsGiveTheSameReadings)
{
    tSimRig rig(Model(FOUR_WIRE_PART));
    ASSERT_EQ(rig.Control("inputs 0xA5"), "OK");
    ASSERT_EQ(rig.Control("v24 0x3C"), "OK");
    tPE2014& c = *rig.Controller;

    // Controller exchange with the four-wire selection 0x50.
    c.DataBytes[POWER_POS] = 0x11;  // as getKey puts `power` there
    c.SetModbusOut(0xFB);
    ASSERT_EQ(c.SwapDS(0x50), 0);
    EXPECT_EQ(rig.Link.TTLStatus, 0xA5);
    EXPECT_EQ(rig.Link.V24Status, 0x3C);
    for (uint8_t n = 1; n <= 8; ++n)
        EXPECT_EQ(c.GetInputs(n), ((0xA5 >> (n - 1)) & 1) == 0) << int(n);
    EXPECT_EQ(c.GetPga(), 0);
    EXPECT_NEAR(Resistance(c), 1000.0, 1.0);
    EXPECT_EQ(c.DataBytes[CONNLS_POS], PART_CONNECTED);
    const float unk = c.GetunkV(), pull = c.GetPullV();

    // The standalone read keeps the reply as it comes: same positions, same values.
    c.Read2014();
    for (uint8_t n = 1; n <= 8; ++n)
        EXPECT_EQ(c.GetInputs(n), ((0xA5 >> (n - 1)) & 1) == 0) << int(n);
    EXPECT_EQ(c.GetunkV(), unk);
    EXPECT_EQ(c.GetPullV(), pull);
    EXPECT_EQ(c.DataBytes[CONNLS_POS], PART_CONNECTED);

    const nlohmann::json s = Status(rig);
    EXPECT_EQ(s["power"], 0x11);
    EXPECT_EQ(s["modbus"], 0xFB);
    EXPECT_EQ(s["selection"], 0x50);
    EXPECT_TRUE(rig.Pump.Messages.empty());
}

TEST(SimController, SmallResistancesRaiseTheGainAndOpenReadsNoPullVoltage)
{
    tSimRig rig(Model(FOUR_WIRE_PART));
    tPE2014& c = *rig.Controller;
    ASSERT_EQ(c.SwapDS(0), 0);  // pga 0: board 2102 is switched on
    EXPECT_TRUE(c.TwentyOneOTwoOn);
    ASSERT_EQ(c.SwapDS(0xE0), 0);
    EXPECT_GT(c.GetPga(), 0);
    EXPECT_NEAR(Resistance(c), 0.5, 0.005);
    EXPECT_FALSE(c.TwentyOneOTwoOn);  // a non-zero SonA12 switches board 2102 off
    EXPECT_FALSE(Status(rig)["on2102"].get<bool>());
    ASSERT_EQ(c.SwapDS(0x60), 0);
    EXPECT_EQ(c.GetPullV(), 0.0f);
    EXPECT_EQ(c.GetPga(), 0);
}

TEST(SimController, PartPresenceThroughTPE2014)
{
    tSimRig rig;
    tPE2014& c = *rig.Controller;
    EXPECT_EQ(c.getKey(0), 0);
    EXPECT_EQ(c.GetConnLS(), PART_CONNECTED);
    ASSERT_EQ(rig.Control("part remove"), "OK");
    EXPECT_EQ(c.getKey(0), 0);
    EXPECT_EQ(c.GetConnLS(), NO_PART);
    ASSERT_EQ(rig.Control("part connect"), "OK");
    EXPECT_EQ(c.getKey(0), 0);
    EXPECT_EQ(c.GetConnLS(), PART_CONNECTED);
}

TEST(SimController, AKeyIsReportedOnceThenHeldUntilAcknowledged)
{
    for (int nibble : {0x00, 0x10, 0x50}) {
        SCOPED_TRACE(nibble);
        tSimRig rig;
        tPE2014& c = *rig.Controller;
        ASSERT_EQ(rig.Control("press 0x20"), "OK");
        EXPECT_EQ(c.getKey(nibble), 0x20);
        int held = 0;
        while (c.GetKeyState && held < 5) {
            EXPECT_EQ(c.getKey(nibble), KEY_HELD);
            ++held;
        }
        EXPECT_FALSE(c.GetKeyState);
        EXPECT_EQ(c.getKey(nibble), 0);
        EXPECT_EQ(Status(rig)["key"], 0);
    }
}

TEST(SimController, TheResetInputReadsAsR)
{
    tSimRig rig;
    tPE2014& c = *rig.Controller;
    ASSERT_EQ(rig.Control("reset on"), "OK");
    EXPECT_EQ(c.SwapDS(0), HS_RESET);
    ASSERT_EQ(rig.Control("reset off"), "OK");
    EXPECT_EQ(c.SwapDS(0), 0);
}

/// A raw client on board 2102's endpoint.
struct t2102Client {
    explicit t2102Client(tSimRig& rig)
    {
        Tcp.SetHost(rig.Host(tBoardEndpoint::Board2102));
        Tcp.SetPort(rig.Port(tBoardEndpoint::Board2102));
        Tcp.SetReadTimeout(3000);
        Tcp.Connect();
    }
    std::vector<uint8_t> Exchange(std::vector<uint8_t> frame)
    {
        Tcp.Write(frame.data(), frame.size());
        std::vector<uint8_t> reply(LINE_REPLY_LENGTH);
        Tcp.ReadExact(reply.data(), reply.size());
        return reply;
    }
    tPosixTcpClient Tcp;
};

std::vector<uint8_t> Frame(size_t length, std::initializer_list<uint8_t> head)
{
    std::vector<uint8_t> f(length, 0);
    std::copy(head.begin(), head.end(), f.begin());
    return f;
}

TEST(SimLineBoard, ShortAndLongRequestsAreToldApart)
{
    tSimRig rig;
    ASSERT_EQ(rig.Control("classii reply 12ab"), "OK");
    t2102Client line(rig);
    // 8 bytes that could start a 40-byte frame, answered as the controller exchange.
    EXPECT_EQ(line.Exchange(Frame(LINE_REQUEST_SHORT, {3, 0}))[1], 1);  // no reset, part connected
    EXPECT_EQ(line.Exchange(Frame(LINE_REQUEST_SHORT, {0, 1}))[1], 1);
    // A first receive poll and a further one, each one 40-byte frame with one answer.
    for (uint8_t poll : {5, 0}) {
        const std::vector<uint8_t> reply = line.Exchange(Frame(LINE_REQUEST_LONG, {poll}));
        EXPECT_EQ(std::string(reply.begin() + 3, reply.begin() + 7), "12AB");
        EXPECT_EQ(reply[7], 0);
    }
    // The controller exchange with board 2102 off, in the middle of a receive and after it.
    EXPECT_EQ(line.Exchange(Frame(LINE_REQUEST_SHORT, {0, 0}))[1], 1);
    line.Exchange(Frame(LINE_REQUEST_LONG, {6}));
    EXPECT_EQ(line.Exchange(Frame(LINE_REQUEST_SHORT, {0, 0}))[1], 1);
    // Send "12AB": 2, 0, "2", count "4", the digits, "0" up to byte 30.
    std::vector<uint8_t> send = Frame(LINE_REQUEST_LONG, {2, 0, '2', '4', '1', '2', 'A', 'B'});
    std::fill(send.begin() + 8, send.begin() + 31, '0');
    line.Exchange(send);
    line.Exchange(Frame(LINE_REQUEST_LONG, {1, 0, 0, 17}));  // multiplexer channel 17

    const nlohmann::json s = Status(rig);
    EXPECT_EQ(s["frames"]["2102"], 9);
    EXPECT_TRUE(s["on2102"].get<bool>());
    EXPECT_EQ(s["switchCommands"], 1);
    EXPECT_EQ(s["classII"]["sent"], nlohmann::json::array({"12AB"}));
    EXPECT_EQ(s["classII"]["polls"], 2);
    EXPECT_EQ(s["classII"]["acks"], 1);
    EXPECT_EQ(s["mux"], 17);
}

TEST(SimLineBoard, ATwelveDigitLineIsCountedAsI)
{
    tSimRig rig;
    t2102Client line(rig);
    std::vector<uint8_t> send = Frame(LINE_REQUEST_LONG, {2, 0, '2', 'I'});
    const std::string digits = "0123456789AB";
    std::copy(digits.begin(), digits.end(), send.begin() + 4);
    std::fill(send.begin() + 16, send.begin() + 31, '0');
    line.Exchange(send);
    EXPECT_EQ(Status(rig)["classII"]["sent"], nlohmann::json::array({digits}));
}

}  // namespace
