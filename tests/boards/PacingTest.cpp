// The timed pacing: a run of standalone controller reads that keeps only the last image is
// one read, the reads of 2101 and 2102 go out side by side, and so do bias reads behind
// different endpoints; each board still gets the frames it always got. The as-written
// pacing makes every read, one after the other.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BoardPeers.h"
#include "boards/tPE2013.h"
#include "boards/tPE2014.h"
#include "platform/StationLog.h"

namespace {

/// A 2101 reply with its own bytes 0 to 39, and board 2102's reply with a status byte.
tFrame Reply2101(uint8_t tag)
{
    tFrame r(CONTROLLER_REPLY_LENGTH);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(tag + i);
    return r;
}

tFrame Reply2102(uint8_t status)
{
    return Bytes(LINE_REPLY_LENGTH, {{1, status}});
}

enum tFault {
    NOT_CONNECTED_2101,
    RESET_2101,
    NOT_CONNECTED_2102,
    RESET_2102,
    SILENT_2101,
    RESET_2133,
    NOT_CONNECTED_2134,
    SILENT_2134
};

/// A fault, the message it must show (before and after the address) and the failing host.
struct tFaultCase {
    int Net;
    tFault Fault;
    std::string Text;
    int Host;
    std::string Tail;
};

struct tPacingRig {
    tPacingRig(int net, tPacing pacing) : St(net), PE2014(St.Link)
    {
        St.Link.Pacing = pacing;
        P2101 = std::make_unique<tScriptedPeer>(St.Network, St.Ip(1), tPeerAction::Reply(Reply2101(60)));
        P2102 = std::make_unique<tScriptedPeer>(St.Network, St.Ip(2), tPeerAction::Reply(Reply2102(0x01)));
    }
    /// A first read, so that both connections are open and the next read goes side by side.
    void WarmUp()
    {
        PE2014.InputFrom2101("", 0);
        St.Journal.clear();
    }

