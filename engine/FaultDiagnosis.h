#pragma once
// Which pins are wrong when a conductivity step fails or holds: worked out from the step's
// circuits and the boards' last readings. A channel of the circuit that reads with no other
// channel is OPEN; a channel of another circuit that reads with it is a SHORT; two circuits
// whose channels read each other's levels are SWAPPED; a channel behind a resistor, diode or
// explicit window that reads outside its window has the wrong VALUE. A present fail-on
// circuit is a SHORT between its feed and the channel that reads fed.
#include <string>
#include <vector>

struct tStepContext;
class tStep;

/// What a board last reported for one channel.
struct tChannelReading {
    bool Read = false;  ///< the channel's board was read during the step and the channel is in use
    float Volts = 0;
    bool InWindow = true;
    float Lower = 0;
    float Upper = 0;
};

/// One circuit of a condition: its channels (the first is its feed) and whether a component
/// (resistor, diode, explicit window) lies between them.
struct tDiagnosisCircuit {
    std::vector<int> Channels;
    bool Component = false;
};

struct tDiagnosisInput {
    std::vector<tDiagnosisCircuit> StepCircuits;    ///< the circuits the step judges
    std::vector<tDiagnosisCircuit> OtherCircuits;   ///< the function's other circuits
    std::vector<tDiagnosisCircuit> FailOnCircuits;  ///< the armed fail-on circuits, when one is present
    std::vector<tChannelReading> Readings;          ///< by channel, entry 0 unused
    std::vector<std::string> Cavity;                ///< by channel, entry 0 unused
    std::vector<std::string> Circuit;               ///< by channel, entry 0 unused
};

/// One wrong pin or pair of pins.
struct tFaultFinding {
    std::string Kind;  ///< "OPEN", "SHORT", "SWAPPED" or "VALUE"
    std::vector<int> Channels;
    std::vector<std::string> Pins;  ///< each channel as "cavity circuit"
    std::string Text;               ///< the operator's line, e.g. "OPEN A8 SIGA3"
    tChannelReading Reading{};      ///< a VALUE finding's reading and window
};

/// Readings closer than this come from one net.
constexpr float SAME_NET_VOLTS = 0.1F;
/// A feed reading above this is driven (above the half-feed window).
constexpr float DRIVEN_VOLTS = 6.3F;

/// The findings for the readings; none when every channel reads as it should.
std::vector<tFaultFinding> DiagnoseFaults(const tDiagnosisInput& input);

/// The circuits of a condition text ("[1,2,3]![g19,r4700,20]"), every alternative's; none for a
/// text the loader refuses.
std::vector<tDiagnosisCircuit> CircuitsOfCondition(const std::string& condition);

/// The diagnosis input of a step from its station: the function's circuits, the fail-on
/// circuit found present, the board images' last readings, the names.
tDiagnosisInput GatherDiagnosisInput(const tStepContext& C, const tStep& step);

/// All findings on one line, "; " between them.
std::string DiagnosisLine(const std::vector<tFaultFinding>& findings);
