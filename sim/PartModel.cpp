/*
 * Turns a part model's JSON text into a tPartModel, checking each entry as it goes and throwing
 * std::runtime_error at the first one that is wrong. ParsePartModel parses the text, refuses any
 * top-level key outside the known list before reading anything, then hands each present section to
 * its own reader. LoadPartModel reads a whole file into that path and puts the file name in front
 * of any error. The small helpers do the type and range checks and build the message through Fail,
 * so each message names the entry by its path, such as resistors[2].ohms.
 */
#include "sim/PartModel.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using tJson = nlohmann::json;

/// Highest voltage a board can read (the voltage word's full scale).
constexpr double MAX_LEVEL_VOLTS = 15.99;
// Taken when a diode entry has no "drop".
constexpr double DEFAULT_DIODE_DROP = 0.7;

// Top-level keys of a model file.
constexpr const char* KNOWN_KEYS[] = {"name",         "description", "notes",     "signatureLevels",
                                      "wires",        "resistors",   "diodes",    "fourWire",
                                      "classIIReply", "inputs",      "supplyAmps"};
// Longest reply line, in hex digits.
constexpr size_t MAX_CLASSII_REPLY = 99;
constexpr int LAST_INPUT = 8;

// Every reader's error passes through here, so messages read "where: what", e.g. "diodes[1].drop:
// must lie between 0 and 15.99 V".
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    throw std::runtime_error(where + ": " + what);
}

double Number(const tJson& j, const std::string& where)
{
    // Integers and floats both pass; booleans, strings and null fail with the found type named in
    // the message.
    if (!j.is_number())
        Fail(where, std::string("expected a number, found ") + j.type_name());
    const double v = j.get<double>();
    if (!std::isfinite(v))
        Fail(where, "not a finite number");
    return v;
}

int ChannelNumber(const tJson& j, const std::string& where)
{
    // Only JSON integers pass, so 3.0 is refused; reading as long long before the range test keeps
    // a large value from wrapping in the int conversion.
    if (!j.is_number_integer())
        Fail(where, std::string("expected a channel number, found ") + j.type_name());
    const auto c = j.get<long long>();
    if (c < 1 || c > SIM_CHANNELS)
        Fail(where, "channel " + std::to_string(c) + " is outside 1 to " + std::to_string(SIM_CHANNELS));
    return static_cast<int>(c);
}

tPartTerminal Terminal(const tJson& j, const std::string& where)
{
    tPartTerminal t;
    // A string is the ground when it is exactly "GND" or "gnd" and a named junction otherwise;
    // anything that is not a string must be a channel number.
    if (j.is_string()) {
        const std::string name = j.get<std::string>();
        if (name.empty())
            Fail(where, "an empty junction name");
        if (name == "GND" || name == "gnd") {
            t.Kind = tPartTerminal::tKind::Ground;
        } else {
            t.Kind = tPartTerminal::tKind::Junction;
            t.Junction = name;
        }
        return t;
    }
    t.Kind = tPartTerminal::tKind::Channel;
    t.Channel = ChannelNumber(j, where);
    return t;
}

const tJson& Member(const tJson& obj, const char* key, const std::string& where)
{
    // Checked first so that a list entry which is not an object is reported as such rather than as
    // a missing key.
    if (!obj.is_object())
        Fail(where, std::string("expected an object, found ") + obj.type_name());
    const auto it = obj.find(key);
    if (it == obj.end())
        Fail(where, std::string("missing \"") + key + "\"");
    return *it;
}