    tTestStation St;
    std::unique_ptr<tScriptedPeer> P2101;
    std::unique_ptr<tScriptedPeer> P2102;
    tPE2014 PE2014;
};

TEST(Pacing, Read2014KeepsTheSameImageFromOneReadInsteadOfTwentyTwo)
{
    tPacingRig asWritten(120, tPacing::AS_WRITTEN);
    tPacingRig timed(121, tPacing::TIMED);
    for (tPacingRig* rig : {&asWritten, &timed}) {
        rig->PE2014.DataBytes.fill(9);
        rig->PE2014.Read2014();
    }
    EXPECT_EQ(timed.PE2014.DataBytes, asWritten.PE2014.DataBytes);
    EXPECT_EQ(asWritten.St.Written("2101").size(), 22u);
    EXPECT_EQ(timed.St.Written("2101").size(), 1u);
    EXPECT_EQ(timed.St.Written("2102").size(), 1u);
    // Each board sees the very frames of the as-written read.
    EXPECT_EQ(timed.St.Written("2101")[0], asWritten.St.Written("2101")[0]);
    EXPECT_EQ(timed.St.Written("2102")[0], asWritten.St.Written("2102")[0]);
}

TEST(Pacing, ALoosePartIsStillConfirmedByThreeReads)
{
    // 2102 status after the poll (connected), then the reads: the third shows no part.
    tPacingRig rig(122, tPacing::TIMED);
    for (uint8_t status : {0x01, 0x01, 0x03})
        rig.P2102->Then(tPeerAction::Reply(Reply2102(status)));
    rig.PE2014.DataBytes[CONNLS_POS] = PART_CONNECTED;
    EXPECT_EQ(rig.PE2014.GetConnLS(), NO_PART);
    EXPECT_EQ(rig.St.Written("2101").size(), 3u);
    EXPECT_EQ(rig.St.Written("2102").size(), 3u);
}

TEST(Pacing, SideBySideReadsShowFailuresAsTheReadOneAfterTheOtherDoes)
{
    const tFaultCase cases[] = {
        {123, NOT_CONNECTED_2101, "EIdNotConnected IPF2101 - Connection Error : ", 1, " Not Connected"},
        {124, RESET_2101, "EIdSocketError IPF2101 - Connection Refused : ", 1, ""},
        {125, NOT_CONNECTED_2102, "EIdNotConnected IPF2102 - Connection Error : ", 2, "Not Connected"},
        {126, RESET_2102, "EIdSocketError IPF2102 - Connection Refused : ", 2, ""},
        {127, SILENT_2101, "EIdReadTimeout IPF2101 - Read Time Out Occurred ", 1, ""},
    };
    for (const auto& c : cases) {
        tPacingRig rig(c.Net, tPacing::TIMED);
        rig.WarmUp();
        rig.St.Tcp2101.SetReadTimeout(50);
        switch (c.Fault) {
        case NOT_CONNECTED_2101:
            rig.St.Tcp2101.FailNextWrite(EIdNotConnected());
            break;
        case RESET_2101:
            rig.P2101->Then(tPeerAction::Reset());
            break;
        case NOT_CONNECTED_2102:
            rig.St.Tcp2102.FailNextWrite(EIdNotConnected());
            break;
        case RESET_2102:
            rig.P2102->Then(tPeerAction::Reset());
            break;
        case SILENT_2101:
            rig.P2101->Then(tPeerAction::Silent());
            break;
        default:
            FAIL() << "not a controller fault";
        }
        rig.P2102->Then(tPeerAction::Reply(Reply2102(0x03)));

        rig.PE2014.InputFrom2101("", 0);

        ASSERT_EQ(rig.St.Pump.Messages.size(), 1u) << c.Net;
        EXPECT_EQ(rig.St.Pump.Messages[0], c.Text + rig.St.Ip(c.Host) + c.Tail);
        EXPECT_EQ(rig.St.Written("2101").size(), 1u) << c.Net;
        EXPECT_EQ(rig.St.Written("2102").size(), 1u) << c.Net;
        const bool answered2102 = c.Fault != NOT_CONNECTED_2102 && c.Fault != RESET_2102;
        EXPECT_EQ(rig.PE2014.DataBytes[CONNLS_POS], answered2102 ? NO_PART : 64) << c.Net;  // 2101 reply byte 4 stays
    }
}

TEST(Pacing, AFailureThatPassesToTheCallerLeavesNoReplyBehindOn2102)
{
    tPacingRig rig(128, tPacing::TIMED);
    rig.WarmUp();
    rig.P2101->Then(tPeerAction::Close());  // not one of the handled kinds: it passes on
    rig.P2102->Then(tPeerAction::Reply(Reply2102(0x03)));
    rig.P2102->Then(tPeerAction::Reply(Reply2102(0x01)));
    EXPECT_ANY_THROW(rig.PE2014.InputFrom2101("", 0));

    // The next read takes 2102's own reply, not the one left over from the failed read.
    rig.PE2014.InputFrom2101("", 0);
    EXPECT_EQ(rig.PE2014.DataBytes[CONNLS_POS], PART_CONNECTED);
}

TEST(Pacing, AWaitPollsOnATimeBaseOnlyWithTheTimedPacing)
{
    tPacingRig timed(129, tPacing::TIMED);
    tPacingRig asWritten(130, tPacing::AS_WRITTEN);
    for (tPacingRig* rig : {&timed, &asWritten}) {
        rig->St.Link.TCPProtocol = true;
        EXPECT_TRUE(rig->PE2014.PollDue());
        rig->PE2014.getKey(0);
    }
    EXPECT_FALSE(timed.PE2014.PollDue());
    EXPECT_TRUE(asWritten.PE2014.PollDue());
    timed.St.Clock.Advance(POLL_INTERVAL_MS);
    EXPECT_TRUE(timed.PE2014.PollDue());
}

TEST(Pacing, OneWaitTurnAsEachBoardSeesIt)
{
    // A part on the fixture: the timed turn is the controller exchange alone, the as-written
    // turn the same exchange and then three confirmations of 22 standalone reads.
    tPacingRig timed(131, tPacing::TIMED);
    tPacingRig asWritten(132, tPacing::AS_WRITTEN);
    for (tPacingRig* rig : {&timed, &asWritten}) {
        rig->P2101->Then(tPeerAction::Reply(Bytes(CONTROLLER_REPLY_LENGTH, {{1, 0x99}})));  // keeps 2102 switched off
        rig->PE2014.power = 0x07;
        rig->PE2014.modbus = 0xFB;
        EXPECT_EQ(rig->PE2014.PollKey(0x20), 0);
        EXPECT_EQ(rig->PE2014.DataBytes[CONNLS_POS], PART_CONNECTED);
    }
    const std::vector<tFrame> controller2101 = {Bytes(10, {{0, RearrangeHsFor2101(0x20)}, {1, 0x07}, {2, 0xFB}})};
    EXPECT_EQ(timed.St.Written("2101"), controller2101);
    EXPECT_EQ(timed.St.Written("2102"), std::vector<tFrame>{Bytes(8)});

    const std::vector<tFrame> all2101 = asWritten.St.Written("2101");
    const std::vector<tFrame> all2102 = asWritten.St.Written("2102");
    ASSERT_EQ(all2101.size(), 1u + 3 * 22);
    ASSERT_EQ(all2102.size(), 1u + 3 * 22);
    EXPECT_EQ(all2101[0], controller2101[0]);
    EXPECT_EQ(all2102[0], Bytes(8));
    EXPECT_EQ(all2101[1], Bytes(10, {{0, 2}}));  // a standalone read
}

}  // namespace

