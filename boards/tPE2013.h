#pragma once
// A bias-and-limit board: names for the bytes of its register image. Per channel c (1 to 8):
// the bias words at bytes 1 to 7, four limit words at 8c+1 to 8c+8, the measured value at
// 71+2c, 72+2c and the window flag at 88+c. Words are held high byte first.
//
// Channel arguments outside 1 to 8 (and byte positions that would leave the image) throw
// std::out_of_range and change nothing, except for Biasing and SetToNoBias, which do nothing
// for them. ReadBoard takes boards 1 to 6 only, and throws std::out_of_range otherwise.
#include <cstdint>
#include <utility>
#include <vector>

#include "boards/BiasCodes.h"
#include "boards/tMem129.h"

// Positions in the image.
constexpr size_t HARD_FEED_POS = 1;
constexpr size_t BIAS_MAP56_POS = 3;
constexpr size_t BIAS_MAP34_POS = 5;
constexpr size_t SPECIAL_BIAS_POS = 7;
constexpr size_t BOARD_COPY_BYTES = 97;  ///< CopyBoard copies bytes 0 to 96

/// Volts of a voltage word given as its two bytes (first high): first/16 + second/4096.
float VoltsOfWord(uint8_t first, uint8_t second);

class tPE2013 : public tMem129 {
public:
    explicit tPE2013(tBoardLink& link) : tMem129(link) {}

    uint16_t GetHardFeed() const { return WordAt(HARD_FEED_POS); }
    void SetHardFeed(uint16_t iVal) { SetWordAt(HARD_FEED_POS, iVal); }
    uint16_t GetBiasMap56() const { return WordAt(BIAS_MAP56_POS); }
    void setBiasMap56(uint16_t iVal) { SetWordAt(BIAS_MAP56_POS, iVal); }
    uint16_t GetBiasMap34() const { return WordAt(BIAS_MAP34_POS); }
    void SetbiasMap34(uint16_t iVal) { SetWordAt(BIAS_MAP34_POS, iVal); }
    uint8_t GetSpecialBias() const { return DataBytes[SPECIAL_BIAS_POS]; }
    void SetSpecialBias(uint8_t iVal) { DataBytes[SPECIAL_BIAS_POS] = iVal; }

    /// Limit words of channel iChl in volts.
    float GetOldLower(uint8_t iChl) const;
    float GetOldUpper(uint8_t iChl) const;
    float GetNewLower(uint8_t iChl) const;
    float GetNewUpper(uint8_t iChl) const;
    /// Measured voltage of channel iChl (written by the board).
    float GetADValue(uint8_t iChl) const;
    /// Limit window flag of channel iChl (written by the board).
    uint8_t GetFlag(uint8_t iChl) const;
    /// The board's side (the fixture simulator): the measured voltage word and the flag.
    void SetADWord(uint8_t iChl, uint16_t word);
    void SetFlag(uint8_t iChl, uint8_t flag);

    /// Writes a voltage into the old-lower or old-upper word of iChl: x = volts * 16, first
    /// byte the integer part of x, second the integer part of the fraction * 256 (each
    /// truncated toward zero, low eight bits kept).
    void SetOldLower(uint8_t iChl, float iVal);
    void SetOldUpper(uint8_t iChl, float iVal);

    /// Writes bytes 1 to 7 at once.
    void SetBias(uint16_t hardfeedBytes, uint16_t biasMapBytes34, uint16_t biasMapBytes56, uint8_t SpecialBias);
    /// Limit words of channel iChl, each high byte first.
    void SetLimits(int iChl, uint16_t OldLow, uint16_t OldUp, uint16_t NewLow, uint16_t NewUp);
    void SetUpperLimits(int iChl, uint16_t OldUp, uint16_t NewUp);
    /// Writes its two words into the old-lower and old-upper places.
    void SetOldLimits(int iChl, uint16_t NewLow, uint16_t NewUp);
    void SetNewLimits(int iChl, uint16_t NewLow, uint16_t NewUp);
    /// Exchanges image bytes iMem and iMem+1 (iMem 0 to 127).
    void SwapBytes(uint8_t iMem);

    /// Channel iSubChl (1 to 8): bias map 15, special bit cleared, hard feed untouched.
    void SetToNoBias(uint8_t iSubChl);
    /// Channel iChl (1 to 8) takes hard feed, bias map and special bit from bias code iVal.
    void Biasing(uint8_t iChl, uint8_t iVal);

    /// Clears bytes 0 to 127, sets Address to ibrd (1 to 6) and reads the board (SwapDS(0)).
    void ReadBoard(uint8_t ibrd);
    /// ReadBoard for each board object with its number, boards behind different endpoints
    /// side by side (see BiasExchangesSideBySide).
    static void ReadBoards(const std::vector<std::pair<tPE2013*, uint8_t>>& boards);
    /// Copies image bytes 0 to 96 and the Address of ABrd into this object.
    void CopyBoard(const tPE2013& ABrd);

    /// Bytes 1 to 7 as bias words, and back.
    tBiasWords BiasWords() const;
    void SetBiasWords(const tBiasWords& words);

private:
    /// The image ReadBoard sends: bytes 0 to 127 cleared, Address ibrd (1 to 6 only).
    void PrepareRead(uint8_t ibrd);
    uint16_t WordAt(size_t pos) const;
    void SetWordAt(size_t pos, uint16_t value);
    float VoltsAt(size_t pos) const;
    void SetVoltsAt(size_t pos, float volts);
    /// Position of a channel's field: base + step * iChl, after checking iChl is 1 to 8.
    static size_t ChannelPos(int iChl, size_t base, size_t step);
};
