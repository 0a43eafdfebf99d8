/*
 * Maps channel-numbered fields of the inherited 129-byte image to byte positions and converts
 * between the high-byte-first words held there and volts. Every channel accessor passes through
 * ChannelPos, which checks the channel before any byte is touched, and then through
 * WordAt/SetWordAt or VoltsAt/SetVoltsAt. Bias edits read bytes 1 to 7 into a tBiasWords, change
 * it, and write the whole set back. Reads first clear the image and set the address with Hs 0,
 * then exchange singly through SwapDS or side by side through BiasExchangesSideBySide.
 */
#include "boards/tPE2013.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Channel c's fields lie at base + step * c.
constexpr size_t LIMIT_STEP = 8;
// With step 8, channel 1's limit words lie at 9, 11, 13 and 15, and channel 8's new-upper word
// ends at byte 72.
constexpr size_t OLD_LOWER_BASE = 1;
constexpr size_t OLD_UPPER_BASE = 3;
constexpr size_t NEW_LOWER_BASE = 5;
constexpr size_t NEW_UPPER_BASE = 7;
// Channel 1's measured word is at 73 and 74, channel 8's at 87 and 88, and the flags are at 89 to
// 96, so the 97 bytes that CopyBoard copies end with channel 8's flag.
constexpr size_t AD_VALUE_BASE = 71;
constexpr size_t AD_VALUE_STEP = 2;
constexpr size_t FLAG_BASE = 88;

/// The low eight bits of the integer part of v (truncated toward zero); NaN gives 0.
uint8_t LowByteOfIntegerPart(double v)
{
    if (std::isnan(v))
        return 0;
    // fmod keeps the sign of the dividend, so negatives wrap: -1.5 truncates to -1, fmod gives -1,
    // and adding 256 gives 255. Large values wrap too: 300 gives 44.
    double m = std::fmod(std::trunc(v), 256.0);
    if (m < 0)
        m += 256.0;
    return static_cast<uint8_t>(m);
}

}  // namespace

float VoltsOfWord(uint8_t first, uint8_t second)
{
    // Example: bytes 0x30 and 0x80 give 48/16 + 128/4096 = 3.03125 V.
    return static_cast<float>(first / 16.0 + second / 4096.0);
}

size_t tPE2013::ChannelPos(int iChl, size_t base, size_t step)
{
    if (iChl < 1 || iChl > 8)
        throw std::out_of_range("tPE2013: channel " + std::to_string(iChl) + " outside 1 to 8");
    // The channel number is multiplied directly, so channel 1 sits at base + step and the base
    // slot itself is never addressed. For example, ChannelPos(3, 71, 2) = 77.
    return base + step * static_cast<size_t>(iChl);
}

uint16_t tPE2013::WordAt(size_t pos) const
{
    // Example: bytes 0x12 and 0x34 give 0x1234.
    return static_cast<uint16_t>(DataBytes[pos] << 8 | DataBytes[pos + 1]);
}

void tPE2013::SetWordAt(size_t pos, uint16_t value)
{
    DataBytes[pos] = static_cast<uint8_t>(value >> 8);
    DataBytes[pos + 1] = static_cast<uint8_t>(value & 0xFF);
}

float tPE2013::VoltsAt(size_t pos) const
{
    return VoltsOfWord(DataBytes[pos], DataBytes[pos + 1]);
}

float tPE2013::GetOldLower(uint8_t iChl) const
{
    return VoltsAt(ChannelPos(iChl, OLD_LOWER_BASE, LIMIT_STEP));
}

float tPE2013::GetOldUpper(uint8_t iChl) const
{
    return VoltsAt(ChannelPos(iChl, OLD_UPPER_BASE, LIMIT_STEP));
}

float tPE2013::GetNewLower(uint8_t iChl) const
{
    return VoltsAt(ChannelPos(iChl, NEW_LOWER_BASE, LIMIT_STEP));
}

float tPE2013::GetNewUpper(uint8_t iChl) const
{
    return VoltsAt(ChannelPos(iChl, NEW_UPPER_BASE, LIMIT_STEP));
}

float tPE2013::GetADValue(uint8_t iChl) const
{
    return VoltsAt(ChannelPos(iChl, AD_VALUE_BASE, AD_VALUE_STEP));
}

uint8_t tPE2013::GetFlag(uint8_t iChl) const
{
    return DataBytes[ChannelPos(iChl, FLAG_BASE, 1)];
}

void tPE2013::SetADWord(uint8_t iChl, uint16_t word)
{
    SetWordAt(ChannelPos(iChl, AD_VALUE_BASE, AD_VALUE_STEP), word);
}

void tPE2013::SetFlag(uint8_t iChl, uint8_t flag)
{
    DataBytes[ChannelPos(iChl, FLAG_BASE, 1)] = flag;
}

void tPE2013::SetVoltsAt(size_t pos, float volts)
{
    // Example: 3.03125 V gives x = 48.5, so the first byte is 48 and the second is 0.5 * 256 =
    // 128, which VoltsAt reads back exactly. Precision below 1/4096 V is truncated.
    const double x = static_cast<double>(volts) * 16.0;
    DataBytes[pos] = LowByteOfIntegerPart(x);
    DataBytes[pos + 1] = LowByteOfIntegerPart((x - std::trunc(x)) * 256.0);
}

void tPE2013::SetOldLower(uint8_t iChl, float iVal)
{
    SetVoltsAt(ChannelPos(iChl, OLD_LOWER_BASE, LIMIT_STEP), iVal);
}

void tPE2013::SetOldUpper(uint8_t iChl, float iVal)
{
    SetVoltsAt(ChannelPos(iChl, OLD_UPPER_BASE, LIMIT_STEP), iVal);
}

