// The POSIX client against loopback peers: round trip, the failure kinds and their numbers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "BoardPeers.h"
#include "platform/PosixTcpClient.h"
#include "tests/boards/LoopbackPeer.h"

namespace {

const tFrame READ_REQUEST = {2, 1, 0, 0};

std::string Address(int net, int host)
{
    return "127.0." + std::to_string(net) + "." + std::to_string(host);
}

void PointAt(tPosixTcpClient& client, const std::string& address, uint32_t readTimeoutMs = 0)
{
    client.SetHost(address);
    client.SetPort(BOARD_PORT);
    client.SetReadTimeout(readTimeoutMs);
}

/// A POSIX client that counts the connects it really makes.
class tCountingClient : public tPosixTcpClient {
public:
    void Connect() override
    {
        ++Attempts;
        tPosixTcpClient::Connect();
    }
    int Attempts = 0;
};

/// A paced connect that must fail; its text.
std::string RefusedText(tCountingClient& client)
{
    try {
        client.PacedConnect();
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.Code, WSAECONNREFUSED);
        return e.what();
    }
    ADD_FAILURE() << "the connect went through";
    return "";
}

}  // namespace

TEST(ReconnectBackOff, ARefusingAddressIsTriedAFewTimesASecondWithTheSameFailure)
{
    tVirtualClock clock;
    tCountingClient client;
    client.SetBackOffClock(&clock);
    PointAt(client, Address(247, 1));  // nobody listens there
    // Ten seconds of a loop that reconnects every millisecond: the attempts come 50, 100,
    // 200, 400 and 800 ms apart, then once a second; every held one fails as the refusal did.
    std::set<std::string> texts;
    for (int ms = 0; ms < 10000; ++ms, clock.Advance(1))
        texts.insert(RefusedText(client));
    EXPECT_EQ(texts, std::set<std::string>{"Socket Error # 10061 Connection refused."});
    EXPECT_GE(client.Attempts, 12);
    EXPECT_LE(client.Attempts, 16);
}

TEST(ReconnectBackOff, AnotherAddressIsNotHeldAndAConnectThatGoesThroughEndsIt)
{
    tVirtualClock clock;
    tCountingClient client;
    client.SetBackOffClock(&clock);
    PointAt(client, Address(247, 2));
    RefusedText(client);
    PointAt(client, Address(247, 3));
    RefusedText(client);
    EXPECT_EQ(client.Attempts, 2) << "another address is tried at once";
    // Refused until the delay is at its longest.
    for (int i = 0; i < 6; ++i) {
        clock.Advance(LONGEST_BACK_OFF_MS);
        RefusedText(client);
    }
    ASSERT_EQ(client.Attempts, 8);
    {
        tLoopbackPeer peer(Address(247, 3), tPeerAction::Silent());
        clock.Advance(LONGEST_BACK_OFF_MS);
        client.PacedConnect();
        client.Disconnect();
    }
    // The board is gone again: the first delay, not the longest, stands before the next try.
    RefusedText(client);
    const int attempts = client.Attempts;
    clock.Advance(FIRST_BACK_OFF_MS - 1);
    RefusedText(client);
    EXPECT_EQ(client.Attempts, attempts);
    clock.Advance(1);
    RefusedText(client);
    EXPECT_EQ(client.Attempts, attempts + 1);
}

TEST(PosixTcpClient, WritesAndReadsExactlyThenSeesThePeerClose)
{
    tLoopbackPeer peer(Address(40, 1), tPeerAction::Reply(Bytes(104, {{103, 7}})));
    peer.Then(tPeerAction::Close(Bytes(104, {{0, 9}})));
    tPosixTcpClient client;
    PointAt(client, Address(40, 1));
    EXPECT_FALSE(client.Connected());
    client.Connect();
    EXPECT_TRUE(client.Connected());

    tFrame reply(104);
    client.Write(READ_REQUEST.data(), READ_REQUEST.size());
    client.ReadExact(reply.data(), reply.size());
    EXPECT_EQ(reply[0], 9);
    ASSERT_TRUE(peer.WaitForRequests(1));
    EXPECT_EQ(peer.Requests()[0], READ_REQUEST);
    // The peer closed after its reply: the connection no longer counts as open.
    for (int i = 0; i < 200 && client.Connected(); ++i)
        usleep(1000);
    EXPECT_FALSE(client.Connected());
}

