// The controller exchange (boards 2101 and 2102) and the standalone read, against peers.
#include <gtest/gtest.h>

#include <memory>

#include "BoardPeers.h"
#include "boards/tMem129.h"
#include "platform/StationLog.h"

namespace {

/// A 2101 reply whose byte i is 100 + i, with byte 1 (the 2102 switch byte) as given.
tFrame Reply2101(uint8_t byte1 = 101)
{
    tFrame r(CONTROLLER_REPLY_LENGTH);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(100 + i);
    // Set last, so the caller's value replaces the 100 + i pattern; the default 101 is what the
    // pattern gives anyway.
    r[1] = byte1;
    return r;
}

// Byte 1 is the status. LineBoardStatusGivesResetAndPartConnected shows that bit 0 clear turns Hs
// into 0x52 and bit 1 set makes image byte 4 read 1.
tFrame Reply2102(uint8_t status)
{
    return Bytes(LINE_REPLY_LENGTH, {{1, status}});
}

/// A station with peers for boards 2101 and 2102 (either may be left out: refused) and a
/// board object to exchange with.
struct tControllerRig {
    // St is declared first, so St.Link exists when Mem is built, and the peers are destroyed
    // before the station. A peer that is left out leaves its address refused.
    tControllerRig(int net, bool with2101 = true, bool with2102 = true) : St(net), Mem(St.Link)
    {
        if (with2101)
            P2101 = std::make_unique<tScriptedPeer>(St.Network, St.Ip(1), tPeerAction::Reply(Reply2101()));
        if (with2102)
            P2102 = std::make_unique<tScriptedPeer>(St.Network, St.Ip(2), tPeerAction::Reply(Reply2102(0x03)));
    }

    void ExpectShownOnce(const std::string& text)
    {
        // ASSERT only leaves this helper; the caller's later checks still run.
        ASSERT_EQ(St.Pump.Messages.size(), 1u);
        EXPECT_EQ(St.Pump.Messages[0], text);
        // The text must also reach the station log, not just the message pump.
        EXPECT_TRUE(StationLog().Contains(text));
    }

    tTestStation St;
    std::unique_ptr<tScriptedPeer> P2101;
    std::unique_ptr<tScriptedPeer> P2102;
    tMem129 Mem;
};

}  // namespace

// Each case traces one bit: 0x01 and 0x10 both land on 0x10, 0x20 goes to 0x08, 0x40 to 0x04 and
// 0x80 to 0x02. So 0x0A (0x02 | 0x08) becomes 0xA0, and 0xFF becomes 0xFE because output bit 0 is
// never set.
TEST(RearrangeHsFor2101, MovesEachBitToItsPlace)
{
    // Hs, sent to board 2101
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x00, 0x00}, {0x01, 0x10}, {0x11, 0x10}, {0x80, 0x02}, {0x10, 0x10}, {0x02, 0x20},
        {0x04, 0x40}, {0x08, 0x80}, {0x20, 0x08}, {0x40, 0x04}, {0xFF, 0xFE}, {0x0A, 0xA0},
    };
    for (const auto& [hs, sent] : cases)
        EXPECT_EQ(RearrangeHsFor2101(hs), sent) << int(hs);
}

