// stationtool line init URL | line push STATION_DIR URL [--test NAME] | line status URL |
// line push-journal STATION_DIR URL: the line's tables on its PostgreSQL server, publishing a
// station's programs to it, the stations that read them with the runs each has still to
// forward, and a one-shot forward of a station's complete runs into the line's journal.
#include <cstdio>
#include <string>
#include <vector>

#include "line/LineForward.h"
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

int RunLinePush(const std::string& stationDir, const std::string& url, const std::string& testName)
{
    tPgConnection server(url);
    for (const std::string& line : PushPrograms(server, stationDir, testName))
        std::printf("%s\n", line.c_str());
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
    if (args.size() == 3 && args[0] == "push")
        return RunLinePush(args[1], args[2], "");
    if (args.size() == 5 && args[0] == "push" && args[3] == "--test")
        return RunLinePush(args[1], args[2], args[4]);
    if (args.size() == 3 && args[0] == "push-journal")
        return RunLinePushJournal(args[1], args[2]);
    if (args.size() == 2 && args[0] == "status")
        return RunLineStatus(args[1]);
    return -1;
}
