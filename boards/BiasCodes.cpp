/*
 * Turns a bias code into one channel's fields through the shared table, then packs those fields
 * into a board's bias words, clearing and rewriting only that sub-channel's bits.
 */
#include "boards/BiasCodes.h"

std::optional<tBiasCode> FindBiasCode(uint8_t code)
{
    for (const tBiasCode& row : BIAS_CODES)
        if (row.Code == code)
            return row;
    return std::nullopt;
}

tBiasCode BoardBiasFields(uint8_t code)
{
    return FindBiasCode(code).value_or(NO_BIAS_CODE);
}

bool PlaceChannelBias(tBiasWords& words, uint8_t subChl, uint8_t hardFeed, uint8_t biasMap, bool special)
{
    if (subChl < 1 || subChl > 8)
        return false;
    // Example for sub-channel 6: hard feed lands in bits 10 and 11, the map nibble in bits 4 to 7
    // of BiasMapBytes34 since (6-1)%4 is 1, and special in bit 0x20.
    const unsigned feedShift = 2u * (subChl - 1u);
    words.HardFeedBytes =
        static_cast<uint16_t>((words.HardFeedBytes & ~(0x3u << feedShift)) | ((hardFeed & 0x3u) << feedShift));
    uint16_t& map = subChl <= 4 ? words.BiasMapBytes56 : words.BiasMapBytes34;
    const unsigned mapShift = 4u * ((subChl - 1u) % 4u);
    map = static_cast<uint16_t>((map & ~(0xFu << mapShift)) | ((biasMap & 0xFu) << mapShift));
    const unsigned specialBit = 1u << (subChl - 1u);
    words.SpecialBias =
        static_cast<uint8_t>(special ? (words.SpecialBias | specialBit) : (words.SpecialBias & ~specialBit));
    return true;
}

bool ApplyBiasCode(tBiasWords& words, uint8_t subChl, uint8_t code)
{
    const tBiasCode fields = BoardBiasFields(code);
    return PlaceChannelBias(words, subChl, fields.HardFeed, fields.BiasMap, fields.Special != 0);
}
