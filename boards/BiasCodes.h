#pragma once
// Bias codes: how one channel of a bias-and-limit board is biased. One table serves the
// board images (tPE2013::Biasing), the saved bias words (tBiasSave::Biasing) and the step
// model's bias conditions, so the coding cannot drift apart between them.
#include <cstdint>
#include <optional>
#include <string_view>

// Pull-down group: N1 grounds the channel, N2 to N5 pull it down through 249 R to 249 k.
constexpr uint8_t N1 = 52;
constexpr uint8_t N2 = 53;
constexpr uint8_t N3 = 55;
constexpr uint8_t N4 = 32;
constexpr uint8_t N5 = 1;
// The same codes under their second group name.
constexpr uint8_t L1 = N1;
constexpr uint8_t L2 = N2;
constexpr uint8_t L3 = N3;
constexpr uint8_t L4 = N4;
constexpr uint8_t L5 = N5;
// Pull-up group: P1 feeds the channel from 12 V, P2 to P5 pull it up through 249 R to 249 k.
constexpr uint8_t P1 = 45;
constexpr uint8_t P2 = 47;
constexpr uint8_t P3 = 10;
constexpr uint8_t P4 = 50;
constexpr uint8_t P5 = 2;
// H group: H1 is P4's source with the special bias bit.
constexpr uint8_t H1 = 12;
constexpr uint8_t H2 = 13;
constexpr uint8_t H3 = 36;
constexpr uint8_t H4 = 5;
constexpr uint8_t H5 = 35;

/// Channel fields of one bias code. Hard feed: 0 ground, 1 feed, 3 neither.
/// Bias map: 0 to 11 a bias source, 15 no bias. Special: the special bias bit.
struct tBiasCode {
    uint8_t Code;
    std::string_view Name;
    uint8_t HardFeed;
    uint8_t BiasMap;
    uint8_t Special;
};

// code, name, hard feed, bias map, special
inline constexpr tBiasCode BIAS_CODES[] = {
    {N1, "N1", 0, 15, 0}, {N2, "N2", 3, 11, 0}, {N3, "N3", 3, 10, 0}, {N4, "N4", 3, 9, 0}, {N5, "N5", 3, 8, 0},
    {P1, "P1", 1, 15, 0}, {P2, "P2", 3, 7, 0},  {P3, "P3", 3, 6, 0},  {P4, "P4", 3, 5, 0}, {P5, "P5", 3, 4, 0},
    {H1, "H1", 3, 5, 1},  {H2, "H2", 3, 3, 0},  {H3, "H3", 3, 2, 0},  {H4, "H4", 3, 1, 0}, {H5, "H5", 3, 0, 0},
};

/// What a board does with a code that is not in the table: no bias at all.
inline constexpr tBiasCode NO_BIAS_CODE = {0, "", 3, 15, 0};

/// The table row of a code, or none for a code the table does not hold.
std::optional<tBiasCode> FindBiasCode(uint8_t code);

/// The fields a board channel gets from a code: its row, or NO_BIAS_CODE's fields.
tBiasCode BoardBiasFields(uint8_t code);

/// The bias words of one board (image bytes 1 to 7, or a saved copy of them).
struct tBiasWords {
    uint16_t HardFeedBytes = 0;   ///< two bits per channel, channel c in bits 2c-2, 2c-1
    uint16_t BiasMapBytes56 = 0;  ///< channels 1 to 4, channel c in bits 4c-4 to 4c-1
    uint16_t BiasMapBytes34 = 0;  ///< channels 5 to 8, channel c in bits 4c-20 to 4c-17
    uint8_t SpecialBias = 0;      ///< bit c-1: special bias on channel c
};

/// Places hard feed, map nibble and special bit of sub-channel `subChl` (1 to 8) into the
/// words, leaving the other channels as they are. Returns false (words untouched) for a
/// sub-channel outside 1 to 8.
bool PlaceChannelBias(tBiasWords& words, uint8_t subChl, uint8_t hardFeed, uint8_t biasMap, bool special);

/// Applies a bias code to sub-channel `subChl` (1 to 8) with BoardBiasFields' coding.
/// Returns false (words untouched) for a sub-channel outside 1 to 8.
bool ApplyBiasCode(tBiasWords& words, uint8_t subChl, uint8_t code);