TEST(PosixTcpClient, APeerThatClosedAfterItsReplyIsFoundByTheNextExchangeWhichGoesAgain)
{
    // Right after a reply the connection is taken as open without a peek: the next exchange
    // finds the close itself and sends its request again on a new connection, once.
    tLoopbackPeer peer(Address(40, 7), tPeerAction::Reply(Bytes(104, {{0, 5}})));
    peer.Then(tPeerAction::Close(Bytes(104, {{0, 9}})));
    tCountingClient client;
    PointAt(client, Address(40, 7));
    tFrame reply(104);
    for (const uint8_t expected : {9, 5}) {
        if (!client.Connected())
            client.Connect();
        client.Write(READ_REQUEST.data(), READ_REQUEST.size());
        client.ReadExact(reply.data(), reply.size());
        EXPECT_EQ(reply[0], expected);
    }
    EXPECT_EQ(client.Attempts, 2);
    ASSERT_TRUE(peer.WaitForRequests(2));
    EXPECT_EQ(peer.Requests(), (std::vector<tTcpBytes>{READ_REQUEST, READ_REQUEST}));
}

TEST(PosixTcpClient, ARequestOfSeveralFramesThatFindsTheCloseGoesAgainWhole)
{
    // Frames sent back to back are one request: on a new connection all of them go again, so
    // that no reply is taken for another frame's.
    tLoopbackPeer peer(Address(40, 8), tPeerAction::Reply(Bytes(208, {{0, 5}, {104, 6}})));
    peer.Then(tPeerAction::Close(Bytes(104, {{0, 9}})));
    tCountingClient client;
    PointAt(client, Address(40, 8));
    client.Connect();
    tFrame reply(104);
    client.Write(READ_REQUEST.data(), READ_REQUEST.size());
    client.ReadExact(reply.data(), reply.size());
    EXPECT_EQ(reply[0], 9);

    const tFrame second = {2, 2, 0, 0};
    ASSERT_TRUE(client.Connected()) << "a connection that just answered is taken as open";
    client.Write(READ_REQUEST.data(), READ_REQUEST.size());
    client.WriteMore(second.data(), second.size());
    tFrame replies(208);
    client.ReadExact(replies.data(), replies.size());
    EXPECT_EQ(replies[0], 5);
    EXPECT_EQ(replies[104], 6);
    EXPECT_EQ(client.Attempts, 2);
    ASSERT_TRUE(peer.WaitForRequests(2));
    EXPECT_EQ(peer.Requests().back(), (tTcpBytes{2, 1, 0, 0, 2, 2, 0, 0}));
}

TEST(PosixTcpClient, NotConnectedWhenNoConnectionIsOpen)
{
    tPosixTcpClient client;
    uint8_t b[4] = {};
    try {
        client.Write(b, 4);
        FAIL() << "write without a connection";
    } catch (const EIdNotConnected& e) {
        EXPECT_STREQ(e.what(), "Not Connected");
        EXPECT_STREQ(e.KindName(), "EIdNotConnected");
    }
    EXPECT_THROW(client.ReadExact(b, 4), EIdNotConnected);
}

TEST(PosixTcpClient, RefusedConnectionIsSocketError10061)
{
    tPosixTcpClient client;
    PointAt(client, Address(41, 1));
    try {
        client.Connect();
        FAIL() << "connected to nobody";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.Code, 10061);
        EXPECT_NE(std::string(e.what()).find("10061"), std::string::npos);
        EXPECT_STREQ(e.KindName(), "EIdSocketError");
    }
    EXPECT_FALSE(client.Connected());
}

