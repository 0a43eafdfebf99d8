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
    s.GpibAddress = ini.ReadString("Gpib", "Address", s.GpibAddress);
    s.GpibPort = ini.ReadInteger("Gpib", "Port", s.GpibPort);
    s.GpibReadTimeoutMs = ini.ReadInteger("Gpib", "ReadTimeoutMs", s.GpibReadTimeoutMs);
    s.RelayPort = ini.ReadString("Station", "RelayPort", s.RelayPort);
    return s;
}
