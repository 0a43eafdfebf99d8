#include "shell/StationSettings.h"

#include "platform/IniFile.h"

tStationSettings tStationSettings::Load(const std::string& programFolder)
{
    tStationSettings s;
    tIniFile ini;
    ini.Load(programFolder + "station.ini");
    s.IP2101 = ini.ReadString("Boards", "IP2101", s.IP2101);
    s.IP2102 = ini.ReadString("Boards", "IP2102", s.IP2102);
    s.IP2133 = ini.ReadString("Boards", "IP2133", s.IP2133);
    s.IP2134 = ini.ReadString("Boards", "IP2134", s.IP2134);
    s.IP2135 = ini.ReadString("Boards", "IP2135", s.IP2135);
    s.ConnectTimeoutMs = ini.ReadInteger("Boards", "ConnectTimeoutMs", s.ConnectTimeoutMs);
    s.ResultsFile = ini.ReadString("Station", "ResultsFile", s.ResultsFile);
    return s;
}
