#include "shell/PartScans.h"

#include <cctype>
#include <memory>
#include <regex>

#include "platform/ScreenModel.h"
#include "platform/StationLog.h"

namespace {
/// The title area's serial line, when the window has one.
constexpr const char* SERIAL_LABEL = "lblSerial";
/// The title area's operator line, when the window has one.
constexpr const char* OPERATOR_LABEL = "lblOperator";

void ShowSerial(tScreenModel& screen, const std::string& serial)
{
    if (!screen.Has(SERIAL_LABEL))
        return;
    screen[SERIAL_LABEL].Caption = serial.empty() ? "" : "SERIAL " + serial;
    screen[SERIAL_LABEL].Visible = !serial.empty();
}

/// The rule of one pattern setting; scans is what the log calls the scans it takes.
tScanRule ScanRuleOf(const std::string& key, const std::string& requiredKey, const std::string& scans,
                     const std::string& pattern, bool required)
{
    tScanRule rule;
    if (pattern.empty()) {
        if (required)
            LogLine("station.ini: [Station] " + requiredKey + "=1 but no " + key + " pattern; no " + scans +
                    " is required");
        return rule;
    }
    try {
        auto compiled = std::make_shared<const std::regex>(pattern);
        rule.Matches = [compiled](const std::string& scan) { return std::regex_match(scan, *compiled); };
        rule.Required = required;
    } catch (const std::regex_error& e) {
        LogLine("station.ini: [Station] " + key + "=\"" + pattern + "\" is not a regular expression (" + e.what() +
                "); " + scans + " scans are off");
    }
    return rule;
}

void ShowBadge(tScreenModel& screen, const std::string& badge)
{
    if (!screen.Has(OPERATOR_LABEL))
        return;
    std::string upper = badge;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    screen[OPERATOR_LABEL].Caption = upper.empty() ? "" : "OPERATOR " + upper;
    screen[OPERATOR_LABEL].Visible = !upper.empty();
}
}  // namespace

tScanRule SerialRuleOf(const std::string& pattern, bool required)
{
    return ScanRuleOf("SerialScan", "SerialRequired", "serial", pattern, required);
}

tScanRule OperatorRuleOf(const std::string& pattern, bool required)
{
    return ScanRuleOf("OperatorScan", "OperatorRequired", "badge", pattern, required);
}

std::string ArgumentOf(const std::vector<std::string>& args, const std::string& prefix)
{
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

void tPartScans::TakeBadge(const std::string& badge, tScreenModel& screen)
{
    Badge = badge;
    LogLine("OPERATOR: " + badge);
    ShowBadge(screen, Badge);
}
