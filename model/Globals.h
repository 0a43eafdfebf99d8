#pragma once
// The station's fixed sizes and delays, and the type of its channel defaults. What a station
// sets at start-up (its delays and defaults) is its own: tStationConfig holds it.
#include <array>

constexpr int CHANGE_DELAY = 2;
constexpr int MAX_CHANNELS = 48;
constexpr int MAX_BOARDS = 6;

/// Default voltage of each channel, entries 0 to 48; entry 0 serves a circuit without a feed.
using tChannelDefaults = std::array<float, MAX_CHANNELS + 1>;