TEST(ControllerExchange, SendsTheControllerFrameAndArrangesTheReply)
{
    tControllerRig rig(50);
    rig.St.Link.V5 = 0x40;
    rig.St.Link.V24 = 24;
    rig.Mem.DataBytes.fill(9);
    rig.Mem.DataBytes[0] = 0x80;
    rig.Mem.DataBytes[1] = 0x11;
    rig.Mem.DataBytes[2] = 0x22;
    rig.Mem.DataBytes[3] = 0x04;
    rig.Mem.SetAddress(3);

    EXPECT_EQ(rig.Mem.DoTCPCommunications(0), 0);

    // Hs 0x80 goes out as 0x02, bytes 1 and 2 as they stand, byte 3 as 0x44 with image byte 3 at
    // 0x04 and V5 at 0x40, and byte 4 as V24.
    EXPECT_EQ(rig.St.Written("2101"),
              std::vector<tFrame>{Bytes(10, {{0, 0x02}, {1, 0x11}, {2, 0x22}, {3, 0x44}, {4, 24}})});
    // image byte, value: reply byte i is 100 + i, moved as the controller image keeps them;
    // byte 4 comes from board 2102 (status 0x03: no reset, no part).
    const uint8_t head[22] = {100, 101, 102, 118, 1,   105, 110, 111, 110, 111, 110,
                              111, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117};
    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ(rig.Mem.DataBytes[i], head[i]) << "image byte " << i;
    for (size_t i = 22; i < 40; ++i)
        EXPECT_EQ(rig.Mem.DataBytes[i], 100 + i) << "image byte " << i;
    // The fill(9) above is cleared here: bytes past the reply come back zero.
    for (size_t i = 40; i < 129; ++i)
        EXPECT_EQ(rig.Mem.DataBytes[i], 0) << "image byte " << i;
    EXPECT_EQ(rig.Mem.Address(), 0);
    // The status fields take reply bytes 18 and 19, and Address is back at 0 after being set to 3.
    EXPECT_EQ(rig.St.Link.TTLStatus, 118);
    EXPECT_EQ(rig.St.Link.V24Status, 119);
    EXPECT_EQ(rig.St.Written("2102"), std::vector<tFrame>{Bytes(8)});
    EXPECT_EQ(rig.Mem.IPAddr, rig.St.Ip(2));
    EXPECT_TRUE(rig.St.Pump.Messages.empty());
}

TEST(ControllerExchange, SwitchesBoard2102OnAndOffZeroingTheBiasBoardsFirst)
{
    tControllerRig rig(51);
    // The bias peers never answer; the test only checks that the zeroing frame reaches them.
    tScriptedPeer b33(rig.St.Network, rig.St.Ip(33), tPeerAction::Silent());
    tScriptedPeer b34(rig.St.Network, rig.St.Ip(34), tPeerAction::Silent());
    tScriptedPeer b35(rig.St.Network, rig.St.Ip(35), tPeerAction::Silent());
    // 2101 reply byte 1 per exchange, and the 2102 request it must cause
    const std::pair<uint8_t, tFrame> steps[] = {
        {0, Bytes(8, {{0, 3}, {1, 0}})}, {0, Bytes(8, {{0, 0}, {1, 1}})}, {5, Bytes(8, {{0, 4}, {1, 1}})},
        {7, Bytes(8, {{0, 0}, {1, 0}})}, {0, Bytes(8, {{0, 3}, {1, 0}})},
    };
    const bool onAfter[] = {true, true, false, false, true};
    for (const auto& step : steps)
        rig.P2101->Then(tPeerAction::Reply(Reply2101(step.first)));

    for (size_t i = 0; i < std::size(steps); ++i) {
        // Cleared so Written and WriteOrder show only this exchange.
        rig.St.Journal.clear();
        rig.Mem.SwapDS(0);
        EXPECT_EQ(rig.St.Written("2102"), std::vector<tFrame>{steps[i].second}) << "exchange " << i;
        EXPECT_EQ(rig.Mem.TwentyOneOTwoOn, onAfter[i]) << "exchange " << i;
        // Exchange 2 switches 2102 off, and the three bias boards are written between 2101 and
        // 2102.
        if (i == 2) {
            const std::vector<std::string> order = {"2101", "2133", "2134", "2135", "2102"};
            EXPECT_EQ(rig.St.WriteOrder(), order);
        }
    }
    const tFrame zeroBias = Bytes(80, {{1, 1}, {2, 1}});
    for (tScriptedPeer* peer : {&b33, &b34, &b35}) {
        // The bias peers run apart from the exchange, so the request is awaited before it is
        // checked.
        ASSERT_TRUE(peer->WaitForRequests(1));
        EXPECT_EQ(peer->Requests(), std::vector<tFrame>{zeroBias});
    }
}