void ReadLevels(const tJson& j, tPartModel& m)
{
    const std::string where = "signatureLevels";
    if (!j.is_object())
        Fail(where, "expected an object of channel number to volts");
    // The default is applied before the per-channel keys are read, so a channel key overrides it
    // wherever it stands in the object; without a default, unnamed channels stay at 0 V.
    if (j.contains("default")) {
        const double def = Number(j["default"], where + ".default");
        for (double& level : m.SignatureLevels)
            level = def;
    }
    for (const auto& [key, value] : j.items()) {
        if (key == "default")
            continue;
        // A key must be a whole decimal integer: "7x" leaves characters unread and a non-number
        // throws, and both end as 0, which the range check then refuses.
        int c = 0;
        try {
            size_t used = 0;
            c = std::stoi(key, &used);
            if (used != key.size())
                c = 0;
        } catch (const std::exception&) {
            c = 0;
        }
        if (c < 1 || c > SIM_CHANNELS)
            Fail(where, "a key that is not \"default\" or a channel number 1 to " + std::to_string(SIM_CHANNELS));
        m.SignatureLevels[static_cast<size_t>(c)] = Number(value, where + "." + std::to_string(c));
    }
    // Checked over all channels after both passes, so an out-of-range default fails too, reported
    // against channel 1.
    for (size_t c = 1; c < m.SignatureLevels.size(); ++c)
        if (m.SignatureLevels[c] < 0.0 || m.SignatureLevels[c] > MAX_LEVEL_VOLTS)
            Fail(where, "channel " + std::to_string(c) + " level is outside 0 to 15.99 V");
}

void ReadWires(const tJson& j, tPartModel& m)
{
    if (!j.is_array())
        Fail("wires", "expected a list of joined terminal lists");
    for (size_t i = 0; i < j.size(); ++i) {
        const std::string where = "wires[" + std::to_string(i) + "]";
        // A wire needs at least two terminals to join anything.
        if (!j[i].is_array() || j[i].size() < 2)
            Fail(where, "a wire joins a list of at least two terminals");
        std::vector<tPartTerminal> joined;
        for (size_t k = 0; k < j[i].size(); ++k)
            joined.push_back(Terminal(j[i][k], where + "[" + std::to_string(k) + "]"));
        m.Wires.push_back(std::move(joined));
    }
}

void ReadResistors(const tJson& j, tPartModel& m)
{
    if (!j.is_array())
        Fail("resistors", "expected a list");
    for (size_t i = 0; i < j.size(); ++i) {
        const std::string where = "resistors[" + std::to_string(i) + "]";
        // "between" must be a list of exactly two terminals, each a channel, the ground or a
        // junction.
        const tJson& between = Member(j[i], "between", where);
        if (!between.is_array() || between.size() != 2)
            Fail(where + ".between", "expected two terminals");
        tPartResistor r;
        r.A = Terminal(between[0], where + ".between[0]");
        r.B = Terminal(between[1], where + ".between[1]");
        r.Ohms = Number(Member(j[i], "ohms", where), where + ".ohms");
        if (!(r.Ohms > 0.0))
            Fail(where + ".ohms", "must be above 0 (join terminals with a wire instead)");
        m.Resistors.push_back(r);
    }
}

void ReadDiodes(const tJson& j, tPartModel& m)
{
    if (!j.is_array())
        Fail("diodes", "expected a list");
    for (size_t i = 0; i < j.size(); ++i) {
        const std::string where = "diodes[" + std::to_string(i) + "]";
        tPartDiode d;
        d.Anode = Terminal(Member(j[i], "anode", where), where + ".anode");
        d.Cathode = Terminal(Member(j[i], "cathode", where), where + ".cathode");
        // A missing drop takes 0.7 V; a drop of 0 is allowed.
        d.Drop = j[i].contains("drop") ? Number(j[i]["drop"], where + ".drop") : DEFAULT_DIODE_DROP;
        if (d.Drop < 0.0 || d.Drop > MAX_LEVEL_VOLTS)
            Fail(where + ".drop", "must lie between 0 and 15.99 V");
        m.Diodes.push_back(d);
    }
}

