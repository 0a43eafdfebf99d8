#pragma once
// What the fixture puts on one channel for its bias fields (hard feed, bias-map nibble,
// special bit), and the solution of all 48 channels together with the part.
#include "sim/PartModel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/// Supply of the hard feed and the pull-up sources.
constexpr double FEED_VOLTS = 12.0;
/// Nibble of the source that the special bit turns into the signature source.
constexpr uint8_t SIGNATURE_NIBBLE = 5;

/// One channel's bias fields as a board holds them.
struct tChannelBias {
    uint8_t HardFeed = 3;  ///< 0 ground, 1 feed, 2 and 3 neither
    uint8_t Nibble = 15;   ///< 0 to 11 a bias source, 15 (and 12 to 14) none
    bool Special = false;
};

/// A Thevenin source: the channel is driven toward Volts through Ohms.
struct tBiasSource {
    double Volts;
    double Ohms;
};

/// The bias source of a bias-map nibble, none for 12 to 15. The signature level applies
/// when the special bit is set on the signature nibble.
std::optional<tBiasSource> NibbleSource(uint8_t nibble, bool special, double signatureLevel);

/// The hard-feed source of a 2-bit field, none for 2 and 3.
std::optional<tBiasSource> HardFeedSource(uint8_t field);

/// The channel voltages (index 1 to 48; index 0 unused) for the given bias of every channel
/// (same indexing), with the part on the fixture or (part null) without it.
std::vector<double> SolveChannels(const std::array<tChannelBias, SIM_CHANNELS + 1>& bias, const tPartModel& levels,
                                  const tPartModel* part);
