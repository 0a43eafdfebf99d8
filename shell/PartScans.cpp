/*
 * Turns the station's scan patterns into rules and keeps the title area's serial, operator and
 * next-part lines in step with what tPartScans holds. Each label is written only when the window
 * has it, and it is hidden when its text is empty. ScanRuleOf compiles a pattern once and shares
 * it with the matcher, while a missing or bad pattern leaves the rule off and is logged.
 * RestartArguments and IsRestartArgument use the same three prefixes.
 */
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
/// The title area's line of what was scanned for the next part during a run.
constexpr const char* NEXT_LABEL = "lblNext";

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
    // An empty pattern returns a rule with no Matches, so On() is false and Required stays false
    // even when the setting asked for a scan.
    if (pattern.empty()) {
        if (required)
            LogLine("station.ini: [Station] " + requiredKey + "=1 but no " + key + " pattern; no " + scans +
                    " is required");
        return rule;
    }
    try {
        // The shared pointer lets every copy of the rule's std::function use one compiled regex.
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
    // The badge is upper-cased only for the label; Badge and Operator() keep it as scanned, so
    // "ab12" shows as "OPERATOR AB12".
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
    // A serial scanned during the run differs from the run's serial and is kept for the next part;
    // the title line is cleared either way.
    if (!Serial.empty() && Serial == serial)
        Serial.clear();
    ShowSerial(screen, "");
}

void tPartScans::StartRunWith(const std::string& serial, tScreenModel& screen)
{
    // Only the display notes go; a next serial stays in Serial, since TakeNextSerial set both.
    FNextTest.clear();
    FNextSerial.clear();
    ShowNext(screen);
    ShowSerial(screen, serial);
}

void tPartScans::TakeNextSerial(const std::string& serial, tScreenModel& screen)
{
    // Serial is set too, so SerialMissing sees it for the next run.
    Serial = serial;
    FNextSerial = serial;
    LogLine("NEXT SERIAL SCANNED: " + serial);
    ShowNext(screen);
}

void tPartScans::NoteNextTest(const std::string& test, tScreenModel& screen)
{
    FNextTest = test;
    ShowNext(screen);
}

std::vector<std::string> tPartScans::RestartArguments() const
{
    std::vector<std::string> args;
    if (!Scan.empty())
        args.push_back(SCAN_ARGUMENT + Scan);
    if (!Badge.empty())
        args.push_back(OPERATOR_ARGUMENT + Badge);
    if (!Serial.empty())
        args.push_back(SERIAL_ARGUMENT + Serial);
    return args;
}

bool tPartScans::IsRestartArgument(const std::string& arg)
{
    for (const char* prefix : {SCAN_ARGUMENT, OPERATOR_ARGUMENT, SERIAL_ARGUMENT})
        if (arg.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void tPartScans::ShowNext(tScreenModel& screen) const
{
    if (!screen.Has(NEXT_LABEL))
        return;
    std::string text = FNextTest.empty() ? "" : "NEXT TEST: " + FNextTest;
    // With both notes set they are joined by three spaces; a serial alone shows with no leading
    // gap.
    if (!FNextSerial.empty())
        text += (text.empty() ? "" : "   ") + std::string("NEXT SERIAL: ") + FNextSerial;
    screen[NEXT_LABEL].Caption = text;
    screen[NEXT_LABEL].Visible = !text.empty();
}

void tPartScans::TakeBadge(const std::string& badge, tScreenModel& screen)
{
    Badge = badge;
    LogLine("OPERATOR: " + badge);
    ShowBadge(screen, Badge);
}