TEST(ControllerExchange, LineBoardStatusGivesResetAndPartConnected)
{
    tControllerRig rig(52);
    // 2102 reply byte 1, Hs after, image byte 4 after
    const struct {
        uint8_t Status;
        uint8_t Hs;
        uint8_t ConnLS;
    } cases[] = {{0x03, 100, 1}, {0x00, 0x52, 0}, {0x01, 100, 0}, {0x02, 0x52, 1}};
    // All four replies are queued first, and each SwapDS takes the next one. 2101 always answers
    // with byte 0 = 100, so Hs 100 means the status left Hs alone.
    for (const auto& c : cases)
        rig.P2102->Then(tPeerAction::Reply(Reply2102(c.Status)));
    for (const auto& c : cases) {
        EXPECT_EQ(rig.Mem.SwapDS(0), c.Hs) << int(c.Status);
        EXPECT_EQ(rig.Mem.DataBytes[4], c.ConnLS) << int(c.Status);
    }
}

TEST(ControllerExchange, RefusedAt2101WaitsAndGivesUpLeavingEverythingAsItWas)
{
    tControllerRig rig(53, false, true);
    rig.Mem.DataBytes.fill(7);
    rig.Mem.SetAddress(0);
    rig.St.Link.TTLStatus = 77;
    rig.St.Link.V24Status = 78;
    auto before = rig.Mem.DataBytes;

    // 31 is returned when the exchange is given up, and it is also written into image byte 0.
    EXPECT_EQ(rig.Mem.SwapDS(0x10), 31);

    rig.ExpectShownOnce("EIdSocketError DTCPCOMM - Connection Refused : " + rig.St.Ip(1));
    // A refusal costs 1500 ms on the test clock before the exchange gives up.
    EXPECT_NEAR(rig.St.Clock.ElapsedMs(), 1500, 0.01);
    before[0] = 31;
    EXPECT_EQ(rig.Mem.DataBytes, before);
    EXPECT_EQ(rig.St.Link.TTLStatus, 77);
    EXPECT_EQ(rig.St.Link.V24Status, 78);
    // Nothing was written to any board, and 2102 stays switched off.
    EXPECT_TRUE(rig.St.Journal.empty());
    EXPECT_FALSE(rig.Mem.TwentyOneOTwoOn);
}

TEST(ControllerExchange, NotConnectedOrReadTimeOutAt2101GoesOnWithTheRequestBytes)
{
    for (int net : {54, 55}) {
        tControllerRig rig(net);
        rig.Mem.DataBytes[0] = 0x01;
        rig.Mem.DataBytes[1] = 0x33;
        std::string expected;
        if (net == 54) {
            // Net 54 fails the write to 2101 and net 55 fails the read.
            rig.St.Tcp2101.FailNextWrite(EIdNotConnected());
            expected = "EIdNotConnected DTCPCOMM - Connection Error : " + rig.St.Ip(1) + " Not Connected";
        } else {
            rig.St.Tcp2101.FailNextRead(EIdReadTimeout());
            expected = "EIdReadTimeout DTCPCOMM - Read Time Out Occurred " + rig.St.Ip(1);
        }

        EXPECT_EQ(rig.Mem.DoTCPCommunications(0), 0);

        rig.ExpectShownOnce(expected);
        EXPECT_NEAR(rig.St.Clock.ElapsedMs(), 0, 0.01);
        // The request bytes stood in for the reply: Hs 0x10, byte 1 0x33; board 2102 then
        // answered 0x03 (no reset, no part).
        EXPECT_EQ(rig.Mem.GetHs(), 0x10);
        EXPECT_EQ(rig.Mem.DataBytes[1], 0x33);
        EXPECT_EQ(rig.Mem.DataBytes[4], 1);
        EXPECT_EQ(rig.St.Written("2102").size(), 1u);
        // The timeout is back at 2000 ms after either failure.
        EXPECT_EQ(rig.St.Tcp2101.ReadTimeout(), 2000u);
    }
}

TEST(ControllerExchange, RefusedAt2102WaitsAndGivesUpAfterTakingThe2101Reply)
{
    tControllerRig rig(56, true, false);
    // Byte 1 of 0 switches 2102 on before it is reached, so TwentyOneOTwoOn stays true even though
    // 2102 then refuses.
    rig.P2101->Then(tPeerAction::Reply(Reply2101(0)));

    EXPECT_EQ(rig.Mem.SwapDS(0), 31);

    rig.ExpectShownOnce("EIdSocketError DTCPCOMM - Connection Refused : " + rig.St.Ip(2));
    EXPECT_NEAR(rig.St.Clock.ElapsedMs(), 1500, 0.01);
    EXPECT_EQ(rig.St.Link.TTLStatus, 118);
    EXPECT_TRUE(rig.Mem.TwentyOneOTwoOn);
    EXPECT_EQ(rig.Mem.DataBytes[4], 104);  // the raw 2101 byte: a board failure to GetConnLS
}

