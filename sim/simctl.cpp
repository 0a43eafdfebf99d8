// simctl: one line to the fixture simulator's control channel and its answer back, so that the
// simulator can be driven from a shell without nc:
//   simctl part remove            simctl fault 2133 refuse
//   simctl --host 127.0.50.100 status
// Options come before the command; every word from the command on is the simulator's. The exit
// code is 0 for an answer that does not start with "ERR", 1 for one that does, 2 for bad
// arguments and 3 when the channel cannot be reached.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "sim/ControlClient.h"
#include "tools/ToolCli.h"

namespace {
constexpr const char* DEFAULT_HOST = "127.0.21.100";
constexpr uint16_t DEFAULT_PORT = 1200;
}  // namespace

int main(int argc, char** argv)
{
    std::string host = DEFAULT_HOST;
    uint16_t port = DEFAULT_PORT;
    CLI::App app("Sends COMMAND WORDS as one line to the fixture simulator's control channel and prints the answer.",
                 "simctl");
    AddVersionFlag(app, "simctl");
    app.add_option("--host", host, "The control channel's address")->capture_default_str()->check(NOT_EMPTY);
    app.add_option("--port", port, "The control channel's port")->capture_default_str()->check(CLI::Range(1, 65535));
    // Everything from the first word on is the simulator's command, options of its own included.
    app.prefix_command();
    app.footer("Usage: simctl [--host ADDRESS] [--port N] COMMAND WORDS...\nExit codes: 0 an answer; 1 an answer "
               "starting \"ERR\"; 2 bad arguments; 3 the control channel "
               "cannot be reached.");
    if (const std::optional<int> exit = ParseCommandLine(app, argc, argv))
        return *exit;
    const std::vector<std::string> words = app.remaining();
    if (words.empty()) {
        PrintUsageError(app, "COMMAND is required");
        return EXIT_USAGE;
    }
    if (words.front().rfind("-", 0) == 0) {
        PrintUsageError(app, "unknown option \"" + words.front() + "\"");
        return EXIT_USAGE;
    }
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    try {
        const std::string answer = ControlLine(host, port, line);
        std::printf("%s\n", answer.c_str());
        return answer.rfind("ERR", 0) == 0 ? EXIT_FINDING : EXIT_CLEAN;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simctl: %s:%u: %s\n", host.c_str(), static_cast<unsigned>(port), e.what());
        return EXIT_UNREADABLE;
    }
}
