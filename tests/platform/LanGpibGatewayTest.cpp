// The LAN-GPIB gateway adapter on a scripted gateway, a stalled one on loopback, and the relay
// ports.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/LanGpibGateway.h"
#include "platform/PosixTcpClient.h"
#include "platform/RelayPort.h"
#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"
#include "platform/StationLog.h"

namespace {

constexpr const char* GATEWAY = "127.0.88.6";
constexpr int SUPPLY = 6;

/// A gateway that keeps every line it is sent and answers "++read" with Answer, or stays
/// silent when Answer is empty.
struct tGatewayPeer {
    explicit tGatewayPeer(tScriptedNetwork& network)
    {
        network.Listen(GATEWAY, GPIB_GATEWAY_PORT, [this](const tTcpBytes& request) {
            Lines.emplace_back(request.begin(), request.end());
            if (Lines.back().rfind("++read", 0) != 0)
                return tPeerAnswer::Reply({});
            if (Answer.empty())
                return tPeerAnswer::Silent();
            return tPeerAnswer::Reply(tTcpBytes(Answer.begin(), Answer.end()));
        });
    }
    std::vector<std::string> Lines;
    std::string Answer;
};

std::unique_ptr<tLanGpibGateway> Gateway(tScriptedNetwork& network)
{
    return std::make_unique<tLanGpibGateway>(std::make_unique<tScriptedTcpClient>(network), GATEWAY, GPIB_GATEWAY_PORT,
                                             100);
}

/// A gateway on loopback that takes connections and never answers: the kernel completes the
/// connections on the listening socket, nobody reads or writes.
class tStalledGateway {
public:
    explicit tStalledGateway(const char* address)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(GPIB_GATEWAY_PORT);
        ::inet_pton(AF_INET, address, &sa.sin_addr);
        const int one = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(FListen, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(FListen, 4) != 0)
            ADD_FAILURE() << "cannot listen at " << address;
    }
    ~tStalledGateway() { ::close(FListen); }
    tStalledGateway(const tStalledGateway&) = delete;
    tStalledGateway& operator=(const tStalledGateway&) = delete;

private:
    int FListen = ::socket(AF_INET, SOCK_STREAM, 0);
};

}  // namespace

TEST(LanGpibGateway, ClosingTheWindowEndsAWaitOnAStalledGatewayWithinAFewSlices)
{
    constexpr const char* STALLED = "127.0.248.6";
    tStalledGateway stalled(STALLED);
    tVirtualClock clock;
    tScriptedPump pump(clock);
    // A long read time-out: only the close may end the wait.
    tLanGpibGateway bus(std::make_unique<tPosixTcpClient>(), STALLED, GPIB_GATEWAY_PORT, 10000);
    int slices = 0;
    bus.SetWaitHook([&] {
        if (++slices == 3)
            pump.Closed = true;  // the operator closes the window during the third slice
        return pump.ServiceWhileWaiting();
    });
    EXPECT_EQ(bus.Send(SUPPLY, "IOUT?"), GPIB_OK);
    char buffer[16] = {};
    uint16_t len = 0;
    EXPECT_EQ(bus.Enter(buffer, 10, len, SUPPLY), GPIB_ABORTED);
    EXPECT_EQ(slices, 3);
    EXPECT_EQ(len, 0);
}

TEST(LanGpibGateway, EscapesTheBytesTheGatewayWouldTakeAsItsOwn)
{
    const std::string esc(1, '\x1b');
    // data, as sent
    const struct {
        std::string Data;
        std::string Sent;
    } cases[] = {
        {"VSET 12.0", "VSET 12.0"}, {"+5", esc + "+5"}, {"A\r\nB", "A" + esc + "\r" + esc + "\nB"},
        {esc, esc + esc},           {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeGpibData(c.Data), c.Sent) << c.Data;
}

TEST(LanGpibGateway, SetsTheGatewayUpOnceAndAddressesTheInstrument)
{
    tScriptedNetwork network;
    tGatewayPeer peer(network);
    peer.Answer = "0.500\r\n";
    auto bus = Gateway(network);
    EXPECT_EQ(bus->Initialize(21, 0), GPIB_OK);
    EXPECT_EQ(bus->Send(6, "ISET +1.0"), GPIB_OK);
    char buffer[16] = {};
    uint16_t len = 0;
    EXPECT_EQ(bus->Enter(buffer, 10, len, 6), GPIB_OK);
    EXPECT_EQ(std::string(buffer, len), "0.500");
    const std::vector<std::string> expected = {"++mode 1\n", "++auto 0\n", "++eoi 1\n",       "++eos 3\n",
                                               "++mode 1\n", "++addr 6\n", "ISET \x1b+1.0\n", "++read eoi\n"};
    EXPECT_EQ(peer.Lines, expected);
}

TEST(LanGpibGateway, ASilentInstrumentTimesOutAndAMissingGatewayFails)
{
    tScriptedNetwork network;
    {
        tGatewayPeer peer(network);
        auto bus = Gateway(network);
        char buffer[16] = {};
        uint16_t len = 7;
        EXPECT_EQ(bus->Enter(buffer, 10, len, 6), GPIB_TIMEOUT);
        EXPECT_EQ(len, 0);
        // An answer longer than asked for is cut at maxlen and the rest of the line dropped.
        peer.Answer = "123456789012\n";
        EXPECT_EQ(bus->Enter(buffer, 4, len, 6), GPIB_OK);
        EXPECT_EQ(std::string(buffer, len), "1234");
    }
    network.StopListening(GATEWAY, GPIB_GATEWAY_PORT);
    auto bus = Gateway(network);
    EXPECT_NE(bus->Send(6, "CLR"), GPIB_OK);
}

TEST(RelayPort, TheSettingChoosesThePortAndAnUnknownOneIsRefused)
{
    auto port = MakeRelayPort("log");
    port->Write(0x08);
    auto* logging = dynamic_cast<tLoggingRelayPort*>(port.get());
    ASSERT_NE(logging, nullptr);
    EXPECT_EQ(logging->Written, std::vector<uint8_t>{0x08});
    EXPECT_TRUE(StationLog().Contains("RELAY PORT 0x304 := 0x08"));
    EXPECT_THROW(MakeRelayPort("PORTOI"), std::runtime_error);
}
