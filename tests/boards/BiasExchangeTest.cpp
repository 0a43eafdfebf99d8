// The bias exchange with boards 1 to 6 and the zero-bias frames, against peers.
#include <gtest/gtest.h>

#include <memory>

#include "BoardPeers.h"
#include "boards/tPE2013.h"
#include "platform/StationLog.h"

namespace {

/// A bias reply whose byte i is (200 + i) mod 256.
tFrame BiasReply()
{
    // BIAS_REPLY_LENGTH decides how far the bytes run; values wrap past 255.
    tFrame r(BIAS_REPLY_LENGTH);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(200 + i);
    return r;
}

void ExpectShownOnce(const tTestStation& st, const std::string& text)
{
    ASSERT_EQ(st.Pump.Messages.size(), 1u);
    EXPECT_EQ(st.Pump.Messages[0], text);
    EXPECT_TRUE(StationLog().Contains(text));
}

/// A board image with byte i = i, Hs and Address as given.
void FillImage(tPE2013& board, uint8_t hs, uint8_t address)
{
    for (size_t i = 0; i < board.DataBytes.size(); ++i)
        board.DataBytes[i] = static_cast<uint8_t>(i);
    board.SetHs(hs);
    board.SetAddress(address);
}

}  // namespace

TEST(BiasExchange, ReadBoardSendsTheFourByteReadAndTakesTheReply)
{
    tTestStation st(60);
    tScriptedPeer peer(st.Network, st.Ip(33), tPeerAction::Reply(BiasReply()));
    tPE2013 board(st.Link);
    FillImage(board, 0, 1);

    board.ReadBoard(2);

    // The read request is 2, the board, 0, 0. Image byte i takes reply byte i+2 for 102 bytes, so
    // byte 0 gets 202. A read leaves bytes 102-127 at zero, not at FillImage's values, and takes
    // the board as its address.
    EXPECT_EQ(st.Written("2133"), (std::vector<tFrame>{{2, 2, 0, 0}}));
    for (size_t i = 0; i < 102; ++i)
        EXPECT_EQ(board.DataBytes[i], static_cast<uint8_t>(200 + i + 2)) << "image byte " << i;
    for (size_t i = 102; i < 128; ++i)
        EXPECT_EQ(board.DataBytes[i], 0) << "image byte " << i;
    EXPECT_EQ(board.Address(), 2);
    EXPECT_TRUE(st.Pump.Messages.empty());
}

TEST(BiasExchange, ARefusingEndpointIsTriedAgainOnlyAfterItsBackOff)
{
    tTestStation st(249);
    tPE2013 board(st.Link);
    FillImage(board, 0, 1);
    // Three seconds of read passes, one a millisecond, while nobody listens at 2133: the
    // refusal is shown once, the held attempts counted with it.
    for (int ms = 0; ms < 3000; ++ms, st.Clock.Advance(1))
        board.ReadBoard(1);
    EXPECT_EQ(st.Pump.Messages,
              std::vector<std::string>{"EIdSocketError DTCPCOMM - Connection Refused : " + st.Ip(33)});
    // The board is back: it is tried once the back-off in force has passed, not before.
    tScriptedPeer peer(st.Network, st.Ip(33), tPeerAction::Reply(BiasReply()));
    // The peer is listening again, but the back-off has not run out, so no connection is made.
    board.ReadBoard(1);
    EXPECT_EQ(peer.Accepted(), 0u);
    st.Clock.Advance(LONGEST_BACK_OFF_MS);
    board.ReadBoard(1);
    EXPECT_EQ(peer.Accepted(), 1u);
    EXPECT_EQ(board.DataBytes[0], 202);
}

TEST(BiasExchange, ReadRequestCarriesImageByteOne)
{
    tTestStation st(61);
    tScriptedPeer peer(st.Network, st.Ip(34), tPeerAction::Reply(BiasReply()));
    tPE2013 board(st.Link);
    FillImage(board, 0, 4);
    // Command 0 sends the four-byte read; its last byte is image byte 1, which FillImage set to 1.
    board.SwapDS(0);
    EXPECT_EQ(st.Written("2134"), (std::vector<tFrame>{{2, 4, 0, 1}}));
}