void ReadFourWire(const tJson& j, tPartModel& m)
{
    if (!j.is_object())
        Fail("fourWire", "expected an object of selection nibble to ohms");
    for (const auto& [key, value] : j.items()) {
        unsigned long nibble = 0;
        size_t used = 0;
        try {
            // Base 0 accepts hex with 0x, decimal, or octal with a leading 0, so "0x50" and "80"
            // name the same selection; invalid_argument and out_of_range both derive from
            // logic_error and end as used 0.
            nibble = std::stoul(key, &used, 0);
        } catch (const std::logic_error&) {
            used = 0;
        }
        if (used == 0 || used != key.size())
            Fail("fourWire", "a key that is not a selection nibble such as 0x50");
        const std::string where = "fourWire." + key;  // a number, as read
        // The low nibble must be zero, so "0x58" is refused.
        if (nibble > 0xFF || (nibble & 0x0F) != 0)
            Fail(where, "a selection is the high nibble of a byte: 0x10 to 0xF0");
        // An "open" entry is skipped, leaving the selection absent from FourWire, which is how an
        // open circuit is represented; 0 ohms is allowed.
        if (value.is_string() && value.get<std::string>() == "open")
            continue;
        const double ohms = Number(value, where);
        if (ohms < 0.0)
            Fail(where, "a resistance cannot be negative");
        m.FourWire[static_cast<uint8_t>(nibble)] = ohms;
    }
}

void ReadLineInstruments(const tJson& j, tPartModel& m)
{
    if (j.contains("classIIReply")) {
        if (!j["classIIReply"].is_string())
            Fail("classIIReply", "expected a text of hexadecimal digits");
        m.ClassIIReply = j["classIIReply"].get<std::string>();
        // Only upper-case hex digits pass, so "1a" is refused; an empty text is allowed and means
        // no reply.
        if (m.ClassIIReply.size() > MAX_CLASSII_REPLY ||
            m.ClassIIReply.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            Fail("classIIReply", "up to 99 digits 0 to 9 and A to F");
    }
    if (j.contains("inputs")) {
        if (!j["inputs"].is_array())
            Fail("inputs", "expected a list of inputs 1 to 8");
        for (size_t i = 0; i < j["inputs"].size(); ++i) {
            const std::string where = "inputs[" + std::to_string(i) + "]";
            const double n = Number(j["inputs"][i], where);
            // An input may be written as 3 or 3.0, but 3.5 fails; repeats are kept as given.
            if (n != static_cast<int>(n) || n < 1 || n > LAST_INPUT)
                Fail(where, "an input is a whole number 1 to 8");
            m.InputsOn.push_back(static_cast<int>(n));
        }
    }
    if (j.contains("supplyAmps")) {
        // Without this key SupplyAmps keeps -1, the mark for no figure.
        m.SupplyAmps = Number(j["supplyAmps"], "supplyAmps");
        if (m.SupplyAmps < 0.0 || m.SupplyAmps > 100.0)
            Fail("supplyAmps", "must lie between 0 and 100 A");
    }
}

}  // namespace

tPartModel ParsePartModel(const std::string& jsonText)
{
    tJson j;
    try {
        j = tJson::parse(jsonText);
    } catch (const tJson::parse_error& e) {
        // Only the position: the parser's own text quotes what it read, and the file may be
        // anything readable.
        throw std::runtime_error("not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!j.is_object())
        throw std::runtime_error("a part model is a JSON object");
    // Unknown keys are refused before any section is read, so a misspelt key fails even when the
    // rest is valid; description and notes are accepted but not read.
    for (const auto& [key, value] : j.items()) {
        bool known = false;
        for (const char* k : KNOWN_KEYS)
            known = known || key == k;
        if (!known)
            throw std::runtime_error("a top-level key that a part model does not have (name, description, notes, "
                                     "signatureLevels, wires, resistors, diodes, fourWire)");
    }
    tPartModel m;
    if (j.contains("name")) {
        if (!j["name"].is_string())
            Fail("name", "expected a text");
        m.Name = j["name"].get<std::string>();
    }
    if (j.contains("signatureLevels"))
        ReadLevels(j["signatureLevels"], m);
    if (j.contains("wires"))
        ReadWires(j["wires"], m);
    if (j.contains("resistors"))
        ReadResistors(j["resistors"], m);
    if (j.contains("diodes"))
        ReadDiodes(j["diodes"], m);
    if (j.contains("fourWire"))
        ReadFourWire(j["fourWire"], m);
    // Takes the whole object because it reads three optional top-level keys.
    ReadLineInstruments(j, m);
    return m;
}

tPartModel LoadPartModel(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read part model " + path);
    // The whole file is read into memory, since the parser works on the complete text.
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return ParsePartModel(text.str());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("part model " + path + ": " + e.what());
    }
}
