// stationtool line init URL | line push STATION_DIR URL [--test NAME] [--by NAME] |
// line status URL | line push-journal STATION_DIR URL | line history URL [--test NAME] [--last N]:
// the line's tables on its PostgreSQL server, publishing a station's programs to it, the
// stations that read them with the runs each has still to forward, a one-shot forward of a
// station's complete runs into the line's journal, and the history of the versions pushed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "line/LineForward.h"
#include "line/LineHistory.h"
#include "line/LineJournal.h"
#include "line/LinePush.h"
#include "line/LineSchema.h"
#include "line/PgConnection.h"
#include "platform/IniFile.h"
#include "tools/stationtool.h"

namespace {
int RunLineInit(const std::string& url)
{
    tPgConnection server(url);
    std::printf("%s\n", InitLine(server).c_str());
    return EXIT_CLEAN;
}

const char* const PUSH_USAGE = "stationtool line push STATION_DIR URL [--test NAME] [--by NAME]";
const char* const HISTORY_USAGE = "stationtool line history URL [--test NAME] [--last N]";
/// The most versions --last takes.
constexpr long MAX_LAST = 1000000;

/// A command's arguments that do not make one: the problem and the command's usage, exit 2.
int UsageError(const std::string& problem, const char* usage)
{
    std::fprintf(stderr, "stationtool: %s\nusage: %s\n", problem.c_str(), usage);
    return EXIT_USAGE;
}

/// The positional arguments and "--name VALUE" options (each of the allowed names at most
/// once, with a value that is not empty); returns the problem, "" when there is none.
std::string ParseLineArguments(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                               std::vector<std::string>& positional, std::map<std::string, std::string>& options)
{
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) != 0) {
            positional.push_back(args[i]);
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), args[i]) == allowed.end())
            return "unknown option " + Quoted(Bounded(args[i], 80));
        if (options.count(args[i]))
            return args[i] + " given twice";
        if (i + 1 >= args.size() || args[i + 1].empty())
            return args[i] + " needs a value";
        options[args[i]] = args[i + 1];
        ++i;
    }
    return "";
}

std::string OptionOf(const std::map<std::string, std::string>& options, const std::string& name)
{
    const auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
}

int RunLinePush(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::string problem = ParseLineArguments(args, {"--test", "--by"}, positional, options);
    if (problem.empty() && positional.size() != 2)
        problem = "line push takes STATION_DIR and URL, " + std::to_string(positional.size()) + " given";
    if (!problem.empty())
        return UsageError(problem, PUSH_USAGE);
    tPgConnection server(positional[1]);
    for (const std::string& line :
         PushPrograms(server, positional[0], OptionOf(options, "--test"), OptionOf(options, "--by")))
        std::printf("%s\n", line.c_str());
    return EXIT_CLEAN;
}

/// A text as Quoted writes it, without the quotes: no control character reaches the terminal.
std::string Escaped(const std::string& text)
{
    const std::string quoted = Quoted(text);
    return quoted.substr(1, quoted.size() - 2);
}

/// "2026-12-17T21:10:00+01:00": an instant in this machine's time zone.
std::string LocalInstant(long long seconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&when, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string instant = text;
    if (instant.size() >= 5)
        instant.insert(instant.size() - 2, ":");
    return instant;
}

void PrintVersion(const tHistoryVersion& version)
{
    std::printf("version %d at %s by %s from %s\n", version.Version, LocalInstant(version.PushedAt).c_str(),
                Escaped(Bounded(version.PushedBy)).c_str(), Escaped(Bounded(version.StationDir)).c_str());
    const std::string* test = nullptr;
    for (const tHistoryChange& change : version.Changes) {
        if (change.Test.empty()) {
            std::printf("  tables %s\n", Escaped(Bounded(change.Text)).c_str());
            continue;
        }
        if (test == nullptr || *test != change.Test)
            std::printf("  test %s\n", Escaped(Bounded(change.Test)).c_str());
        test = &change.Test;
        std::printf("    %s\n", Escaped(Bounded(change.Text)).c_str());
    }
}

int RunLineHistory(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::string problem = ParseLineArguments(args, {"--test", "--last"}, positional, options);
    if (problem.empty() && positional.size() != 1)
        problem = "line history takes one URL, " + std::to_string(positional.size()) + " given";
    long last = 0;
    const std::string lastText = OptionOf(options, "--last");
    if (problem.empty() && !lastText.empty()) {
        char* end = nullptr;
        last = std::strtol(lastText.c_str(), &end, 10);
        if (*end != '\0' || last < 1 || last > MAX_LAST)
            problem = "--last takes a whole number from 1 to " + std::to_string(MAX_LAST) + ", not " +
                      Quoted(Bounded(lastText, 40));
    }
    if (!problem.empty())
        return UsageError(problem, HISTORY_USAGE);
    tPgConnection server(positional[0]);
    for (const tHistoryVersion& version : ReadHistory(server, OptionOf(options, "--test"), static_cast<int>(last)))
        PrintVersion(version);
    return EXIT_CLEAN;
}

int RunLineStatus(const std::string& url)
{
    tPgConnection server(url);
    const tLineVersion version = ReadLineVersion(server);
    std::printf("program version %d of %s\n", version.ProgramVersion, version.ChangedAt.c_str());
    for (const tLineStation& s : LineStations(server))
        std::printf("station name=%s last_contact=%s program_version=%d backlog=%d\n", Quoted(s.Name).c_str(),
                    Quoted(s.LastContact).c_str(), s.ProgramVersion, s.Backlog);
    return EXIT_CLEAN;
}

/// The station's name on the line: station.ini's [Line] Station, as the station reads it.
std::string LineStationOf(const std::string& stationDir)
{
    tIniFile ini;
    ini.Load(stationDir + "/station.ini");
    return ini.ReadString("Line", "Station", "station");
}

int RunLinePushJournal(const std::string& stationDir, const std::string& url)
{
    tPgConnection server(url);
    const std::string station = LineStationOf(stationDir);
    const int delivered = ForwardJournal(server, JournalFileOf(stationDir), station);
    std::printf("station %s: %d runs delivered\n", Quoted(station).c_str(), delivered);
    return EXIT_CLEAN;
}
}  // namespace

int RunLine(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "init")
        return RunLineInit(args[1]);
    if (!args.empty() && args[0] == "push")
        return RunLinePush(args);
    if (!args.empty() && args[0] == "history")
        return RunLineHistory(args);
    if (args.size() == 3 && args[0] == "push-journal")
        return RunLinePushJournal(args[1], args[2]);
    if (args.size() == 2 && args[0] == "status")
        return RunLineStatus(args[1]);
    return -1;
}
