// The fixture-sim program itself: its command line, and started alone it answers "status".
#include "SimRig.h"
#include "sim/SimOptions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// "--net 127.0.77" gives each endpoint that prefix plus its own last number: 2101 gets .1, bias
// 2135 gets .35, control gets .100 on port 1200.
TEST(SimProgram, OptionsMoveEveryEndpoint)
{
    tSimOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimOptions(
        {"--net", "127.0.77", "--board2102", "127.1.2.3:4000", "--gpib", "127.9.9.9", "--part", "p.json", "--removed"},
        o, error))
        << error;
    EXPECT_EQ(o.Hosts[size_t(tBoardEndpoint::Board2101)], "127.0.77.1");
    EXPECT_EQ(o.Hosts[size_t(tBoardEndpoint::Bias2135)], "127.0.77.35");
    EXPECT_EQ(o.Hosts[size_t(SIM_CONTROL)], "127.0.77.100");
    EXPECT_EQ(o.Ports[size_t(SIM_CONTROL)], 1200);
    // "--board2102" with host:port overrides both parts, while "--gpib" without a port keeps port
    // 1234.
    EXPECT_EQ(o.Hosts[size_t(tBoardEndpoint::Board2102)], "127.1.2.3");
    EXPECT_EQ(o.Ports[size_t(tBoardEndpoint::Board2102)], 4000);
    EXPECT_EQ(o.Hosts[size_t(tBoardEndpoint::Gpib)], "127.9.9.9");
    EXPECT_EQ(o.Ports[size_t(tBoardEndpoint::Gpib)], 1234);
    EXPECT_EQ(o.PartPath, "p.json");
    EXPECT_TRUE(o.StartRemoved);

    const struct {
        std::vector<std::string> Args;
        const char* Says;
    } BAD[] = {
        {{"--board2101", "127.0.0.1:0"}, "bad port"},
        {{"--board2101", "localhost"}, "is not an IPv4 address"},
        {{"--frob", "1"}, "--frob"},
        {{"--part"}, "--part"},
        {{"--net", "10.0.0"}, "does not give loopback addresses"},
    };
    // Each bad argument list must fail with an error that names its problem, such as port 0, a
    // host name, an unknown option, a missing value or a non-loopback net.
    for (const auto& b : BAD) {
        tSimOptions bad;
        EXPECT_FALSE(ParseSimOptions(b.Args, bad, error));
        EXPECT_NE(error.find(b.Says), std::string::npos) << error;
    }
}

// UniqueTestNet depends only on the process id, so the second call gives the child the same prefix
// the parent uses to work out the control address.
TEST(SimProgram, StartedAloneItAnswersStatus)
{
    tSimOptions where;
    where.SetNetwork(UniqueTestNet());
    const std::string net = UniqueTestNet();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // execl returns only if it fails, and then the child leaves with 127 instead of running the
    // parent's test code.
    if (child == 0) {
        ::execl(FIXTURE_SIM_PATH, FIXTURE_SIM_PATH, "--net", net.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string host = where.Hosts[size_t(SIM_CONTROL)];
    const uint16_t port = where.Ports[size_t(SIM_CONTROL)];
    std::string answer;
    // The program needs a moment to open its sockets; give it up to five seconds.
    for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
        try {
            answer = ControlLine(host, port, "status");
        } catch (const EIdException&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_FALSE(answer.empty()) << "no answer on " << host << ":" << port;
    const nlohmann::json s = nlohmann::json::parse(answer);
    // Started without "--part", the fixture reports no part, yet still lists all six boards.
    EXPECT_FALSE(s["part"].get<bool>());
    EXPECT_EQ(s["boards"].size(), 6u);
    // "shutdown" must answer "OK" and make the process end on its own with exit status 0, which
    // waitpid then collects.
    EXPECT_EQ(ControlLine(host, port, "shutdown"), "OK");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
