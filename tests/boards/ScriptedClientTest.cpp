// The in-memory client against the POSIX one: the same peer answers give the same outcome,
// so that tests on the scripted network see what the station meets on a real one.
#include <gtest/gtest.h>

#include "BoardPeers.h"
#include "boards/WireBias.h"
#include "platform/PosixTcpClient.h"
#include "tests/boards/LoopbackPeer.h"

namespace {

// The same four-byte request goes to every peer; only the second test looks at its bytes, to check
// what the scripted peer received.
const tFrame READ_REQUEST = {2, 1, 0, 0};

/// One exchange: "ok <first byte>" or the failure's kind and text, and whether the
/// connection still counts as open afterwards.
std::string Exchange(ITcpClient& client, const std::string& address)
{
    client.SetHost(address);
    client.SetPort(BOARD_PORT);
    // A 50 ms read time-out makes the silent peer end in EIdReadTimeout instead of a long wait.
    client.SetReadTimeout(50);
    std::string outcome;
    try {
        client.Connect();
        // ReadExact wants all BIAS_REPLY_LENGTH bytes, so the peer that closes after 50 bytes ends
        // in EIdConnClosedGracefully rather than a short reply.
        tFrame reply(BIAS_REPLY_LENGTH);
        client.Write(READ_REQUEST.data(), READ_REQUEST.size());
        client.ReadExact(reply.data(), reply.size());
        outcome = "ok " + std::to_string(reply[0]);
    } catch (const EIdException& e) {
        // Kind name and text together let one string check both the exception kind and its
        // message.
        outcome = std::string(e.KindName()) + " " + e.what();
    }
    // The connection state is read after success and failure alike: a reply leaves it open, and
    // every failure case expects it closed.
    return outcome + (client.Connected() ? ", open" : ", closed");
}

struct tCase {
    const char* Name;
    tPeerAnswer Answer;
    // False leaves the address with no peer, real or scripted, so the connect is refused.
    bool Listening;
    std::string Outcome;
};

const tCase CASES[] = {
    {"reply", tPeerAnswer::Reply(Bytes(BIAS_REPLY_LENGTH, {{0, 9}})), true, "ok 9, open"},
    {"silent", tPeerAnswer::Silent(), true, "EIdReadTimeout Read timed out., closed"},
    {"close mid-reply", tPeerAnswer::Close(Bytes(50)), true,
     "EIdConnClosedGracefully Connection Closed Gracefully., closed"},
    {"reset", tPeerAnswer::Reset(), true, "EIdSocketError Socket Error # 10054 Connection reset by peer., closed"},
    {"nobody listening", tPeerAnswer::Silent(), false,
     "EIdSocketError Socket Error # 10061 Connection refused., closed"},
};

}  // namespace

TEST(ScriptedTcpClient, EachAnswerEndsAsItDoesOnARealSocket)
{
    int net = 46;
    for (const tCase& c : CASES) {
        const std::string address = "127.0." + std::to_string(net++) + ".1";
        std::unique_ptr<tLoopbackPeer> real;
        tScriptedNetwork network;
        if (c.Listening) {
            real = std::make_unique<tLoopbackPeer>(address, c.Answer);
            // The scripted listener answers every request just as the real loopback peer does.
            network.Listen(address, BOARD_PORT, [&c](const tFrame&) { return c.Answer; });
        }
        tPosixTcpClient posix;
        tScriptedTcpClient scripted(network);
        EXPECT_EQ(Exchange(posix, address), c.Outcome) << c.Name;
        // Both clients run the identical exchange and must produce the identical string.
        EXPECT_EQ(Exchange(scripted, address), c.Outcome) << c.Name;
    }
}

TEST(ScriptedTcpClient, PeerSeesEachWriteAndCountsConnections)
{
    tScriptedNetwork network;
    std::vector<tFrame> requests;
    network.Listen("127.0.21.33", BOARD_PORT, [&](const tFrame& request) {
        // Each request the peer receives is kept, so the test can check that exactly one arrived
        // and that it matches the bytes written.
        requests.push_back(request);
        return tPeerAnswer::Reply(Bytes(4, {{3, 7}}));
    });
    tScriptedTcpClient client(network);
    client.SetHost("127.0.21.33");
    client.SetPort(BOARD_PORT);
    EXPECT_THROW(client.Write(READ_REQUEST.data(), READ_REQUEST.size()), EIdNotConnected);
    client.Connect();
    client.Write(READ_REQUEST.data(), READ_REQUEST.size());
    tFrame reply(4);
    client.ReadExact(reply.data(), 2);
    client.ReadExact(reply.data() + 2, 2);  // a reply may be read in parts
    EXPECT_EQ(reply, Bytes(4, {{3, 7}}));
    EXPECT_EQ(requests, std::vector<tFrame>{READ_REQUEST});
    client.Connect();  // a second connect drops the first connection
    // Accepted counts connections per address and port: two on the listened address, none on its
    // neighbour.
    EXPECT_EQ(network.Accepted("127.0.21.33", BOARD_PORT), 2u);
    EXPECT_EQ(network.Accepted("127.0.21.34", BOARD_PORT), 0u);
}

TEST(ScriptedTcpClient, APeerThatStopsListeningClosesItsOpenConnections)
{
    tScriptedNetwork network;
    network.Listen("127.0.21.1", BOARD_PORT, [](const tFrame&) { return tPeerAnswer::Reply(Bytes(4)); });
    tScriptedTcpClient client(network);
    client.SetHost("127.0.21.1");
    client.SetPort(BOARD_PORT);
    client.Connect();
    // Stopping closes connections already open, so the client reports closed without any exchange,
    // and a new connect is refused.
    network.StopListening("127.0.21.1", BOARD_PORT);
    EXPECT_FALSE(client.Connected());
    try {
        client.Connect();
        FAIL() << "connected to nobody";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.Code, WSAECONNREFUSED);
    }
}
