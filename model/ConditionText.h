#pragma once
// The circuit text of the conductivity, circuit and fail-on steps, read into typed tokens and
// written back: one grammar for the loader, the run's readers, the fault diagnosis, the
// netlist a program implies and the drafts.
//
// A condition is one or more circuits in square brackets, "!" between alternatives. Inside the
// brackets the tokens are separated by commas, the kind of a token being its first character:
//   n    channel n: the circuit's feed when first, else a measured channel
//   gn   channel n tied to ground
//   on   channel n fed open (P2)
//   rR   R ohms expected to the channel token that must follow it
//   dv   a diode dropping v tenths of a volt
//   lv   a value: the loader takes v tenths as the circuit's drop (the diode flag unchanged);
//        the conductivity steps read four of them, in hundredths, as explicit windows
// A value (r, d, l) is a whole number, optionally signed, that may be followed by a colon and
// a note the station does not read. Text between a "]" and the next "[" is ignored, except
// that a "!" there starts a new alternative.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class tTokenKind : uint8_t { Channel, Ground, Open, Resistance, Diode, Level };

/// The letter that starts a token of this kind ('\0' for a plain channel, which starts with
/// its digits).
char LetterOf(tTokenKind kind);

/// The kind of a token from its first character: a digit is a channel; none for a character
/// the grammar does not know.
std::optional<tTokenKind> TokenKindOf(char lead);

/// The token names a channel (n, gn, on); the others carry a value.
inline bool NamesChannel(tTokenKind kind)
{
    return kind == tTokenKind::Channel || kind == tTokenKind::Ground || kind == tTokenKind::Open;
}

struct tConditionToken {
    tTokenKind Kind = tTokenKind::Channel;
    int Value = 0;     ///< the channel, ohms, or tenths (hundredths in explicit windows)
    std::string Note;  ///< a value's text after its number, colon included; "" when none
    bool operator==(const tConditionToken&) const = default;
};

struct tConditionCircuit {
    std::vector<tConditionToken> Tokens;
    bool operator==(const tConditionCircuit&) const = default;
};

/// The circuits of one alternative, in order.
struct tConditionAlternative {
    std::vector<tConditionCircuit> Circuits;
    bool operator==(const tConditionAlternative&) const = default;
};

struct tCondition {
    std::vector<tConditionAlternative> Alternatives;
    bool operator==(const tCondition&) const = default;
};

/// Why a text is no condition, and the piece of it that shows where.
struct tConditionFault {
    std::string Reason;
    std::string Text;
};

struct tConditionRead {
    tCondition Condition;
    std::optional<tConditionFault> Fault;  ///< set when the text is not a condition
};

/// Reads a condition text. Channels are not checked against a station's channel count here.
tConditionRead ReadCondition(std::string_view text);

/// Writes a condition; ReadCondition of the text gives the condition back.
std::string WriteCondition(const tCondition& condition);

/// One circuit as the condition writes it, brackets included.
std::string WriteCircuit(const tConditionCircuit& circuit);

/// Shorthands for the writers.
tConditionToken ChannelToken(int channel);
tConditionToken GroundToken(int channel);
tConditionToken ResistanceToken(long ohms);
tConditionToken DiodeToken(long tenths);

/// The circuits of every alternative, in order.
std::vector<const tConditionCircuit*> AllCircuits(const tCondition& condition);
