/*
 * Parses control lines for the fixture simulator and applies them to its state. Handle trims the
 * line, takes the first word in lower case as the command name and the rest as its argument, then
 * calls the matching member handler from its table. Handlers check their argument with the helpers
 * below and throw tControlError with the answer text. Handle adds the command's usage to such
 * errors and turns any exception into an "ERROR: ..." answer, logging the failed line. It logs
 * each successful command except help, and it answers "status" with the fixture's JSON before the
 * table is searched.
 */
#include "sim/ControlChannel.h"

#include "platform/StationLog.h"

#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* OK = "OK";
// Upper bound of the count that "busy" accepts.
constexpr int MAX_BUSY_ANSWERS = 100000;
constexpr size_t MAX_REPLY_DIGITS = 99;  // a receive compares at most 99 digits
constexpr double MAX_SUPPLY_AMPS = 1000.0;

/// A control line that cannot be carried out; its text is the answer.
class tControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Splits on whitespace, so empty or blank text gives no words.
std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips only spaces, tabs and carriage returns, and an all-blank line gives "".
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

/// A whole number written in decimal or as 0x hexadecimal, within [lo, hi].
long Number(const std::string& text, long lo, long hi, const std::string& what)
{
    // Base 0 lets std::stol read "0x1F" as 31 and also read a leading 0 as octal, so "010" is 8.
    // Trailing text such as "12x" leaves used short of the size and is rejected, and out-of-range
    // text is caught and rejected in the same way.
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || v < lo || v > hi)
        throw tControlError(what + " must be a number " + std::to_string(lo) + " to " + std::to_string(hi) +
                            ", not \"" + text + "\"");
    return v;
}

uint8_t Byte(const std::string& text, const std::string& what)
{
    return static_cast<uint8_t>(Number(text, 0, 255, what));
}

// Case-insensitive, and "1" and "0" are accepted as well.
bool OnOff(const std::string& text, const std::string& what)
{
    const std::string t = Lower(text);
    if (t == "on" || t == "1")
        return true;
    if (t == "off" || t == "0")
        return false;
    throw tControlError(what + " must be on or off, not \"" + text + "\"");
}

void ExpectWords(const std::vector<std::string>& w, size_t n, const char* usage)
{
    if (w.size() != n)
        throw tControlError(std::string("usage: ") + usage);
}

// One table row: the handler as a member pointer, and the usage appended to that handler's errors.
struct tCommand {
    const char* Name;
    std::string (tControlChannel::*Run)(const std::string&);
    const char* Usage;
};

}  // namespace

std::string tControlChannel::Handle(const std::string& rawLine)
{
    // name, handler, usage
    static const tCommand COMMANDS[] = {
        {"part", &tControlChannel::Part, "part connect|remove"},
        {"connect", &tControlChannel::Part, "connect"},
        {"remove", &tControlChannel::Part, "remove"},
        {"load", &tControlChannel::Load, "load PATH"},
        {"press", &tControlChannel::Press, "press CODE (a number, or one character)"},
        {"reset", &tControlChannel::Reset, "reset on|off"},
        {"inputs", &tControlChannel::Inputs, "inputs BYTE (active low)"},
        {"ttl", &tControlChannel::Inputs, "ttl BYTE (the same byte as the inputs)"},
        {"input", &tControlChannel::Input, "input N on|off"},
        {"v24", &tControlChannel::V24, "v24 BYTE"},
        {"fault", &tControlChannel::Fault,
         "fault 2101|2102|2133|2134|2135|gpib none|refuse|stall|drop|reset, or fault board N none|nevertake"},
        {"busy", &tControlChannel::Busy, "busy BOARD COUNT"},
        {"latency", &tControlChannel::Latency, "latency MS [2101|2102|2133|2134|2135|gpib]"},
        {"classii", &tControlChannel::ClassII, "classii reply [HEXDIGITS]"},
        {"supply", &tControlChannel::Supply, "supply iout AMPS"},
        {"shutdown", &tControlChannel::Shutdown, "shutdown"},
        {"help", &tControlChannel::Help, "help"},
    };

    // The name is lowercased but the argument keeps its case, so a load path is passed as typed: "
    // Press a " gives name "press" and argument "a".
    const std::string line = Trim(rawLine);
    const size_t space = line.find_first_of(" \t");
    const std::string name = Lower(line.substr(0, space));
    const std::string arg = space == std::string::npos ? "" : Trim(line.substr(space));
    try {
        if (name == "status") {
            if (!arg.empty())
                throw tControlError("usage: status");
            return FFixture.StatusJson();
        }
        for (const tCommand& c : COMMANDS)
            if (name == c.Name) {
                try {
                    // "connect" and "remove" stand alone; anything after them is an error.
                    const bool alias = name == "connect" || name == "remove";
                    // A bare "connect" or "remove" passes its own name to Part. With anything
                    // after it, Part gets "" and rejects it, so "remove now" answers "ERROR:
                    // usage: part connect|remove".
                    const std::string answer = (this->*c.Run)(alias ? (arg.empty() ? name : "") : arg);
                    // Help is not logged, and failed lines are logged by the outer catch instead.
                    if (name != "help")
                        LogLine("fixture-sim: control: " + line);
                    return answer;
                } catch (const tControlError& e) {
                    // An error that already starts with "usage:" is kept as it is. Others gain the
                    // command's usage, as in "the inputs byte must be a number 0 to 255, not "x"
                    // (usage: inputs BYTE (active low))".
                    throw tControlError(std::string(e.what()).rfind("usage:", 0) == 0
                                            ? e.what()
                                            : std::string(e.what()) + " (usage: " + c.Usage + ")");
                }
            }
        // A blank line leaves the name empty.
        throw tControlError(name.empty() ? "empty command; try \"help\""
                                         : "unknown command \"" + name + "\"; try \"help\"");
    } catch (const std::exception& e) {
        // Also catches the rethrown tControlError and any std::exception from the fixture, so
        // every failure still yields one answer line.
        LogLine("fixture-sim: control: " + std::string(e.what()) + " in \"" + line + "\"");
        return std::string("ERROR: ") + e.what();
    }
}

