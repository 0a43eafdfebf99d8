// fixture-sim: the whole fixture and a part on loopback, for the demo, the integration tests
// and test engineers checking a test program without hardware.
#include "platform/StationLog.h"
#include "sim/FixtureSim.h"
#include "sim/SimOptions.h"
#include "sim/SimServer.h"
#include "tools/ToolCli.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Set only while Run is active, so a signal before Open succeeds or after Run returns does
// nothing.
tSimServer* RunningServer = nullptr;

void OnSignal(int)
{
    // Stop only writes one byte to the server's wake pipe, which is why the handler can call it.
    if (RunningServer)
        RunningServer->Stop();
}

}  // namespace

int main(int argc, char** argv)
{
    tSimOptions options;
    tSimArguments arguments;
    CLI::App app("Plays the fixture (boards 2101, 2102, the bias endpoints, the GPIB gateway) and a part on "
                 "loopback.",
                 "fixture-sim");
    AddVersionFlag(app, "fixture-sim");
    AddSimOptions(app, options, arguments);
    app.footer("Exit codes: 0 stopped by SIGINT or SIGTERM; 2 bad arguments; 3 the log, the part model or an "
               "endpoint's address could not be opened.");
    // A value means the run ends here, and main returns it as the exit code.
    if (const std::optional<int> exit = ParseCommandLine(app, argc, argv))
        return *exit;
    std::string error;
    if (!ApplySimArguments(arguments, options, error)) {
        PrintUsageError(app, error);
        return EXIT_USAGE;
    }
    if (!options.LogPath.empty() && !StationLog().OpenFile(options.LogPath)) {
        std::fprintf(stderr, "fixture-sim: cannot open log file %s\n", options.LogPath.c_str());
        return EXIT_UNREADABLE;
    }

    tFixtureSim fixture;
    // The part starts disconnected, so without --part the fixture has no part until the control
    // channel loads one.
    fixture.SetPartConnected(false);
    if (!options.PartPath.empty()) {
        try {
            fixture.LoadModel(options.PartPath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fixture-sim: %s\n", e.what());
            return EXIT_UNREADABLE;
        }
        // --removed leaves a loaded model disconnected until the control channel connects it.
        fixture.SetPartConnected(!options.StartRemoved);
        LogLine("fixture-sim: part model " + options.PartPath + (options.StartRemoved ? " (removed)" : " connected"));
    } else {
        LogLine("fixture-sim: no part model; load one on the control channel");
    }

    tSimServer server(fixture, options);
    if (!server.Open(error)) {
        std::fprintf(stderr, "fixture-sim: %s\n", error.c_str());
        return EXIT_UNREADABLE;
    }
    // Handlers are installed only after every listener is bound.
    RunningServer = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Ignoring SIGPIPE, together with MSG_NOSIGNAL in Send, keeps a vanished peer from ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    server.Run();
    RunningServer = nullptr;
    LogLine("fixture-sim: stopped");
    return EXIT_CLEAN;
}
