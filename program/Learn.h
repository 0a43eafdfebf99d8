#pragma once
// Learning a part's netlist from a sample on the fixture: which channels are joined by wire,
// which nets a resistor or a diode joins (and its value), which channels the part grounds and
// which it leaves unconnected. What the boards cannot tell, an unstable reading and a sample
// that looks wrong are reported, never guessed.
#include <cstdint>
#include <string>
#include <vector>

#include "program/LearnProbe.h"
#include "program/Netlist.h"

// The ranges the boards tell apart: below the lower bound a resistor reads as a wire (or a
// channel as grounded), above the upper one its value is not measured well enough to test.
constexpr double LEARN_MIN_OHMS = 50;
constexpr double LEARN_MAX_OHMS = 2e6;
constexpr double LEARN_MAX_GROUND_OHMS = 900e3;
constexpr double LEARN_MIN_DROP = 0.1;
constexpr double LEARN_MAX_DROP = 5.0;
/// A resistor's value is learned within this (the A/D steps and the pull resistors' tolerance).
constexpr double LEARN_TOLERANCE_PERCENT = 2;

/// The ranges above as the learn prints them.
std::string LearnRanges();

struct tLearnResult {
    tNetlist Netlist;
    std::vector<std::string> Unstable;    ///< channels whose readings moved, left out of the netlist
    std::vector<std::string> BadSample;   ///< a sample that looks wrong, with the channels named
    std::vector<std::string> CannotTell;  ///< what lies outside the boards' ranges
    std::vector<std::string> ToCheck;     ///< what a person must check on the sample
    int Settings = 0;                     ///< bias settings made
    int NetSettings = 0;                  ///< of those, one per group of channels fed
    uint64_t Exchanges = 0;               ///< board exchanges made
    uint64_t Fewest = 0;                  ///< the fewest exchanges that find the nets
};

/// Learns the part on channels 1..channels through probe.
tLearnResult LearnPart(ILearnProbe& probe, int channels);

/// The learned netlist and the findings as lines to print; names[c] is channel c's
/// "cavity circuit" text ("" where none is known).
std::vector<std::string> LearnReport(const tLearnResult& result, const std::vector<std::string>& names);