TEST(ControllerExchange, NotConnectedAt2102GoesOnWithoutInventingResetOrPart)
{
    tControllerRig rig(57);
    rig.St.Tcp2102.FailNextWrite(EIdNotConnected());

    // Hs stays the 2101 reply's 100, with no 0x52 and no wait, because 2102 never answered.
    EXPECT_EQ(rig.Mem.SwapDS(0), 100);

    rig.ExpectShownOnce("EIdNotConnected DTCPCOMM - Connection Error : " + rig.St.Ip(2) + "Not Connected");
    EXPECT_NEAR(rig.St.Clock.ElapsedMs(), 0, 0.01);
    EXPECT_EQ(rig.Mem.DataBytes[4], 104);
}

TEST(ControllerExchange, PeerClosingMidReplyPassesToTheCaller)
{
    tControllerRig rig(58);
    // Only 12 bytes come before the close; this failure is not handled, so it passes to the caller
    // with nothing shown.
    rig.P2101->Then(tPeerAction::Close(Bytes(12)));
    EXPECT_THROW(rig.Mem.SwapDS(0), EIdConnClosedGracefully);
    EXPECT_TRUE(rig.St.Pump.Messages.empty());
}

TEST(StandaloneRead, KeepsThe2101ReplyAsItCame)
{
    tControllerRig rig(80);
    rig.Mem.TwentyOneOTwoOn = true;
    rig.P2102->Then(tPeerAction::Reply(Reply2102(0x00)));
    rig.Mem.DataBytes.fill(5);

    // The second argument picks the image byte to return, here 118, which is reply byte 18 taken
    // as it came. 129 is past the 129-byte image and throws.
    EXPECT_EQ(rig.Mem.InputFrom2101("ignored", 18), 118);

    // A standalone read sends 2 in byte 0 to 2101, and 0, 1 to 2102 while 2102 is on.
    EXPECT_EQ(rig.St.Written("2101"), std::vector<tFrame>{Bytes(10, {{0, 2}})});
    EXPECT_EQ(rig.St.Written("2102"), std::vector<tFrame>{Bytes(8, {{1, 1}})});
    // Status 0x00 gives Hs 0x52 and image byte 4 = 0, as in the controller exchange.
    EXPECT_EQ(rig.Mem.GetHs(), 0x52);
    EXPECT_EQ(rig.Mem.DataBytes[4], 0);
    for (size_t i = 1; i < 40; ++i) {
        if (i != 4) {
            EXPECT_EQ(rig.Mem.DataBytes[i], 100 + i) << "image byte " << i;
        }
    }
    for (size_t i = 40; i < 129; ++i)
        EXPECT_EQ(rig.Mem.DataBytes[i], 0) << "image byte " << i;
    EXPECT_TRUE(rig.Mem.TwentyOneOTwoOn);
    EXPECT_THROW(rig.Mem.InputFrom2101("", 129), std::out_of_range);
}

TEST(StandaloneRead, Read2014RunsTwentyTwoReadsAndEndsWithTheLastImage)
{
    tControllerRig rig(81);
    rig.St.Link.Pacing = tPacing::AS_WRITTEN;  // every one of the 22 standalone reads
    for (int i = 0; i < 21; ++i)
        rig.P2101->Then(tPeerAction::Reply(Bytes(CONTROLLER_REPLY_LENGTH, {{0, 1}, {5, static_cast<uint8_t>(i)}})));
    rig.P2101->Then(tPeerAction::Reply(Bytes(CONTROLLER_REPLY_LENGTH, {{0, 42}, {5, 21}, {30, 3}})));
    rig.Mem.DataBytes.fill(9);

    EXPECT_EQ(rig.Mem.Read2014(), 42);

    EXPECT_EQ(rig.St.Written("2101").size(), 22u);
    EXPECT_EQ(rig.St.Written("2102").size(), 22u);
    EXPECT_EQ(rig.Mem.DataBytes[5], 21);
    EXPECT_EQ(rig.Mem.DataBytes[30], 3);
    EXPECT_EQ(rig.Mem.Address(), 0);
}

