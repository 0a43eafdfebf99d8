#pragma once
// What a part connects between the fixture's channels, whether the learn read it off a sample
// part, a wire list states it, or a program's steps imply it. Drafting a program, verifying
// one and documenting one all work on this one form.
#include <stdexcept>
#include <string>
#include <vector>

/// Channels joined by wire (a splice, a wire between two cavities): one potential.
struct tNet {
    std::string Name;           ///< the circuit name where one is known, else "NET n"
    std::vector<int> Channels;  ///< ascending, at least one
};

/// A component between two channels. A resistor's Value is in ohms; a diode's is its forward
/// drop in volts, From being its anode and To its cathode.
struct tComponent {
    enum class tKind { Resistor, Diode };
    tKind Kind = tKind::Resistor;
    std::string Name;  ///< "R1", "D1"; drafted as "R n" / "D n" where none is known
    int From = 0;
    int To = 0;
    double Value = 0;
};

/// A channel the part ties to the fixture's ground: directly (Ohms 0) or through a resistor.
struct tGround {
    int Channel = 0;
    double Ohms = 0;
};

/// A part's wiring on a fixture of Channels channels. Channels of no net, no component and no
/// ground are unconnected. Every channel number lies in 1..Channels.
struct tNetlist {
    int Channels = 0;
    std::vector<tNet> Nets;  ///< nets of two or more channels, by their lowest channel
    std::vector<tComponent> Components;
    std::vector<tGround> Grounds;
};

/// A netlist that breaks one of the rules above, with the offending entry named.
class tNetlistError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Throws tNetlistError when a channel lies outside 1..Channels, a net has fewer than two
/// channels or shares one with another net, or a component joins a channel to itself.
void CheckNetlist(const tNetlist& netlist);
