// Part model files: what a model may say, and the message for what it may not.
#include "sim/PartModel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SimPartModel, ReadsEveryKindOfElement)
{
    // A bad model makes ParsePartModel throw std::runtime_error, as MistakesAreNamed relies on;
    // this text is expected to parse.
    const tPartModel m = ParsePartModel(R"({
        "name": "sample",
        "signatureLevels": {"default": 2.5, "3": 1.0},
        "wires": [[1, 2, "J1"], [4, "GND"]],
        "resistors": [{"between": ["J1", 5], "ohms": 470}],
        "diodes": [{"anode": 6, "cathode": 7}, {"anode": 8, "cathode": 9, "drop": 0.3}],
        "fourWire": {"0x50": 0.25, "0xE0": "open", "16": 12}
    })");
    EXPECT_EQ(m.Name, "sample");
    // "default" fills every channel not listed, so channel 1 and channel 48 both get 2.5, while
    // channel 3 keeps its own 1.0.
    EXPECT_EQ(m.SignatureLevels[1], 2.5);
    EXPECT_EQ(m.SignatureLevels[3], 1.0);
    EXPECT_EQ(m.SignatureLevels[48], 2.5);
    ASSERT_EQ(m.Wires.size(), 2u);
    // The third terminal of the first wire is the string "J1", which parses as a named junction;
    // "GND" in the second wire parses as ground.
    EXPECT_EQ(m.Wires[0][2].Kind, tPartTerminal::tKind::Junction);
    EXPECT_EQ(m.Wires[1][1].Kind, tPartTerminal::tKind::Ground);
    EXPECT_EQ(m.Resistors.at(0).Ohms, 470.0);
    // The first diode gives no "drop" and gets 0.7 V; the second keeps the 0.3 V it states.
    EXPECT_EQ(m.Diodes.at(0).Drop, 0.7);
    EXPECT_EQ(m.Diodes.at(1).Drop, 0.3);
    // fourWire keys may be hex ("0x50") or decimal ("16" becomes 0x10). The value "open" adds no
    // entry, so 0xE0 has a count of 0.
    EXPECT_EQ(m.FourWire.at(0x50), 0.25);
    EXPECT_EQ(m.FourWire.at(0x10), 12.0);
    EXPECT_EQ(m.FourWire.count(0xE0), 0u);
}

// Messages name where the mistake is, as a path like wires[0][1] or resistors[0].ohms, followed by
// what is wrong there.
TEST(SimPartModel, MistakesAreNamed)
{
    // Each Says text only has to appear somewhere in e.what(), so a message may carry more context
    // around it.
    const struct {
        const char* Json;
        const char* Says;
    } CASES[] = {
        {"{", "not valid JSON"},
        {"[]", "a part model is a JSON object"},
        {R"({"wire": []})", "a top-level key that a part model does not have"},
        {R"({"wires": [[1]]})", "wires[0]: a wire joins a list of at least two terminals"},
        {R"({"wires": [[1, 49]]})", "wires[0][1]: channel 49 is outside 1 to 48"},
        {R"({"wires": [[0, 2]]})", "wires[0][0]: channel 0 is outside 1 to 48"},
        {R"({"wires": [[1.5, 2]]})", "wires[0][0]: expected a channel number"},
        {R"({"wires": [[1, ""]]})", "wires[0][1]: an empty junction name"},
        {R"({"resistors": [{"between": [1, 2]}]})", "resistors[0]: missing \"ohms\""},
        {R"({"resistors": [{"between": [1, 2], "ohms": 0}]})", "resistors[0].ohms: must be above 0"},
        {R"({"resistors": [{"between": [1], "ohms": 5}]})", "resistors[0].between: expected two terminals"},
        {R"({"diodes": [{"anode": 1}]})", "diodes[0]: missing \"cathode\""},
        {R"({"diodes": [{"anode": 1, "cathode": 2, "drop": -1}]})", "diodes[0].drop: must lie between 0 and 15.99 V"},
        {R"({"signatureLevels": {"x": 1}})", "signatureLevels: a key that is not \"default\" or a channel number"},
        {R"({"signatureLevels": {"2": 17}})", "channel 2 level is outside 0 to 15.99 V"},
        {R"({"signatureLevels": {"2": "high"}})", "signatureLevels.2: expected a number"},
        {R"({"fourWire": {"0x55": 1}})", "fourWire.0x55: a selection is the high nibble"},
        {R"({"fourWire": {"abc": 1}})", "fourWire: a key that is not a selection nibble"},
        {R"({"fourWire": {"0x50": -2}})", "fourWire.0x50: a resistance cannot be negative"},
        {R"({"name": 5})", "name: expected a text"},
        {R"({"classIIReply": "12G4"})", "classIIReply: up to 99 digits 0 to 9 and A to F"},
        {R"({"classIIReply": 12})", "classIIReply: expected a text"},
        {R"({"inputs": [9]})", "inputs[0]: an input is a whole number 1 to 8"},
        {R"({"inputs": 1})", "inputs: expected a list"},
        {R"({"supplyAmps": -1})", "supplyAmps: must lie between 0 and 100 A"},
    };
    // An input that parses counts as a failure, because every case here must be rejected.
    for (const auto& c : CASES) {
        try {
            ParsePartModel(c.Json);
            ADD_FAILURE() << "accepted: " << c.Json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Json << " -> " << e.what();
        }
    }
}

// The inputs cover malformed JSON, unknown keys, bad terminals and bad values. The marker word may
// appear as a key, as a value or as bare text.
TEST(SimPartModel, MistakesNeverQuoteTheFile)
{
    // "load" takes any readable path: what the file holds must not come back in the answer.
    for (const char* text :
         {"secret=hunter2\n", "{\"hunter2\": 1}", "{\"wires\": [[\"hunter2\"]], \"x\": hunter2}",
          "{\"signatureLevels\": {\"hunter2\": 1}}", "{\"fourWire\": {\"hunter2\": 1}}",
          "{\"name\": 5, \"wires\": {\"hunter2\": 1}}", "{\"signatureLevels\": {\"2\": \"hunter2\"}}"}) {
        try {
            ParsePartModel(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            // The check is only that the marker word is absent from the message; how the message
            // words the mistake is left open.
            EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << text << " -> " << e.what();
        }
    }
}

}  // namespace