void tPE2013::SetBias(uint16_t hardfeedBytes, uint16_t biasMapBytes34, uint16_t biasMapBytes56, uint8_t SpecialBias)
{
    SetWordAt(HARD_FEED_POS, hardfeedBytes);
    // The 56 map goes to byte 3 and the 34 map to byte 5, whatever order the arguments come in.
    SetWordAt(BIAS_MAP56_POS, biasMapBytes56);
    SetWordAt(BIAS_MAP34_POS, biasMapBytes34);
    DataBytes[SPECIAL_BIAS_POS] = SpecialBias;
}

void tPE2013::SetLimits(int iChl, uint16_t OldLow, uint16_t OldUp, uint16_t NewLow, uint16_t NewUp)
{
    // A channel's four limit words are consecutive. For channel 2 they lie at 17, 19, 21 and 23.
    const size_t first = ChannelPos(iChl, OLD_LOWER_BASE, LIMIT_STEP);
    SetWordAt(first, OldLow);
    SetWordAt(first + 2, OldUp);
    SetWordAt(first + 4, NewLow);
    SetWordAt(first + 6, NewUp);
}

void tPE2013::SetUpperLimits(int iChl, uint16_t OldUp, uint16_t NewUp)
{
    SetWordAt(ChannelPos(iChl, OLD_UPPER_BASE, LIMIT_STEP), OldUp);
    SetWordAt(ChannelPos(iChl, NEW_UPPER_BASE, LIMIT_STEP), NewUp);
}

void tPE2013::SetOldLimits(int iChl, uint16_t NewLow, uint16_t NewUp)
{
    SetWordAt(ChannelPos(iChl, OLD_LOWER_BASE, LIMIT_STEP), NewLow);
    SetWordAt(ChannelPos(iChl, OLD_UPPER_BASE, LIMIT_STEP), NewUp);
}

void tPE2013::SetNewLimits(int iChl, uint16_t NewLow, uint16_t NewUp)
{
    SetWordAt(ChannelPos(iChl, NEW_LOWER_BASE, LIMIT_STEP), NewLow);
    SetWordAt(ChannelPos(iChl, NEW_UPPER_BASE, LIMIT_STEP), NewUp);
}

void tPE2013::SwapBytes(uint8_t iMem)
{
    // iMem + 1u is computed unsigned, so iMem 128 gives 129 and throws. iMem 127 still swaps into
    // the address byte 128.
    if (iMem + 1u >= MEM129_SIZE)
        throw std::out_of_range("tPE2013::SwapBytes: position " + std::to_string(iMem) + " outside 0 to 127");
    std::swap(DataBytes[iMem], DataBytes[iMem + 1u]);
}

tBiasWords tPE2013::BiasWords() const
{
    tBiasWords words;
    words.HardFeedBytes = GetHardFeed();
    words.BiasMapBytes56 = GetBiasMap56();
    words.BiasMapBytes34 = GetBiasMap34();
    words.SpecialBias = GetSpecialBias();
    return words;
}

void tPE2013::SetBiasWords(const tBiasWords& words)
{
    SetBias(words.HardFeedBytes, words.BiasMapBytes34, words.BiasMapBytes56, words.SpecialBias);
}

void tPE2013::SetToNoBias(uint8_t iSubChl)
{
    if (iSubChl < 1 || iSubChl > 8)
        return;
    tBiasWords words = BiasWords();
    // The hard feed holds two bits per channel. Channel 3 shifts by 4 to take bits 4 and 5, and
    // that pair is passed back so the channel keeps its hard feed.
    const uint8_t hardFeed = static_cast<uint8_t>(words.HardFeedBytes >> (2u * (iSubChl - 1u)) & 0x3u);
    PlaceChannelBias(words, iSubChl, hardFeed, NO_BIAS_CODE.BiasMap, false);
    SetBiasWords(words);
}

void tPE2013::Biasing(uint8_t iChl, uint8_t iVal)
{
    tBiasWords words = BiasWords();
    // Bytes 1 to 7 are rewritten only when ApplyBiasCode returns true; otherwise the image stays
    // as it was.
    if (ApplyBiasCode(words, iChl, iVal))
        SetBiasWords(words);
}

void tPE2013::ReadBoard(uint8_t ibrd)
{
    PrepareRead(ibrd);
    SwapDS(0);
}

void tPE2013::ReadBoards(const std::vector<std::pair<tPE2013*, uint8_t>>& boards)
{
    std::vector<tMem129*> images;
    // Every board is prepared before any exchange. A board number outside 1 to 6 therefore throws
    // before anything is sent, but boards earlier in the list have already been cleared.
    for (const auto& [board, ibrd] : boards) {
        board->PrepareRead(ibrd);
        images.push_back(board);
    }
    BiasExchangesSideBySide(images);
}

void tPE2013::PrepareRead(uint8_t ibrd)
{
    if (ibrd < 1 || ibrd > LAST_BIAS_BOARD)
        throw std::out_of_range("tPE2013::ReadBoard: board " + std::to_string(ibrd) + " outside 1 to 6");
    // Byte 128 is left out of the clear because SetAddress writes it next. Hs 0 makes SwapDS a
    // read.
    std::fill(DataBytes.begin(), DataBytes.begin() + ADDRESS_POS, uint8_t{0});
    SetAddress(ibrd);
    SetHs(0);
}

void tPE2013::CopyBoard(const tPE2013& ABrd)
{
    // Bytes 97 to 127 keep this object's own contents.
    std::copy_n(ABrd.DataBytes.begin(), BOARD_COPY_BYTES, DataBytes.begin());
    SetAddress(ABrd.Address());
}
