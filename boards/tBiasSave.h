#pragma once
// Saved bias words: a step's wanted bias for every board, built channel by channel with the
// boards' own coding, so that the step can later load them into the board images.
#include <cstdint>
#include <vector>

#include "boards/BiasCodes.h"

/// The saved bias of one board: HardFeedBytes, BiasMapBytes56, BiasMapBytes34, SpecialBias,
/// all 0 when made.
struct tBoard : tBiasWords {};

/// One tBoard per board, boards numbered from 1. A board number outside 1 to the count given
/// at creation is a caller error: every accessor throws std::out_of_range for it and changes
/// nothing.
class tBiasSave {
public:
    explicit tBiasSave(uint8_t iBrdNum);

    uint8_t BoardCount() const { return static_cast<uint8_t>(BoardList.size()); }
    tBoard& Board(uint8_t iBrd);
    const tBoard& Board(uint8_t iBrd) const;

    uint16_t GetHardFeed(uint8_t iBrd) const { return Board(iBrd).HardFeedBytes; }
    void SetHardFeed(uint8_t iBrd, uint16_t iVal) { Board(iBrd).HardFeedBytes = iVal; }
    uint16_t GetBiasMap56(uint8_t iBrd) const { return Board(iBrd).BiasMapBytes56; }
    void SetBiasMap56(uint8_t iBrd, uint16_t iVal) { Board(iBrd).BiasMapBytes56 = iVal; }
    uint16_t GetBiasMap34(uint8_t iBrd) const { return Board(iBrd).BiasMapBytes34; }
    void SetBiasMap34(uint8_t iBrd, uint16_t iVal) { Board(iBrd).BiasMapBytes34 = iVal; }
    uint8_t GetSpecialBias(uint8_t iBrd) const { return Board(iBrd).SpecialBias; }
    void SetSpecialBias(uint8_t iBrd, uint8_t iVal) { Board(iBrd).SpecialBias = iVal; }

    /// Sets all four saved values of board iBrd.
    void SetBoardBias(uint16_t iFeed, uint16_t iMap56, uint16_t iMap34, uint8_t iBias, uint8_t iBrd);

    /// Applies bias code iVal to station channel iChannel (board (iChannel-1) div 8 + 1,
    /// sub-channel (iChannel-1) mod 8 + 1). Channel 0 changes nothing; a channel on a board
    /// beyond the count throws std::out_of_range.
    void Biasing(uint8_t iChannel, uint8_t iVal);

    std::vector<tBoard> BoardList;  ///< board b at index b-1
};
