#pragma once
// The station's global reals: delays as fractions of a day and the channel defaults.
#include <array>

/// Option "fail delay" (seconds, stored / 86400); only the zener and RTD steps touch it.
extern double FailDelay;
/// Settle duration of the limit and fail-on comparisons; 0 switches the settle filter off.
extern double DurDelay;
/// Repaint delay of the live channel colours (2 ms).
extern double ChangeDelay;
/// Default voltage of each channel, entries 0 to 48; entry 0 serves a circuit without a feed.
extern std::array<float, 49> Def;

constexpr int CHANGE_DELAY = 2;
constexpr int MAX_CHANNELS = 48;
constexpr int MAX_BOARDS = 6;
