/*
 * Plays the "++" LAN-GPIB gateway and the supply at bus address 6. GatewayLine hands "++" lines to
 * GatewayCommand, which reads or changes the connection's tGpibSession. Other lines are unescaped
 * and passed to tSimSupply::Take only when the session is addressed to the supply. A query answer
 * is parked in session.Pending and returned at once when Auto is on, or later by "++read". Bad
 * input is logged, and an empty string means nothing is sent back.
 */
#include "sim/GpibGateway.h"

#include "platform/StationLog.h"
#include "sim/SimController.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace {

constexpr const char* GATEWAY_VERSION = "fixture-sim LAN-GPIB gateway version 6.0";
constexpr const char* SUPPLY_IDENTITY = "SORENSEN,DCS,FIXTURE-SIM,1.0";
constexpr char ESC_CHAR = 27;
constexpr int MAX_GPIB_ADDRESS = 30;
constexpr int MAX_EOS = 3;

/// Gateway commands that are taken without changing anything the simulator models.
constexpr const char* QUIET_COMMANDS[] = {"ifc",        "loc",      "rst", "savecfg", "read_tmo_ms",
                                          "eot_enable", "eot_char", "trg", "llo"};

std::string Upper(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 valid for std::toupper.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    // Strips only spaces and tabs; an all-blank string gives "".
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

/// Parses a whole decimal number in [lo, hi]; false otherwise.
bool ParseInt(const std::string& text, int lo, int hi, int& value)
{
    // The six-digit cap keeps std::stoi within int range, and signs such as "-1" fail the digit
    // test.
    if (text.empty() || text.size() > 6)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = std::stoi(text);
    return value >= lo && value <= hi;
}

/// Removes the gateway's escape character in front of escaped data bytes.
std::string Unescape(const std::string& data)
{
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        // An escape byte keeps the following byte and drops itself; an escape at the very end has
        // no successor and is kept.
        if (data[i] == ESC_CHAR && i + 1 < data.size())
            ++i;
        out += data[i];
    }
    return out;
}

/// "++cmd" with an optional number in [lo, hi]: sets value, or answers it when absent.
std::string NumberSetting(const std::string& name, const std::string& arg, int lo, int hi, int& value)
{
    // An empty argument is a query answered with the value and a newline. A valid number is set
    // silently, and a bad one is logged and leaves the value unchanged.
    if (arg.empty())
        return std::to_string(value) + "\n";
    int v = 0;
    if (!ParseInt(arg, lo, hi, v)) {
        LogLine("fixture-sim: gpib: ++" + name + " needs a number " + std::to_string(lo) + " to " + std::to_string(hi) +
                ", got \"" + arg + "\"");
        return "";
    }
    value = v;
    return "";
}

std::string ReadPending(tGpibSession& s)
{
    if (s.Pending.empty()) {
        LogLine("fixture-sim: gpib: ++read with nothing to read from address " + std::to_string(s.Address));
        return "";
    }
    // Clearing Pending means a second "++read" only logs that there is nothing to read.
    std::string answer = s.Pending + "\n";
    s.Pending.clear();
    return answer;
}

std::string GatewayCommand(tGpibSession& s, tSimSupply& supply, const std::string& text)
{
    const size_t space = text.find(' ');
    const std::string name = text.substr(0, space);
    // The name is everything before the first space; the argument is the trimmed remainder.
    const std::string arg = space == std::string::npos ? "" : Trim(text.substr(space + 1));
    int flag = 0;
    if (name == "addr")
        return NumberSetting(name, arg, 0, MAX_GPIB_ADDRESS, s.Address);
    if (name == "auto") {
        // Boolean settings go through an int so NumberSetting can parse 0 or 1; bad input leaves
        // flag, and so Auto, unchanged.
        flag = s.Auto ? 1 : 0;
        const std::string answer = NumberSetting(name, arg, 0, 1, flag);
        s.Auto = flag != 0;
        return answer;
    }
    if (name == "eoi") {
        flag = s.Eoi ? 1 : 0;
        const std::string answer = NumberSetting(name, arg, 0, 1, flag);
        s.Eoi = flag != 0;
        return answer;
    }
    if (name == "eos")
        return NumberSetting(name, arg, 0, MAX_EOS, s.Eos);
    if (name == "mode")
        return NumberSetting(name, arg, 0, 1, s.Mode);
    if (name == "read") {
        int n = 0;
        // Empty, "eoi" or a character code 0 to 255 are all accepted, and each returns the whole
        // pending answer.
        if (!arg.empty() && arg != "eoi" && !ParseInt(arg, 0, 255, n)) {
            LogLine("fixture-sim: gpib: ++read takes \"eoi\" or a character, got \"" + arg + "\"");
            return "";
        }
        return ReadPending(s);
    }
    if (name == "clr") {
        // Drops any unread answer; the supply records the clear only when it is addressed, and
        // Cleared is not set.
        s.Pending.clear();
        if (s.Address == SUPPLY_GPIB_ADDRESS)
            supply.Record("++clr");
        return "";
    }
    if (name == "ver")
        return std::string(GATEWAY_VERSION) + "\n";
    if (name == "spoll")
        return "0\n";
    // Quiet commands get no answer and no log line.
    for (const char* quiet : QUIET_COMMANDS)
        if (name == quiet)
            return "";
    LogLine("fixture-sim: gpib: unknown gateway command \"++" + text + "\"");
    return "";
}

}  // namespace

std::string tSimSupply::CurrentAnswer() const
{
    char buf[32];
    // Formats with three decimals: 0.5 A gives "0.500", and while Cleared the answer is "0.000".
    std::snprintf(buf, sizeof buf, "%.3f", Cleared ? 0.0 : OutputAmps);
    return buf;
}

void tSimSupply::Record(const std::string& line)
{
    Commands.push_back(line);
    // Only the last KEPT_LINES lines are kept, oldest dropped first, while CommandCount counts
    // every line.
    if (Commands.size() > KEPT_LINES)
        Commands.pop_front();
    ++CommandCount;
}

std::optional<std::string> tSimSupply::Take(const std::string& line)
{
    // Every line is recorded before parsing, unknown queries included.
    Record(line);
    const std::string command = Upper(Trim(line));
    if (command == "IOUT?")
        return CurrentAnswer();
    if (command == "*IDN?")
        return std::string(SUPPLY_IDENTITY);
    if (!command.empty() && command.back() == '?') {
        LogLine("fixture-sim: supply: unknown query \"" + line + "\"");
        return std::nullopt;
    }
    // Any non-query sets Cleared to whether it is "CLR" after trimming and upper-casing, so " clr"
    // clears and a later "VSET 5" restores the reported current.
    Cleared = command == "CLR";
    return std::nullopt;
}

std::string GatewayLine(tGpibSession& session, tSimSupply& supply, const std::string& line)
{
    // A prefix test: rfind starting at 0 matches only at the start.
    if (line.rfind("++", 0) == 0)
        return GatewayCommand(session, supply, Trim(line.substr(2)));
    const std::string data = Unescape(line);
    // A line that unescapes to nothing is ignored without a log line.
    if (data.empty())
        return "";
    if (session.Address != SUPPLY_GPIB_ADDRESS) {
        LogLine("fixture-sim: gpib: no instrument at address " + std::to_string(session.Address) + " for \"" + data +
                "\"");
        return "";
    }
    const std::optional<std::string> answer = supply.Take(data);
    if (!answer)
        return "";
    session.Pending = *answer;
    // Without Auto the answer waits for "++read", and a newer answer overwrites an unread one.
    return session.Auto ? ReadPending(session) : "";
}