std::string tControlChannel::Part(const std::string& arg)
{
    // Case-insensitive, so "part Connect" works.
    const std::string a = Lower(arg);
    if (a == "connect")
        FFixture.SetPartConnected(true);
    else if (a == "remove")
        FFixture.SetPartConnected(false);
    else
        throw tControlError("usage: part connect|remove");
    return OK;
}

std::string tControlChannel::Load(const std::string& arg)
{
    if (arg.empty())
        throw tControlError("usage: load PATH");
    try {
        FFixture.LoadModel(arg);
    } catch (const std::runtime_error& e) {
        // A load failure becomes a tControlError so that it gets the usage appended.
        throw tControlError(e.what());
    }
    return OK;
}

std::string tControlChannel::Press(const std::string& arg)
{
    // A single non-digit character is sent as its character code ("A" gives 65), while "7" is the
    // number 7. Numbers must be 1 to 255, so code 0 cannot be pressed.
    const bool isChar = arg.size() == 1 && !std::isdigit(static_cast<unsigned char>(arg[0]));
    const uint8_t code =
        isChar ? static_cast<uint8_t>(arg[0]) : static_cast<uint8_t>(Number(arg, 1, 255, "the key code"));
    FFixture.Controller.PressKey(code);
    return OK;
}

std::string tControlChannel::Reset(const std::string& arg)
{
    FFixture.Controller.ResetActive = OnOff(arg, "the reset input");
    return OK;
}

std::string tControlChannel::Inputs(const std::string& arg)
{
    // "inputs" and "ttl" both set this same byte.
    FFixture.Controller.Inputs = Byte(arg, "the inputs byte");
    return OK;
}

std::string tControlChannel::Input(const std::string& arg)
{
    const std::vector<std::string> w = Words(arg);
    ExpectWords(w, 2, "input N on|off");
    const int n = static_cast<int>(Number(w[0], 1, 8, "the input number"));
    // Input N is bit N-1: input 3 is 0x04, and turning it on clears that bit.
    const uint8_t bit = static_cast<uint8_t>(1u << (n - 1));
    uint8_t& inputs = FFixture.Controller.Inputs;
    // Active low: an input that is on reads 0.
    inputs = OnOff(w[1], "the input") ? static_cast<uint8_t>(inputs & ~bit) : static_cast<uint8_t>(inputs | bit);
    return OK;
}

std::string tControlChannel::V24(const std::string& arg)
{
    FFixture.Controller.V24Status = Byte(arg, "the 24 V status byte");
    return OK;
}

std::string tControlChannel::Fault(const std::string& arg)
{
    const std::vector<std::string> w = Words(Lower(arg));
    // The board form is tried first and needs exactly three words. The words are lowercased, so
    // "Board 2 NeverTake" works.
    if (w.size() == 3 && w[0] == "board") {
        const int board = static_cast<int>(Number(w[1], 1, SIM_BIAS_BOARDS, "the board"));
        if (w[2] != "nevertake" && w[2] != "none")
            throw tControlError("a board's fault is nevertake or none, not \"" + w[2] + "\"");
        FFixture.Board(board).NeverTake = w[2] == "nevertake";
        return OK;
    }
    ExpectWords(w, 2, "fault ENDPOINT KIND");
    const std::optional<tSimEndpoint> endpoint = SimEndpointByName(w[0]);
    // The control endpoint itself cannot be given a fault.
    if (!endpoint || *endpoint == SIM_CONTROL)
        throw tControlError("no endpoint \"" + w[0] + "\" takes faults (2101, 2102, 2133, 2134, 2135, gpib)");
    const std::optional<tFault> fault = FaultByName(w[1]);
    if (!fault)
        throw tControlError("no fault \"" + w[1] + "\" (none, refuse, stall, drop, reset)");
    FFixture.Faults[SimIndex(*endpoint)] = *fault;
    return OK;
}