TEST(PosixTcpClient, ConnectBeyondItsTimeOutIsSocketError10060)
{
    // A listener that never accepts, with its backlog filled, leaves a connect unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(BOARD_PORT);
    ::inet_pton(AF_INET, Address(42, 1).c_str(), &sa.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<std::unique_ptr<tPosixTcpClient>> fillers;
    int code = 0;
    for (int i = 0; i < 8 && code == 0; ++i) {
        auto client = std::make_unique<tPosixTcpClient>();
        PointAt(*client, Address(42, 1));
        client->SetConnectTimeout(100);
        try {
            client->Connect();
        } catch (const EIdSocketError& e) {
            code = e.Code;
        }
        fillers.push_back(std::move(client));
    }
    ::close(listener);
    EXPECT_EQ(code, 10060);
}

TEST(PosixTcpClient, ReplyLaterThanTheReadTimeOutDropsTheConnection)
{
    tLoopbackPeer peer(Address(43, 1), tPeerAction::Silent());
    tPosixTcpClient client;
    PointAt(client, Address(43, 1), 50);
    client.Connect();
    tFrame reply(104);
    client.Write(READ_REQUEST.data(), READ_REQUEST.size());
    EXPECT_THROW(client.ReadExact(reply.data(), reply.size()), EIdReadTimeout);
    // A late reply must not be read as the answer to the next request.
    EXPECT_FALSE(client.Connected());
}

TEST(PosixTcpClient, NoTimeOutIsUnbounded)
{
    const struct {
        uint32_t Asked, Kept;
    } CASES[] = {{0, LONGEST_READ_MS}, {50, 50}, {LONGEST_READ_MS + 1, LONGEST_READ_MS}};
    for (const auto& c : CASES) {
        tPosixTcpClient client;
        client.SetReadTimeout(c.Asked);
        client.SetConnectTimeout(c.Asked);
        EXPECT_EQ(client.BoundedReadTimeout(), c.Kept) << c.Asked;
        EXPECT_EQ(client.BoundedConnectTimeout(), c.Asked == 50 ? 50 : LONGEST_CONNECT_MS) << c.Asked;
    }
}

TEST(PosixTcpClient, WaitOnASilentPeerRunsTheHookAndEndsWhenItSaysSo)
{
    // No time-out of its own: only the hook (the operator closing the window) ends the wait,
    // at the pass that asks for it.
    tLoopbackPeer peer(Address(43, 2), tPeerAction::Silent());
    tPosixTcpClient client;
    PointAt(client, Address(43, 2), 0);
    int passes = 0;
    client.SetWaitHook([&passes] { return ++passes < 3; });
    client.Connect();
    tFrame reply(104);
    client.Write(READ_REQUEST.data(), READ_REQUEST.size());
    EXPECT_THROW(client.ReadExact(reply.data(), reply.size()), EIdAborted);
    EXPECT_EQ(passes, 3);
    EXPECT_FALSE(client.Connected());
}

TEST(PosixTcpClient, ReplySplitAcrossSlicesIsReadWholeWithTheHookBetween)
{
    // The peer sends part of the reply, stays quiet for a few slices, then sends the rest:
    // the read keeps the part, services the window while it waits, and returns the whole.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(BOARD_PORT);
    ::inet_pton(AF_INET, Address(46, 1).c_str(), &sa.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    tFrame sent(104);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7);
    std::thread peer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        ::send(fd, sent.data(), 40, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * WAIT_SLICE_MS));
        ::send(fd, sent.data() + 40, sent.size() - 40, MSG_NOSIGNAL);
        char end;
        ::recv(fd, &end, 1, 0);  // until the client closes
        ::close(fd);
    });
    tPosixTcpClient client;
    PointAt(client, Address(46, 1), LONGEST_READ_MS);
    int passes = 0;
    client.SetWaitHook([&passes] { return ++passes > 0; });
    client.Connect();
    tFrame reply(104);
    EXPECT_NO_THROW(client.ReadExact(reply.data(), reply.size()));
    EXPECT_EQ(reply, sent);
    EXPECT_GT(passes, 0);
    EXPECT_TRUE(client.Connected());
    client.Disconnect();
    peer.join();
    ::close(listener);
}

TEST(PosixTcpClient, PeerClosingMidReplyIsNeitherOfTheThreeKinds)
{
    tLoopbackPeer peer(Address(44, 1), tPeerAction::Close(Bytes(50)));
    tPosixTcpClient client;
    PointAt(client, Address(44, 1));
    client.Connect();
    tFrame reply(104);
    client.Write(READ_REQUEST.data(), READ_REQUEST.size());
    try {
        client.ReadExact(reply.data(), reply.size());
        FAIL() << "a short reply was read";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_STREQ(e.KindName(), "EIdConnClosedGracefully");
    }
    EXPECT_FALSE(client.Connected());
}

TEST(PosixTcpClient, PeerResetIsSocketError10054)
{
    tLoopbackPeer peer(Address(45, 1), tPeerAction::Reset());
    tPosixTcpClient client;
    PointAt(client, Address(45, 1));
    client.Connect();
    tFrame reply(104);
    client.Write(READ_REQUEST.data(), READ_REQUEST.size());
    try {
        client.ReadExact(reply.data(), reply.size());
        FAIL() << "read from a reset connection";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.Code, 10054);
    }
    EXPECT_FALSE(client.Connected());
}

TEST(PosixTcpClient, ErrnoMapsToTheStationsSocketErrorNumbers)
{
    // errno, WinSock number
    const std::pair<int, int> cases[] = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {ETIMEDOUT, 10060}, {ECONNABORTED, 10053}};
    for (const auto& [err, code] : cases) {
        const EIdSocketError e = SocketErrorFromErrno(err);
        EXPECT_EQ(e.Code, code) << err;
        EXPECT_NE(std::string(e.what()).find(std::to_string(code)), std::string::npos) << err;
    }
}
