/*
 * Builds a tStationSettings from <programFolder>station.ini, starting from the constructor's table
 * addresses and the member defaults and replacing each value a key supplies and the checks accept.
 * Board addresses must parse as dotted IPv4 text, and integers are read within the ranges passed
 * to ReadInteger. Pacing and KeepMonths log an unusable value and keep their defaults. A file that
 * loads, has none of the known sections and holds more than comments and headers gets one log line
 * saying nothing could be read.
 */
#include "shell/StationSettings.h"

#include "shell/ShiftCounts.h"

#include <arpa/inet.h>

#include <cctype>
#include <fstream>

#include "journal/JournalArchive.h"
#include "platform/IniFile.h"
#include "platform/StationLog.h"
#include "platform/TcpClient.h"

namespace {
bool IsIpv4Address(const std::string& text)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}
// Compares without regard to case, so "ASWRITTEN" selects AS_WRITTEN. "timed" or a missing key
// gives TIMED silently; any other text is logged and also gives TIMED.
tPacing ReadPacing(const tIniFile& ini)
{
    const std::string text = ini.ReadString("Station", "Pacing", "Timed");
    std::string lower;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (const char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "aswritten")
        return tPacing::AS_WRITTEN;
    if (lower != "timed")
        LogLine("station.ini: [Station] Pacing=\"" + text + "\" is not Timed or AsWritten; Timed is used");
    return tPacing::TIMED;
}

/// [Journal] KeepMonths; 0 (every run stays) when it is not set or not a number of months.
int ReadKeepMonths(const tIniFile& ini)
{
    // The empty default separates a missing key (no log line) from a value ParseKeepMonths refuses
    // (logged, then 0).
    const std::string text = ini.ReadString("Journal", "KeepMonths", "");
    if (text.empty())
        return 0;
    if (const std::optional<int> months = ParseKeepMonths(text))
        return *months;
    LogLine("station.ini: [Journal] KeepMonths=\"" + text + "\" is not a number of months (1 to " +
            std::to_string(MAX_KEEP_MONTHS) + "); the journal keeps every run");
    return 0;
}

/// True when a key of any section the station reads was read.
bool HasAnySection(const tIniFile& ini)
{
    for (const tBoardEndpointInfo& info : ENDPOINTS)
        if (ini.HasSection(info.Section))
            return true;
    // A file whose only sections are left off these lists is treated as having nothing readable
    // and is logged by Load.
    for (const char* section : {"Station", "Boards", "Gpib", "Collector", "Journal", "Line"})
        if (ini.HasSection(section))
            return true;
    return false;
}

/// True when the file holds nothing but blanks and comments (a file left empty on purpose).
bool IsBlank(const std::string& path)
{
    // An unopenable file reads no lines and counts as blank. Lines starting with '[' count as
    // blank too, so a file holding only "; note" and "[Other]" is blank.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] != ';' && line[first] != '#' && line[first] != '[')
            return false;
    }
    return true;
}
}  // namespace

tStationSettings::tStationSettings()
{
    // The loaded address for each endpoint begins as the table default, which Load passes as the
    // key's default and names in its log line.
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        BoardAddresses[EndpointIndex(info.Id)] = info.DefaultAddress;
}

tStationSettings tStationSettings::Load(const std::string& programFolder)
{
    tStationSettings s;
    tIniFile ini;
    const std::string path = programFolder + "station.ini";
    // The checks short-circuit, so IsBlank reads the file a second time only after it loaded and
    // no known section was found.
    if (ini.Load(path) && !HasAnySection(ini) && !IsBlank(path))
        LogLine("station.ini: no key could be read from " + path + "; every setting keeps its default");
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
        std::string& address = s.BoardAddresses[EndpointIndex(info.Id)];
        // With the key absent, ReadString returns the default itself, which then passes the IPv4
        // check unlogged.
        const std::string read = ini.ReadString(info.Section, info.SettingKey, address);
        if (IsIpv4Address(read))
            address = read;
        else
            LogLine("station.ini: [" + std::string(info.Section) + "] " + std::string(info.SettingKey) + "=\"" + read +
                    "\" is not an IPv4 address; the default " + address + " is used");
    }
    // The ConnectTimeoutMs key is read within CONNECT_TIMEOUT_FLOOR_MS to LONGEST_CONNECT_MS, the
    // range the header's comment gives.
    s.ConnectTimeoutMs = ini.ReadInteger("Boards", "ConnectTimeoutMs", s.ConnectTimeoutMs, CONNECT_TIMEOUT_FLOOR_MS,
                                         static_cast<int>(LONGEST_CONNECT_MS));
    s.ResultsFile = ini.ReadString("Station", "ResultsFile", s.ResultsFile);
    s.JournalFile = ini.ReadString("Station", "JournalFile", s.JournalFile);
    s.KeepMonths = ReadKeepMonths(ini);
    const tBoardEndpointInfo& gpib = BoardEndpointInfo(tBoardEndpoint::Gpib);
    // The gateway address is taken as written, without the IPv4 check the board addresses get.
    s.GpibAddress = ini.ReadString(gpib.Section, gpib.SettingKey, s.GpibAddress);
    s.GpibPort = ini.ReadInteger(gpib.Section, "Port", s.GpibPort);
    s.GpibReadTimeoutMs = ini.ReadInteger("Gpib", "ReadTimeoutMs", s.GpibReadTimeoutMs, CONNECT_TIMEOUT_FLOOR_MS,
                                          static_cast<int>(LONGEST_CONNECT_MS));
    const tBoardEndpointInfo& relay = BoardEndpointInfo(tBoardEndpoint::Relay);
    s.RelayPort = ini.ReadString(relay.Section, relay.SettingKey, s.RelayPort);
    s.Pacing = ReadPacing(ini);
    s.ShiftStarts = ShiftStartsOf(ini.ReadString("Station", "ShiftStart", "06:00"));
    // SerialRequired is read within 0 to 1, so only an exact 1 makes a serial scan required.
    s.Serial = SerialRuleOf(ini.ReadString("Station", "SerialScan", ""),
                            ini.ReadInteger("Station", "SerialRequired", 0, 0, 1) == 1);
    s.LineUrl = ini.ReadString("Line", "Url", "");
    s.Operator = OperatorRuleOf(ini.ReadString("Station", "OperatorScan", ""),
                                ini.ReadInteger("Station", "OperatorRequired", 0, 0, 1) == 1);
    s.LineStation = ini.ReadString("Line", "Station", s.LineStation);
    // LineUrl must already be read here. Example: no [Line] Station key with a Url gives
    // "station", and with no Url gives "", so the run records the host's name.
    s.StationName = ini.ReadString("Line", "Station", s.LineUrl.empty() ? "" : s.LineStation);
    s.LineTimeoutMs = ini.ReadInteger("Line", "TimeoutMs", s.LineTimeoutMs, CONNECT_TIMEOUT_FLOOR_MS,
                                      static_cast<int>(LONGEST_LINE_WAIT_MS));
    // 0, the default, means no self-closing; values above MAX_MESSAGE_CLOSE_SECONDS (600) are not
    // accepted.
    s.MessageCloseSeconds = ini.ReadInteger("Station", "MessageCloseSeconds", 0, 0, MAX_MESSAGE_CLOSE_SECONDS);
    return s;
}