std::string tControlChannel::Busy(const std::string& arg)
{
    const std::vector<std::string> w = Words(arg);
    ExpectWords(w, 2, "busy BOARD COUNT");
    const int board = static_cast<int>(Number(w[0], 1, SIM_BIAS_BOARDS, "the board"));
    // The count runs from 0 to MAX_BUSY_ANSWERS.
    FFixture.Board(board).SetBusyAnswers(static_cast<int>(Number(w[1], 0, MAX_BUSY_ANSWERS, "the count")));
    return OK;
}

std::string tControlChannel::Latency(const std::string& arg)
{
    const std::vector<std::string> w = Words(Lower(arg));
    if (w.empty() || w.size() > 2)
        throw tControlError("usage: latency MS [ENDPOINT]");
    const int ms = static_cast<int>(Number(w[0], 0, MAX_LATENCY_MS, "the latency"));
    // With no endpoint named, the latency goes to every endpoint except the control one.
    if (w.size() == 1) {
        for (const tSimEndpointInfo& info : SimEndpoints())
            if (info.Id != SIM_CONTROL)
                FFixture.LatencyMs[SimIndex(info.Id)] = ms;
        return OK;
    }
    const std::optional<tSimEndpoint> endpoint = SimEndpointByName(w[1]);
    if (!endpoint || *endpoint == SIM_CONTROL)
        throw tControlError("no endpoint \"" + w[1] + "\" takes a latency (2101, 2102, 2133, 2134, 2135, gpib)");
    FFixture.LatencyMs[SimIndex(*endpoint)] = ms;
    return OK;
}

std::string tControlChannel::ClassII(const std::string& arg)
{
    const std::vector<std::string> w = Words(arg);
    if (w.empty() || w.size() > 2 || Lower(w[0]) != "reply")
        throw tControlError("usage: classii reply [HEXDIGITS]");
    // "classii reply" with no digits clears the reply line.
    std::string digits = w.size() == 2 ? w[1] : "";
    // Each digit is checked and uppercased in one pass: "a1f" becomes "A1F".
    for (char& c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw tControlError("the reply line holds hexadecimal digits only, not \"" + digits + "\"");
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The length is checked after the digits are validated, so a long line with a bad character
    // reports the character.
    if (digits.size() > MAX_REPLY_DIGITS)
        throw tControlError("the reply line holds at most 99 digits");
    FFixture.Controller.ReplyLine = digits;
    return OK;
}

std::string tControlChannel::Supply(const std::string& arg)
{
    const std::vector<std::string> w = Words(arg);
    ExpectWords(w, 2, "supply iout AMPS");
    if (Lower(w[0]) != "iout")
        throw tControlError("usage: supply iout AMPS");
    double amps = 0.0;
    size_t used = 0;
    try {
        amps = std::stod(w[1], &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // std::isfinite rejects the "inf" and "nan" that std::stod accepts, and the used check rejects
    // trailing text.
    if (used != w[1].size() || !std::isfinite(amps) || amps < 0.0 || amps > MAX_SUPPLY_AMPS)
        throw tControlError("the current must be a number of amperes 0 to 1000, not \"" + w[1] + "\"");
    FFixture.Supply.OutputAmps = amps;
    return OK;
}

std::string tControlChannel::Shutdown(const std::string& arg)
{
    if (!arg.empty())
        throw tControlError("usage: shutdown");
    // Only sets the flag; the server reads it after sending this answer.
    ShutdownRequested = true;
    return OK;
}

std::string tControlChannel::Help(const std::string&)
{
    // Kept apart from the table's usages and also lists "status", which has no table row.
    return "commands: status; part connect|remove; load PATH; press CODE; reset on|off; inputs BYTE; "
           "ttl BYTE; input N on|off; v24 BYTE; fault ENDPOINT none|refuse|stall|drop|reset; "
           "fault board N none|nevertake; busy BOARD COUNT; latency MS [ENDPOINT]; classii reply [HEXDIGITS]; supply "
           "iout AMPS; "
           "shutdown";
}
