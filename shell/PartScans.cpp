#include "shell/PartScans.h"

#include <memory>
#include <regex>

#include "platform/ScreenModel.h"
#include "platform/StationLog.h"

namespace {
/// The title area's serial line, when the window has one.
constexpr const char* SERIAL_LABEL = "lblSerial";

void ShowSerial(tScreenModel& screen, const std::string& serial)
{
    if (!screen.Has(SERIAL_LABEL))
        return;
    screen[SERIAL_LABEL].Caption = serial.empty() ? "" : "SERIAL " + serial;
    screen[SERIAL_LABEL].Visible = !serial.empty();
}
}  // namespace

tSerialRule SerialRuleOf(const std::string& pattern, bool required)
{
    tSerialRule rule;
    if (pattern.empty()) {
        if (required)
            LogLine("station.ini: [Station] SerialRequired=1 without a SerialScan pattern; no serial is required");
        return rule;
    }
    try {
        auto compiled = std::make_shared<const std::regex>(pattern);
        rule.Matches = [compiled](const std::string& scan) { return std::regex_match(scan, *compiled); };
        rule.Required = required;
    } catch (const std::regex_error& e) {
        LogLine("station.ini: [Station] SerialScan=\"" + pattern + "\" is not a regular expression (" + e.what() +
                "); serial scans are off");
    }
    return rule;
}

std::string ScanOfArguments(const std::vector<std::string>& args)
{
    const std::string prefix = SCAN_ARGUMENT;
    for (const std::string& a : args)
        if (a.rfind(prefix, 0) == 0)
            return a.substr(prefix.size());
    return "";
}

void tPartScans::TakeSerial(const std::string& serial, tScreenModel& screen)
{
    Serial = serial;
    LogLine("SERIAL SCANNED: " + serial);
    ShowSerial(screen, Serial);
}

void tPartScans::SerialUsed(const std::string& serial, tScreenModel& screen)
{
    if (Serial.empty() || Serial != serial)
        return;
    Serial.clear();
    ShowSerial(screen, Serial);
}
