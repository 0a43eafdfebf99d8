// collector: the line program for stations run in collector mode. It listens on the collector
// socket, starts the station with "ZEV" and the two supply numbers, prints every verdict with
// a time stamp, and starts the station again for the next part.
//
//   collector [--socket PATH] [--v5 N] [--v24 N] [--parts N] STATION_PROGRAM
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/CollectorLink.h"
#include "tools/ToolCli.h"

extern char** environ;

namespace {
std::atomic<bool> Stop{false};

extern "C" void OnStop(int)
{
    Stop = true;
}

struct tOptions {
    std::string Socket = DefaultCollectorSocket();
    std::string V5 = "5";
    std::string V24 = "24";
    long Parts = 0;  ///< 0: until stopped
    std::string Station;
};

std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

/// The station with "ZEV", V5 and V24 as its command line; -1 when it cannot be started.
pid_t StartStation(const tOptions& o)
{
    std::vector<std::string> args{o.Station, "ZEV", o.V5, o.V24};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, o.Station.c_str(), nullptr, nullptr, argv.data(), environ);
    if (err != 0) {
        std::cerr << "collector: cannot start " << o.Station << ": " << std::strerror(err) << "\n";
        return -1;
    }
    std::cout << TimeStamp() << " station started (pid " << pid << ")" << std::endl;
    return pid;
}

/// True once the station has ended (it ends after handing over its verdict).
bool Ended(pid_t pid)
{
    int status = 0;
    return pid <= 0 || waitpid(pid, &status, WNOHANG) == pid;
}

/// Gives the station five seconds to end by itself (it ends after its verdict), then asks it to.
void EndStation(pid_t pid)
{
    for (int i = 0; i < 50 && !Ended(pid); ++i)
        usleep(100000);
    if (Ended(pid))
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && !Ended(pid); ++i)
        usleep(100000);
}

/// The socket's folder, private to this user, when it does not exist yet.
void MakeSocketFolder(const std::string& socket)
{
    const std::filesystem::path folder = std::filesystem::path(socket).parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder))
        mkdir(folder.c_str(), 0700);
}

int Serve(const tOptions& o)
{
    MakeSocketFolder(o.Socket);
    tCollectorListener listener(o.Socket);
    std::cout << TimeStamp() << " listening on " << o.Socket << std::endl;
    long verdicts = 0;
    pid_t station = StartStation(o);
    while (!Stop && station > 0) {
        std::string verdict;
        if (listener.Receive(verdict, 500)) {
            std::cout << TimeStamp() << " " << verdict << std::endl;
            if (o.Parts > 0 && ++verdicts >= o.Parts)
                break;
        }
        if (Ended(station))
            station = StartStation(o);  // the next part
    }
    EndStation(station);
    return station > 0 || Stop ? EXIT_CLEAN : EXIT_UNREADABLE;
}
}  // namespace

int main(int argc, char** argv)
{
    tOptions o;
    CLI::App app("The line program of collector mode: starts the station with ZEV and the two supply numbers, "
                 "prints each verdict with a time stamp, and starts the station again for the next part.",
                 "collector");
    AddVersionFlag(app, "collector");
    app.add_option("STATION_PROGRAM", o.Station, "The station program (pZandor) to start")->required();
    app.add_option("--socket", o.Socket, "The collector socket")->capture_default_str()->check(NOT_EMPTY);
    app.add_option("--v5", o.V5, "The 5 V supply number given to the station")->capture_default_str();
    app.add_option("--v24", o.V24, "The 24 V supply number given to the station")->capture_default_str();
    app.add_option("--parts", o.Parts, "Stop after N verdicts; 0 runs until stopped")
        ->capture_default_str()
        ->check(CLI::Range(0L, 1000000000L));
    app.footer("Exit codes: 0 stopped; 2 bad arguments; 3 the station could not be started or the socket opened.");
    if (const std::optional<int> exit = ParseCommandLine(app, argc, argv))
        return *exit;
    signal(SIGINT, OnStop);
    signal(SIGTERM, OnStop);
    try {
        return Serve(o);
    } catch (const std::exception& e) {
        std::cerr << "collector: " << e.what() << "\n";
        return EXIT_UNREADABLE;
    }
}
