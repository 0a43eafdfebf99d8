#pragma once
// The part on the fixture, read from a JSON model file: the fixture's signature level of
// every channel and the part's wiring between channels (wires, resistors, diodes, ties to
// the fixture's ground), plus the resistance the controller sees for each four-wire
// selection. sim/README.md describes the file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

/// Channels of the fixture (six bias-and-limit boards of eight channels).
constexpr int SIM_CHANNELS = 48;

/// One end of a part element: a channel 1 to 48, the fixture's ground, or a named junction
/// inside the part.
struct tPartTerminal {
    enum class tKind { Channel, Ground, Junction };
    tKind Kind = tKind::Channel;
    int Channel = 0;
    std::string Junction;
};

struct tPartResistor {
    tPartTerminal A, B;
    double Ohms = 0.0;
};

struct tPartDiode {
    tPartTerminal Anode, Cathode;
    double Drop = 0.0;
};

struct tPartModel {
    std::string Name;
    /// Signature level of channel c at index c (index 0 unused), in volts.
    std::vector<double> SignatureLevels = std::vector<double>(SIM_CHANNELS + 1, 0.0);
    /// Each entry a set of terminals joined by wire.
    std::vector<std::vector<tPartTerminal>> Wires;
    std::vector<tPartResistor> Resistors;
    std::vector<tPartDiode> Diodes;
    /// Four-wire resistance by selection nibble (0x10, 0x50, ...); a missing one reads open.
    std::map<uint8_t, double> FourWire;
    /// The line the part answers a ClassII receive with (hexadecimal digits), "" for none.
    std::string ClassIIReply;
    /// The fixture inputs (1 to 8) the part switches on.
    std::vector<int> InputsOn;
    /// The current the part draws from the supply while its output is on, in amperes; below
    /// 0 when the model does not say (the supply keeps its own figure).
    double SupplyAmps = -1.0;
};

/// Reads a model from JSON text. Throws std::runtime_error with a message that names the
/// offending entry.
tPartModel ParsePartModel(const std::string& jsonText);

/// Reads a model file. Throws std::runtime_error naming the file and the problem.
tPartModel LoadPartModel(const std::string& path);