TEST(StandaloneRead, FailureWhileConnectingPassesToTheCaller)
{
    {
        tControllerRig rig(82, false, true);
        // A refusal while connecting throws out of InputFrom2101, unlike SwapDS, which shows it
        // and waits.
        EXPECT_THROW(rig.Mem.InputFrom2101("", 0), EIdSocketError);
        EXPECT_TRUE(rig.St.Pump.Messages.empty());
    }
    {
        tControllerRig rig(83, true, false);
        EXPECT_THROW(rig.Mem.InputFrom2101("", 0), EIdSocketError);
        EXPECT_TRUE(rig.St.Pump.Messages.empty());
    }
}

// Failures after the connection is made are shown once. Both boards are still written once, and
// there is no wait.
TEST(StandaloneRead, ExchangeFailuresAreShownAndTheReadGoesOn)
{
    enum tFault { NOT_CONNECTED_2101, RESET_2101, NOT_CONNECTED_2102, RESET_2102 };
    // net, fault, message after the kind's name (address appended)
    const struct {
        int Net;
        tFault Fault;
        std::string Kind;
        std::string Text;
        int Host;
        std::string Tail;
    } cases[] = {
        {84, NOT_CONNECTED_2101, "EIdNotConnected", " IPF2101 - Connection Error : ", 1, " Not Connected"},
        {85, RESET_2101, "EIdSocketError", " IPF2101 - Connection Refused : ", 1, ""},
        {86, NOT_CONNECTED_2102, "EIdNotConnected", " IPF2102 - Connection Error : ", 2, "Not Connected"},
        {87, RESET_2102, "EIdSocketError", " IPF2102 - Connection Refused : ", 2, ""},
    };
    for (const auto& c : cases) {
        tControllerRig rig(c.Net);
        switch (c.Fault) {
        case NOT_CONNECTED_2101:
            rig.St.Tcp2101.FailNextWrite(EIdNotConnected());
            break;
        case RESET_2101:
            // Reset makes the peer reset the connection, which shows as a refusal.
            rig.P2101->Then(tPeerAction::Reset());
            break;
        case NOT_CONNECTED_2102:
            rig.St.Tcp2102.FailNextWrite(EIdNotConnected());
            break;
        case RESET_2102:
            rig.P2102->Then(tPeerAction::Reset());
            break;
        }

        rig.Mem.InputFrom2101("", 0);

        rig.ExpectShownOnce(c.Kind + c.Text + rig.St.Ip(c.Host) + c.Tail);
        EXPECT_EQ(rig.St.Written("2101").size(), 1u) << c.Net;
        EXPECT_EQ(rig.St.Written("2102").size(), 1u) << c.Net;
        EXPECT_NEAR(rig.St.Clock.ElapsedMs(), 0, 0.01) << c.Net;
    }
}

TEST(StandaloneRead, ReadTimeOutAt2101AddsHalfASecond)
{
    tControllerRig rig(88);
    rig.P2101->Then(tPeerAction::Silent());
    rig.St.Tcp2101.SetReadTimeout(50);

    rig.Mem.InputFrom2101("", 0);

    rig.ExpectShownOnce("EIdReadTimeout IPF2101 - Read Time Out Occurred " + rig.St.Ip(1));
    // A read timeout adds 500 ms to the 50 ms set above.
    EXPECT_EQ(rig.St.Tcp2101.ReadTimeout(), 550u);
    EXPECT_EQ(rig.Mem.GetHs(), 2);  // the request byte stands in for the lost reply
    EXPECT_EQ(rig.St.Written("2102").size(), 1u);
    // The next controller exchange starts again from 2000 ms.
    rig.Mem.SwapDS(0);
    EXPECT_EQ(rig.St.Tcp2101.ReadTimeout(), 2000u);
}
