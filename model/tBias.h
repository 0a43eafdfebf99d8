#pragma once
// Bias conditions and signatures of a loaded step: how each channel is biased on its
// bias-and-limit board, the window it must read in while biased, and the voltages the
// channels must show before biasing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// iSpecialCond of a channel that lies in a circuit with a diode.
constexpr uint8_t DIODE = 2;

/// Feed voltage of the bias-and-limit boards.
constexpr double FEED_VOLTS = 12.0;

/// Half width of the default voltage windows.
constexpr double WINDOW_VOLTS = 0.3;

/// Percentage that selects the plain V +/- 0.3 V window (also stored for a negative one).
constexpr uint8_t PLAIN_WINDOW_PERCENT = 4;

/// A voltage (0 to just under 16 V) as a limit word: 4.12 fixed point, its two bytes
/// exchanged (the low byte holds the integer volts and the top fraction bits). The fraction is
/// truncated. A value outside the board's range is held at its nearest end (0 or 0xFFFF), so a
/// window never wraps round.
uint16_t LimitWord(double fLimit);

/// The volts a limit word stands for (the inverse of LimitWord within its resolution).
double LimitWordVolts(uint16_t word);

/// Bias code for a channel reached through an expected resistance ARst (ohms) in a circuit
/// that is grounded (bGrndRst) or fed.
uint8_t GetBiasForNextChlInCir(int ARst, bool bGrndRst);

/// Takes the next comma-separated token off sCir into sChl (all of sCir when it has no comma).
void GetChannelFromCircuit(std::string& sCir, std::string& sChl);

/// The same on a view: returns the token and leaves sCir at the text after its comma.
std::string_view GetChannelFromCircuit(std::string_view& sCir);

/// The bias condition of one channel.
class tBias {
public:
    uint16_t iHardFeed = 0;   // hard-feed field, already at the channel's place in the word
    uint16_t iBiasMap34 = 0;  // nibble of sub-channels 5 to 8 at its place, else 0
    uint16_t iBiasMap56 = 0;  // nibble of sub-channels 1 to 4 at its place, else 0
    uint16_t iOldLower = 0;
    uint16_t iOldUpper = 0;
    uint16_t iNewLower = 0;  // window while biased, as limit words
    uint16_t iNewUpper = 0;
    uint8_t iSpecialCond = 0;  // DIODE or 0
    bool bFeed = false;        // the channel starts a circuit (feed, ground or open token)
    bool bGrnd = false;        // the channel lies on the grounded side of its circuit
    uint8_t Channel = 0;
    uint8_t BiasNumber = 0;

    tBias() = default;
    /// Builds the condition of channel iChl biased with code iBias in a circuit of resistance
    /// AResist (ohms), with tolerance AxPer percent and the circuit's diode drop VoltDrop.
    tBias(uint8_t iChl, uint8_t iBias, uint8_t AxPer, bool bDiode, float VoltDrop, int AResist, bool bFeed, bool bGrnd);

    static uint16_t cv(double fLimit) { return LimitWord(fLimit); }

    uint16_t HardFeedBytes() const { return iHardFeed; }
    void SetHardFeedBytes(uint16_t v) { iHardFeed = v; }
    uint16_t BiasMapBytes34() const { return iBiasMap34; }
    void SetBiasMapBytes34(uint16_t v) { iBiasMap34 = v; }
    uint16_t BiasMapBytes56() const { return iBiasMap56; }
    void SetBiasMapBytes56(uint16_t v) { iBiasMap56 = v; }
    uint16_t OldLowerLimit() const { return iOldLower; }
    void SetOldLowerLimit(uint16_t v) { iOldLower = v; }
    uint16_t OldUpperLimit() const { return iOldUpper; }
    void SetOldUpperLimit(uint16_t v) { iOldUpper = v; }
    uint16_t NewLowerLimit() const { return iNewLower; }
    void SetNewLowerLimit(uint16_t v) { iNewLower = v; }
    uint16_t NewUpperLimit() const { return iNewUpper; }
    void SetNewUpperLimit(uint16_t v) { iNewUpper = v; }
    uint8_t SpecialCond() const { return iSpecialCond; }
    void SetSpecialCond(uint8_t v) { iSpecialCond = v; }
    bool Feed() const { return bFeed; }
    void SetFeed(bool v) { bFeed = v; }
    bool Ground() const { return bGrnd; }
    void SetGround(bool v) { bGrnd = v; }
};

/// A bias list: entry i holds the condition of channel i or nothing; entry 0 holds nothing.
/// A step's ltbiasList has iChlNum + 1 entries; the station's fail-on list has FAILON_ENTRIES.
using tBiasList = std::vector<std::optional<tBias>>;

/// Entries of the station's fail-on list (channels 0 to 48).
constexpr int FAILON_ENTRIES = 49;

/// Expected voltage and windows of the eight channels of one board during the signature
/// phase, as limit words indexed by sub-channel 1 to 8 (index 0 unused).
class tSigniture {
public:
    std::array<uint16_t, 9> volt{};
    std::array<uint16_t, 9> Upper{};
    std::array<uint16_t, 9> Lower{};
};