TEST(BiasExchange, CommandSendsImageBytesZeroTo77AndKeepsTheTail)
{
    tTestStation st(62);
    tScriptedPeer peer(st.Network, st.Ip(35), tPeerAction::Reply(BiasReply()));
    tPE2013 board(st.Link);
    FillImage(board, 0, 5);

    // The frame is 2, the board, then image bytes 0-77 with byte 0 replaced by the command: 80
    // bytes. The return value is the new image byte 0, that is reply byte 2 = 202. Bytes 102-127
    // keep FillImage's values here.
    EXPECT_EQ(board.SwapDS(7), static_cast<uint8_t>(202));

    tFrame expected = {2, 5, 7};
    for (uint8_t i = 1; i <= 77; ++i)
        expected.push_back(i);
    EXPECT_EQ(st.Written("2135"), std::vector<tFrame>{expected});
    ASSERT_TRUE(peer.WaitForRequests(1));
    EXPECT_EQ(peer.Requests()[0], expected);
    for (size_t i = 102; i < 128; ++i)
        EXPECT_EQ(board.DataBytes[i], i) << "image byte " << i;
    EXPECT_EQ(board.Address(), 5);
}

TEST(BiasExchange, EachBoardPairHasItsEndpoint)
{
    tTestStation st(63);
    tScriptedPeer p33(st.Network, st.Ip(33), tPeerAction::Reply(BiasReply()));
    tScriptedPeer p34(st.Network, st.Ip(34), tPeerAction::Reply(BiasReply()));
    tScriptedPeer p35(st.Network, st.Ip(35), tPeerAction::Reply(BiasReply()));
    tPE2013 board(st.Link);
    for (uint8_t b = 1; b <= 6; ++b)
        board.ReadBoard(b);
    // Boards 1-2 go to 2133, 3-4 to 2134 and 5-6 to 2135, the same split the failure test uses for
    // its host.
    const std::vector<std::string> order = {"2133", "2133", "2134", "2134", "2135", "2135"};
    EXPECT_EQ(st.WriteOrder(), order);
    // One connection per endpoint, kept open between exchanges.
    EXPECT_EQ(p33.Accepted(), 1u);
    EXPECT_THROW(board.ReadBoard(0), std::out_of_range);
    EXPECT_THROW(board.ReadBoard(7), std::out_of_range);
}

TEST(BiasExchange, BoardSevenOrAboveExchangesNothing)
{
    tTestStation st(64);
    tPE2013 board(st.Link);
    FillImage(board, 0, 7);
    const auto before = board.DataBytes;
    // For board 7 or above the command is only stored in byte 0 and returned; the journal stays
    // empty. ReadBoard refuses such boards instead.
    EXPECT_EQ(board.SwapDS(9), 9);
    board.DataBytes[0] = 0;
    EXPECT_EQ(board.DataBytes, before);
    EXPECT_TRUE(st.Journal.empty());
}

