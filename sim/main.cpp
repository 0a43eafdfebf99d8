// fixture-sim: the whole fixture and a part on loopback, for the demo, the integration tests
// and test engineers checking a test program without hardware.
#include "platform/StationLog.h"
#include "sim/FixtureSim.h"
#include "sim/SimOptions.h"
#include "sim/SimServer.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

tSimServer* RunningServer = nullptr;

void OnSignal(int)
{
    if (RunningServer)
        RunningServer->Stop();
}

}  // namespace

int main(int argc, char** argv)
{
    tSimOptions options;
    std::string error;
    if (!ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "fixture-sim: %s\n%s", error.c_str(), SimUsage().c_str());
        return 2;
    }
    if (options.Help) {
        std::printf("%s", SimUsage().c_str());
        return 0;
    }
    if (!options.LogPath.empty() && !StationLog().OpenFile(options.LogPath)) {
        std::fprintf(stderr, "fixture-sim: cannot open log file %s\n", options.LogPath.c_str());
        return 2;
    }

    tFixtureSim fixture;
    fixture.SetPartConnected(false);
    if (!options.PartPath.empty()) {
        try {
            fixture.LoadModel(options.PartPath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fixture-sim: %s\n", e.what());
            return 2;
        }
        fixture.SetPartConnected(!options.StartRemoved);
        LogLine("fixture-sim: part model " + options.PartPath + (options.StartRemoved ? " (removed)" : " connected"));
    } else {
        LogLine("fixture-sim: no part model; load one on the control channel");
    }

    tSimServer server(fixture, options);
    if (!server.Open(error)) {
        std::fprintf(stderr, "fixture-sim: %s\n", error.c_str());
        return 1;
    }
    RunningServer = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    server.Run();
    RunningServer = nullptr;
    LogLine("fixture-sim: stopped");
    return 0;
}
