// Reply latency: a held reply delays only its own endpoint, replies keep their order, and the
// command line and the control channel set it.
#include "SimRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int HELD_MS = 400;         ///< long enough that "not yet" never depends on the machine's speed
constexpr int READ_BOUND_MS = 5000;  ///< a reply that never comes fails the test
const std::vector<uint8_t> BIAS_READ = {2, 1, 0, 0};

/// A plain socket to an endpoint, so a test can see whether a reply has come yet.
class tRawPeer {
public:
    tRawPeer(const std::string& host, uint16_t port) : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
        EXPECT_EQ(::connect(FFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    }
    ~tRawPeer() { ::close(FFd); }
    tRawPeer(const tRawPeer&) = delete;
    tRawPeer& operator=(const tRawPeer&) = delete;

    void Send(const std::vector<uint8_t>& bytes) { ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    bool Waiting(int ms)
    {
        pollfd p{FFd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }
    std::vector<uint8_t> Read(size_t n)
    {
        std::vector<uint8_t> out(n);
        for (size_t got = 0; got < n;) {
            if (!Waiting(READ_BOUND_MS))
                return {};
            const ssize_t r = ::recv(FFd, out.data() + got, n - got, 0);
            if (r <= 0)
                return {};
            got += static_cast<size_t>(r);
        }
        return out;
    }

private:
    int FFd;
};

TEST(SimLatency, AHeldReplyHoldsOnlyItsOwnEndpoint)
{
    tSimRig rig;
    ASSERT_EQ(rig.Control("latency " + std::to_string(HELD_MS) + " 2133"), "OK");
    tRawPeer bias(rig.Host(tBoardEndpoint::Bias2133), rig.Port(tBoardEndpoint::Bias2133));
    bias.Send(BIAS_READ);

    // The controller and the other bias endpoints answer while 2133 still holds its reply.
    rig.Controller->getKey(0);
    EXPECT_EQ(rig.Read(3), 0);
    EXPECT_FALSE(bias.Waiting(0));

    EXPECT_EQ(bias.Read(BIAS_REPLY_LENGTH).size(), BIAS_REPLY_LENGTH);
}

TEST(SimLatency, RepliesKeepTheirOrderWhenTheLatencyDrops)
{
    tSimRig rig;
    ASSERT_EQ(rig.Control("latency " + std::to_string(HELD_MS)), "OK");
    tRawPeer bias(rig.Host(tBoardEndpoint::Bias2133), rig.Port(tBoardEndpoint::Bias2133));
    bias.Send({2, 1, 0, 0});
    ASSERT_FALSE(bias.Waiting(50));
    ASSERT_EQ(rig.Control("latency 0"), "OK");
    bias.Send({2, 2, 0, 0});

    EXPECT_FALSE(bias.Waiting(0));  // the second reply waits behind the first
    const std::vector<uint8_t> both = bias.Read(2 * BIAS_REPLY_LENGTH);
    ASSERT_EQ(both.size(), 2 * BIAS_REPLY_LENGTH);
    EXPECT_EQ(both[1], 1);  // board 1 first (its address comes back in byte 1)
    EXPECT_EQ(both[BIAS_REPLY_LENGTH + 1], 2);
}

TEST(SimLatency, TheControlChannelSetsItAndAnswersAtOnce)
{
    tSimRig rig;
    EXPECT_EQ(rig.Control("latency 3"), "OK");
    EXPECT_EQ(rig.Control("latency 7 2102"), "OK");
    const nlohmann::json latency = nlohmann::json::parse(rig.Control("status"))["latencyMs"];
    EXPECT_EQ(latency["2101"], 3);
    EXPECT_EQ(latency["2102"], 7);
    EXPECT_EQ(latency["gpib"], 3);
    EXPECT_EQ(latency["control"], 0);

    for (const char* bad :
         {"latency", "latency -1", "latency 10001", "latency 2 control", "latency 2 2199", "latency 1 2 3"})
        EXPECT_EQ(rig.Control(bad).rfind("ERROR: ", 0), 0u) << bad;
}

TEST(SimLatency, TheCommandLineSetsEveryFixtureEndpoint)
{
    tSimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({"--latency", "3"}, options, error)) << error;
    EXPECT_EQ(options.LatencyMs, 3);
    for (const char* bad : {"-1", "x", "10001", ""}) {
        tSimOptions o;
        EXPECT_FALSE(ParseSimOptions({"--latency", bad}, o, error)) << bad;
    }
}

}  // namespace
