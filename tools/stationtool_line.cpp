// stationtool line init URL | line push STATION_DIR URL [--test NAME] [--by NAME] |
// line status URL | line push-journal STATION_DIR URL | line history URL [--test NAME] [--last N]:
// the line's tables on its PostgreSQL server, publishing a station's programs to it, the
// stations that read them with the runs each has still to forward, a one-shot forward of a
// station's complete runs into the line's journal, and the history of the versions pushed.
#include <cstdio>
#include <ctime>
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
/// The most versions --last takes.
constexpr int MAX_LAST = 1000000;

void UrlOption(CLI::App& command, tToolArguments& a)
{
    command.add_option("URL", a.Url, "The line's server, a PostgreSQL connection URL")->required()->check(NOT_EMPTY);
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

/// The station's name on the line: station.ini's [Line] Station, as the station reads it.
std::string LineStationOf(const std::string& stationDir)
{
    tIniFile ini;
    ini.Load(stationDir + "/station.ini");
    return ini.ReadString("Line", "Station", "station");
}

}  // namespace

void LineInitOptions(CLI::App& command, tToolArguments& a)
{
    UrlOption(command, a);
}

int RunLineInit(const tToolArguments& a)
{
    tPgConnection server(a.Url);
    std::printf("%s\n", InitLine(server).c_str());
    return EXIT_CLEAN;
}

void LinePushOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("STATION_DIR", a.StationDir, "The station folder whose programs are published")->required();
    UrlOption(command, a);
    command.add_option("--test", a.Test, "Only this test's program")->check(NOT_EMPTY);
    command.add_option("--by", a.By, "Who pushes, for the line's history")->check(NOT_EMPTY);
}

int RunLinePush(const tToolArguments& a)
{
    tPgConnection server(a.Url);
    for (const std::string& line : PushPrograms(server, a.StationDir, a.Test, a.By))
        std::printf("%s\n", line.c_str());
    return EXIT_CLEAN;
}

void LineStatusOptions(CLI::App& command, tToolArguments& a)
{
    UrlOption(command, a);
}

int RunLineStatus(const tToolArguments& a)
{
    tPgConnection server(a.Url);
    const tLineVersion version = ReadLineVersion(server);
    std::printf("program version %d of %s\n", version.ProgramVersion, version.ChangedAt.c_str());
    for (const tLineStation& s : LineStations(server))
        std::printf("station name=%s last_contact=%s program_version=%d backlog=%d\n", Quoted(s.Name).c_str(),
                    Quoted(s.LastContact).c_str(), s.ProgramVersion, s.Backlog);
    return EXIT_CLEAN;
}

void LinePushJournalOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("STATION_DIR", a.StationDir, "The station folder whose journal is forwarded")->required();
    UrlOption(command, a);
}

int RunLinePushJournal(const tToolArguments& a)
{
    tPgConnection server(a.Url);
    const std::string station = LineStationOf(a.StationDir);
    const int delivered = ForwardJournal(server, JournalFileOf(a.StationDir), station);
    std::printf("station %s: %d runs delivered\n", Quoted(station).c_str(), delivered);
    return EXIT_CLEAN;
}

void LineHistoryOptions(CLI::App& command, tToolArguments& a)
{
    UrlOption(command, a);
    command.add_option("--test", a.Test, "Only the changes of this test")->check(NOT_EMPTY);
    command.add_option("--last", a.Last, "Only the newest N versions")->check(CLI::Range(1, MAX_LAST));
}

int RunLineHistory(const tToolArguments& a)
{
    tPgConnection server(a.Url);
    for (const tHistoryVersion& version : ReadHistory(server, a.Test, a.Last))
        PrintVersion(version);
    return EXIT_CLEAN;
}
