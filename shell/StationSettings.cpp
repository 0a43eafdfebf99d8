#include "shell/StationSettings.h"

#include "platform/IniFile.h"

tStationSettings::tStationSettings()
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        BoardAddresses[EndpointIndex(info.Id)] = info.DefaultAddress;
}

tStationSettings tStationSettings::Load(const std::string& programFolder)
{
    tStationSettings s;
    tIniFile ini;
    ini.Load(programFolder + "station.ini");
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
        std::string& address = s.BoardAddresses[EndpointIndex(info.Id)];
        address = ini.ReadString("Boards", info.SettingKey, address);
    }
    s.ConnectTimeoutMs = ini.ReadInteger("Boards", "ConnectTimeoutMs", s.ConnectTimeoutMs);
    s.ResultsFile = ini.ReadString("Station", "ResultsFile", s.ResultsFile);
    return s;
}
