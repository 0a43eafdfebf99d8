/*
 * Keeps one saved bias record per board, with board b at index b-1, and sends every access through
 * the range-checked Board lookup; Biasing splits a station channel into a board and a sub-channel
 * for ApplyBiasCode.
 */
#include "boards/tBiasSave.h"

#include <stdexcept>
#include <string>

tBiasSave::tBiasSave(uint8_t iBrdNum) : BoardList(iBrdNum) {}

tBoard& tBiasSave::Board(uint8_t iBrd)
{
    if (iBrd < 1 || iBrd > BoardList.size())
        throw std::out_of_range("tBiasSave: board " + std::to_string(iBrd) + " outside 1 to " +
                                std::to_string(BoardList.size()));
    return BoardList[iBrd - 1u];
}

const tBoard& tBiasSave::Board(uint8_t iBrd) const
{
    return const_cast<tBiasSave*>(this)->Board(iBrd);
}

void tBiasSave::SetBoardBias(uint16_t iFeed, uint16_t iMap56, uint16_t iMap34, uint8_t iBias, uint8_t iBrd)
{
    tBoard& b = Board(iBrd);
    b.HardFeedBytes = iFeed;
    b.BiasMapBytes56 = iMap56;
    b.BiasMapBytes34 = iMap34;
    b.SpecialBias = iBias;
}

void tBiasSave::Biasing(uint8_t iChannel, uint8_t iVal)
{
    if (iChannel == 0)
        return;
    // There are eight channels per board: channel 8 gives board 1, sub-channel 8, and channel 9
    // gives board 2, sub-channel 1.
    const uint8_t brd = static_cast<uint8_t>((iChannel - 1) / 8 + 1);
    const uint8_t sub = static_cast<uint8_t>((iChannel - 1) % 8 + 1);
    ApplyBiasCode(Board(brd), sub, iVal);
}