TEST(BiasExchange, FailuresAreShownAndTheImageKeepsItsOwnBytes)
{
    enum tFault { REFUSED, RESET, NOT_CONNECTED };
    // net, board, fault, kind and fixed text, own text after the address
    const struct {
        int Net;
        uint8_t Board;
        tFault Fault;
        std::string Text;
        std::string Tail;
    } cases[] = {
        {65, 1, REFUSED, "EIdSocketError DTCPCOMM - Connection Refused : ", ""},
        {66, 4, RESET, "EIdSocketError DTCPCOMM - Connection Refused : ", ""},
        {67, 2, NOT_CONNECTED, "EIdNotConnected DTCPCOMM - Connection Error : ", " Not Connected"},
        {68, 3, NOT_CONNECTED, "EIdNotConnected DTCPCOMM - Connection Error : ", " Not Connected"},
        {69, 6, NOT_CONNECTED, "EIdNotConnected DTCPCOMM - Connection Error : ", "Not Connected"},
    };
    for (const auto& c : cases) {
        tTestStation st(c.Net);
        // Board b is served by .33, .34 or .35 in pairs, as the exchange order showed.
        const int host = c.Board <= 2 ? 33 : c.Board <= 4 ? 34 : 35;
        std::unique_ptr<tScriptedPeer> peer;
        if (c.Fault != REFUSED)
            peer = std::make_unique<tScriptedPeer>(st.Network, st.Ip(host), tPeerAction::Reset());
        if (c.Fault == NOT_CONNECTED) {
            ITcpClient& client = host == 33 ? st.Tcp2133 : host == 34 ? st.Tcp2134 : st.Tcp2135;
            // The clients are tJournalClient members of the station, so the cast through
            // ITcpClient& is to their real type.
            static_cast<tJournalClient&>(client).FailNextWrite(EIdNotConnected());
        }
        tPE2013 board(st.Link);
        FillImage(board, 0, c.Board);
        auto expected = board.DataBytes;

        EXPECT_EQ(board.SwapDS(3), 3) << c.Net;

        // Only byte 0 changes, taking the command, since the failed exchange brings back no reply.
        // The clock shows the failure costs no waiting.
        expected[0] = 3;
        EXPECT_EQ(board.DataBytes, expected) << c.Net;
        ExpectShownOnce(st, c.Text + st.Ip(host) + c.Tail);
        EXPECT_NEAR(st.Clock.ElapsedMs(), 0, 0.01) << c.Net;
    }
}

TEST(BiasExchange, ReadTimeOutIsShownAndAddsHalfASecond)
{
    tTestStation st(70);
    tScriptedPeer peer(st.Network, st.Ip(34), tPeerAction::Silent());
    // Both the first answer and the default are silent, so no reply ever arrives at 2134.
    peer.Then(tPeerAction::Silent());
    st.Tcp2134.SetReadTimeout(50);
    tPE2013 board(st.Link);
    FillImage(board, 0, 3);
    const auto before = board.DataBytes;

    board.SwapDS(0);

    ExpectShownOnce(st, "EIdReadTimeout DTCPCOMM - Read Time Out Occurred " + st.Ip(34));
    // The 50 ms time-out grows by 500 to 550 after one read time-out.
    EXPECT_EQ(st.Tcp2134.ReadTimeout(), 550u);
    EXPECT_EQ(board.DataBytes, before);
}

TEST(BiasExchange, ReadTimeOutsGrowUntilTheNextZeroBias)
{
    tTestStation st(71);
    tScriptedPeer p33(st.Network, st.Ip(33), tPeerAction::Silent());
    tScriptedPeer p34(st.Network, st.Ip(34), tPeerAction::Silent());
    tScriptedPeer p35(st.Network, st.Ip(35), tPeerAction::Reply(BiasReply()));
    tPE2013 board(st.Link);
    // No read time-out is set on 2135 until the first zero bias sets it to 1000.
    EXPECT_EQ(st.Tcp2135.ReadTimeout(), 0u);  // none until the first zero bias
    board.ZeroBiasAllBoards();
    EXPECT_EQ(st.Tcp2135.ReadTimeout(), 1000u);
    for (uint32_t expected : {1500u, 2000u}) {
        // Each injected time-out adds 500. A successful read of board 6 keeps the grown value, and
        // the next zero bias puts it back to 1000.
        st.Tcp2135.FailNextRead(EIdReadTimeout());
        board.ReadBoard(5);
        EXPECT_EQ(st.Tcp2135.ReadTimeout(), expected);
    }
    board.ReadBoard(6);
    EXPECT_EQ(st.Tcp2135.ReadTimeout(), 2000u);
    board.ZeroBiasAllBoards();
    EXPECT_EQ(st.Tcp2135.ReadTimeout(), 1000u);
    // The same time-out twice in one fault episode is shown once; the repeat is summed up in
    // the log when the board answers again.
    EXPECT_EQ(st.Pump.Messages.size(), 1u);
    EXPECT_TRUE(StationLog().Contains("BOARD MESSAGE REPEATED 1 MORE TIMES: EIdReadTimeout DTCPCOMM"));
}

