#include "shell/StationSettings.h"

#include <arpa/inet.h>

#include <cctype>

#include "platform/IniFile.h"
#include "platform/StationLog.h"
#include "platform/TcpClient.h"

namespace {
bool IsIpv4Address(const std::string& text)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}
tPacing ReadPacing(const tIniFile& ini)
{
    const std::string text = ini.ReadString("Station", "Pacing", "Timed");
    std::string lower;
    for (const char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "aswritten")
        return tPacing::AS_WRITTEN;
    if (lower != "timed")
        LogLine("station.ini: [Station] Pacing=\"" + text + "\" is not Timed or AsWritten; Timed is used");
    return tPacing::TIMED;
}

}  // namespace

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
        const std::string read = ini.ReadString(info.Section, info.SettingKey, address);
        if (IsIpv4Address(read))
            address = read;
        else
            LogLine("station.ini: [" + std::string(info.Section) + "] " + std::string(info.SettingKey) + "=\"" + read +
                    "\" is not an IPv4 address; the default " + address + " is used");
    }
    s.ConnectTimeoutMs = ini.ReadInteger("Boards", "ConnectTimeoutMs", s.ConnectTimeoutMs, CONNECT_TIMEOUT_FLOOR_MS,
                                         static_cast<int>(LONGEST_CONNECT_MS));
    s.ResultsFile = ini.ReadString("Station", "ResultsFile", s.ResultsFile);
    s.JournalFile = ini.ReadString("Station", "JournalFile", s.JournalFile);
    const tBoardEndpointInfo& gpib = BoardEndpointInfo(tBoardEndpoint::Gpib);
    s.GpibAddress = ini.ReadString(gpib.Section, gpib.SettingKey, s.GpibAddress);
    s.GpibPort = ini.ReadInteger(gpib.Section, "Port", s.GpibPort);
    s.GpibReadTimeoutMs = ini.ReadInteger("Gpib", "ReadTimeoutMs", s.GpibReadTimeoutMs, CONNECT_TIMEOUT_FLOOR_MS,
                                          static_cast<int>(LONGEST_CONNECT_MS));
    const tBoardEndpointInfo& relay = BoardEndpointInfo(tBoardEndpoint::Relay);
    s.RelayPort = ini.ReadString(relay.Section, relay.SettingKey, s.RelayPort);
    s.Pacing = ReadPacing(ini);
    s.Serial = SerialRuleOf(ini.ReadString("Station", "SerialScan", ""),
                            ini.ReadInteger("Station", "SerialRequired", 0, 0, 1) == 1);
    return s;
}
