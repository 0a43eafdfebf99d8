// simctl: one line to the fixture simulator's control channel and its answer back, so that the
// simulator can be driven from a shell without nc:
//   simctl part remove            simctl fault 2133 refuse
//   simctl --host 127.0.50.100 status
// The exit code is 0 for an answer that does not start with "ERR", 1 for one that does, 2 when
// the channel cannot be reached.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "sim/ControlClient.h"

namespace {
constexpr const char* DEFAULT_HOST = "127.0.21.100";
constexpr uint16_t DEFAULT_PORT = 1200;

int Usage()
{
    std::fputs("usage: simctl [--host ADDRESS] [--port N] COMMAND WORDS...\n"
               "  sends COMMAND WORDS as one line to the simulator's control channel\n"
               "  (default 127.0.21.100:1200) and prints the answer\n",
               stderr);
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string host = DEFAULT_HOST;
    int port = DEFAULT_PORT;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (line.empty() && (a == "--host" || a == "--port") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (a == "--host") {
                host = value;
            } else {
                port = std::atoi(value.c_str());
                if (port <= 0 || port > 65535)
                    return Usage();
            }
        } else if (line.empty() && (a == "--help" || a == "-h")) {
            return Usage();
        } else {
            line += (line.empty() ? "" : " ") + a;
        }
    }
    if (line.empty())
        return Usage();
    try {
        const std::string answer = ControlLine(host, static_cast<uint16_t>(port), line);
        std::printf("%s\n", answer.c_str());
        return answer.rfind("ERR", 0) == 0 ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simctl: %s:%d: %s\n", host.c_str(), port, e.what());
        return 2;
    }
}