TEST(BiasExchange, PeerClosingMidReplyPassesToTheCaller)
{
    tTestStation st(72);
    // The peer sends 20 bytes and then closes, so the reply is cut short.
    tScriptedPeer peer(st.Network, st.Ip(33), tPeerAction::Close(Bytes(20)));
    tPE2013 board(st.Link);
    EXPECT_THROW(board.ReadBoard(1), EIdConnClosedGracefully);
    EXPECT_TRUE(st.Pump.Messages.empty());
}

TEST(ZeroBias, SendsTheFrameToAllThreeEndpointsAndClosesThem)
{
    tTestStation st(90);
    tScriptedPeer p33(st.Network, st.Ip(33), tPeerAction::Reply(BiasReply()));
    tScriptedPeer p34(st.Network, st.Ip(34), tPeerAction::Silent());
    tScriptedPeer p35(st.Network, st.Ip(35), tPeerAction::Silent());
    tPE2013 board(st.Link);
    board.ReadBoard(1);  // leaves the 2133 connection open
    st.Journal.clear();

    board.ZeroBiasAllBoards();

    // The zero-bias frame is 80 zero bytes with bytes 1 and 2 set to 1.
    const tFrame zeroBias = Bytes(80, {{1, 1}, {2, 1}});
    const std::vector<std::string> order = {"2133", "2134", "2135"};
    EXPECT_EQ(st.WriteOrder(), order);
    for (tScriptedPeer* peer : {&p34, &p35}) {
        ASSERT_TRUE(peer->WaitForRequests(1));
        EXPECT_EQ(peer->Requests(), std::vector<tFrame>{zeroBias});
    }
    ASSERT_TRUE(p33.WaitForRequests(2));
    EXPECT_EQ(p33.Requests()[1], zeroBias);
    // The 2133 connection left open by ReadBoard is dropped before the zero bias, so that peer
    // accepts a second connection.
    EXPECT_EQ(p33.Accepted(), 2u);  // the open connection was dropped first
    for (ITcpClient* c : {&st.Tcp2133, &st.Tcp2134, &st.Tcp2135}) {
        EXPECT_FALSE(c->Connected());
        EXPECT_EQ(c->ReadTimeout(), 1000u);
    }
    // The zero bias advances the virtual clock by 100 ms, and the silent peers at 2134 and 2135
    // raise no message.
    EXPECT_NEAR(st.Clock.ElapsedMs(), 100, 0.01);
    EXPECT_TRUE(st.Pump.Messages.empty());
}

TEST(ZeroBias, AFailingEndpointIsShownAndTheNextOneStillServed)
{
    tTestStation st(91);
    tScriptedPeer p35(st.Network, st.Ip(35), tPeerAction::Silent());
    tScriptedPeer p34(st.Network, st.Ip(34), tPeerAction::Silent());
    st.Tcp2134.FailNextWrite(EIdNotConnected());
    tPE2013 board(st.Link);

    board.ZeroBiasAllBoards();

    const std::vector<std::string> shown = {
        "EIdSocketError ZBAB2100 - Connection Refused : " + st.Ip(33),
        "EIdNotConnected ZBAB2100 - Connection Error : " + st.Ip(34),
    };
    // Failures during the zero bias are tagged ZBAB2100, not DTCPCOMM. The refusal at .33 and the
    // write failure at .34 do not stop the frame from reaching .35.
    EXPECT_EQ(st.Pump.Messages, shown);
    ASSERT_TRUE(p35.WaitForRequests(1));
    EXPECT_EQ(p35.Requests()[0], Bytes(80, {{1, 1}, {2, 1}}));
}
