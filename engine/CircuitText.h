#pragma once
// The condition texts of the conductivity and fail-on steps as the bias phases read them at
// run time: the channels of a circuit, the "!" alternatives, the explicit windows written
// as "l" values, and the function's channel, board and mark strings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Station.h"
#include "model/tBias.h"

/// Takes the next channel number off the start of text; 0 when none is left. Resistance,
/// diode and explicit-window tokens (r, d, l) are values, never channels: each is skipped up
/// to its comma.
int TakeCircuitChannel(std::string& text);

/// Takes the next "!" alternative off the start of text (all of it when it holds no "!").
std::string TakeAlternative(std::string& text);

/// Explicit windows of a condition [f,lA,lB,lC,lD,x], in volts: the signature window A to B,
/// the bias window C to D of the measured channel x.
struct tExplicitWindows {
    double SigLower = 0;
    double SigUpper = 0;
    double BiasLower = 0;
    double BiasUpper = 0;
    int Channel = 0;
};

/// True when a condition (or its display form) carries explicit windows (",l").
bool HasExplicitWindows(const std::string& text);

/// Reads the explicit windows of sCnd by the positions of its first five commas and its
/// first "]"; none when the text does not hold four numbers and a channel in that form.
std::optional<tExplicitWindows> ReadExplicitWindows(const std::string& sCnd);

/// The circuit text the bias phase works on for an explicit-window condition: its start up
/// to the first ",l", then its last comma to the end ([f,lA,lB,lC,lD,x] gives [f,x]).
std::string CutExplicitWindows(const std::string& sCnd);

/// Channels on one bias-and-limit board.
constexpr int SUB_CHANNELS = 8;

/// Board of channel i, and the channel's place on it (1 to 8).
inline int BoardOfChannel(int i)
{
    return (i - 1) / SUB_CHANNELS + 1;
}
inline int SubChannelOf(int i)
{
    return (i - 1) % SUB_CHANNELS + 1;
}
inline int ChannelOnBoard(int b, int s)
{
    return SUB_CHANNELS * (b - 1) + s;
}

/// Character i (from 1) of a channel or board string is '1'; false beyond its end.
bool Marked(const std::string& ltString, int i);
/// The boards 1 to boardCount marked in a board string, in order.
std::vector<int> MarkedBoards(const std::string& ltBoards, int boardCount);

/// The bias mark of channel i in a function's bias marks ('0' when it has none).
char BiasMark(const std::string& marks, int i);

/// The bias condition of channel i in AList, or none (also for a channel outside the list).
tBias* ConditionOf(tBiasList& AList, int i);
const tBias* ConditionOf(const tBiasList& AList, int i);

/// True when channel i's condition in AList starts a circuit.
bool IsFeed(const tBiasList& AList, int i);