namespace {

/// A bias reply whose bytes all carry the tag, so that each image shows which reply it took.
tFrame TaggedBiasReply(uint8_t tag)
{
    return tFrame(BIAS_REPLY_LENGTH, tag);
}

/// Boards 1 and 2 behind 2133, board 3 behind 2134 and board 5 behind 2135; unless scripted
/// otherwise, 2133 answers with tag 12, 2134 with 30 and 2135 with 50.
struct tBiasRig {
    explicit tBiasRig(int net)
            : St(net), P33(St.Network, St.Ip(33), tPeerAction::Reply(TaggedBiasReply(12))),
              P34(St.Network, St.Ip(34), tPeerAction::Reply(TaggedBiasReply(30))),
              P35(St.Network, St.Ip(35), tPeerAction::Reply(TaggedBiasReply(50))), B1(St.Link), B2(St.Link),
              B3(St.Link), B5(St.Link)
    {}
    void ReadAll() { tPE2013::ReadBoards({{&B1, 1}, {&B2, 2}, {&B3, 3}, {&B5, 5}}); }

    tTestStation St;
    tScriptedPeer P33, P34, P35;
    tPE2013 B1, B2, B3, B5;
};

}  // namespace

TEST(Pacing, BiasReadsBehindDifferentEndpointsGoSideBySide)
{
    tBiasRig rig(172);
    rig.P33.Then(tPeerAction::Reply(TaggedBiasReply(11)));
    rig.ReadAll();

    // Each endpoint takes its boards' requests back to back, in the order given.
    EXPECT_EQ(rig.St.WriteOrder(), (std::vector<std::string>{"2133", "2133", "2134", "2135"}));
    EXPECT_EQ(rig.St.Written("2133"), (std::vector<tFrame>{{2, 1, 0, 0}, {2, 2, 0, 0}}));
    EXPECT_EQ(rig.St.Written("2134"), (std::vector<tFrame>{{2, 3, 0, 0}}));
    EXPECT_EQ(rig.St.Written("2135"), (std::vector<tFrame>{{2, 5, 0, 0}}));
    EXPECT_EQ(rig.B1.DataBytes[0], 11);
    EXPECT_EQ(rig.B2.DataBytes[0], 12);
    EXPECT_EQ(rig.B3.DataBytes[0], 30);
    EXPECT_EQ(rig.B5.DataBytes[0], 50);
    EXPECT_EQ(rig.B2.Address(), 2);
    EXPECT_TRUE(rig.St.Pump.Messages.empty());
}

TEST(Pacing, SideBySideBiasReadsShowFailuresAsEachReadAloneDoes)
{
    const tFaultCase cases[] = {
        {173, RESET_2133, "EIdSocketError DTCPCOMM - Connection Refused : ", 33, ""},
        {174, NOT_CONNECTED_2134, "EIdNotConnected DTCPCOMM - Connection Error : ", 34, " Not Connected"},
        {175, SILENT_2134, "EIdReadTimeout DTCPCOMM - Read Time Out Occurred ", 34, ""},
    };
    for (const auto& c : cases) {
        tBiasRig rig(c.Net);
        rig.St.Tcp2134.SetReadTimeout(50);
        switch (c.Fault) {
        case RESET_2133:
            rig.P33.Then(tPeerAction::Reset());
            break;
        case NOT_CONNECTED_2134:
            rig.St.Tcp2134.FailNextWrite(EIdNotConnected());
            break;
        case SILENT_2134:
            rig.P34.Then(tPeerAction::Silent());
            break;
        default:
            FAIL() << "not a bias fault";
        }
        rig.ReadAll();

        ASSERT_EQ(rig.St.Pump.Messages.size(), 1u) << c.Net;
        EXPECT_EQ(rig.St.Pump.Messages[0], c.Text + rig.St.Ip(c.Host) + c.Tail);
        // The boards behind the failed endpoint are all unread, shown once; every board
        // behind another endpoint still takes its own reply.
        EXPECT_EQ(rig.B2.DataBytes[0], c.Host == 33 ? 0 : 12) << c.Net;
        EXPECT_EQ(rig.B2.LastExchangeCompleted(), c.Host != 33) << c.Net;
        EXPECT_EQ(rig.B5.DataBytes[0], 50) << c.Net;
        EXPECT_EQ(rig.B3.DataBytes[0], c.Host == 34 ? 0 : 30) << c.Net;
        EXPECT_EQ(rig.St.Tcp2134.ReadTimeout(), c.Fault == SILENT_2134 ? 550u : 50u) << c.Net;
    }
}

TEST(Pacing, ABiasReadFailureThatPassesToTheCallerLeavesNoReplyBehind)
{
    // Board 1's reply breaks off, which passes on: the replies already on their way from
    // 2134 and 2135 must not be taken as the answers to the next reads there.
    tBiasRig rig(176);
    rig.P33.Then(tPeerAction::Close(Bytes(20)));
    rig.P34.Then(tPeerAction::Reply(TaggedBiasReply(31)));
    rig.P35.Then(tPeerAction::Reply(TaggedBiasReply(51)));
    EXPECT_THROW(rig.ReadAll(), EIdConnClosedGracefully);

    rig.B3.ReadBoard(3);
    rig.B5.ReadBoard(5);
    EXPECT_EQ(rig.B3.DataBytes[0], 30);
    EXPECT_EQ(rig.B5.DataBytes[0], 50);
}
