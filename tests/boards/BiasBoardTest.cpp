// Register arithmetic of the bias-and-limit boards, the bias-code table and saved bias words.
#include <gtest/gtest.h>

#include "BoardPeers.h"
#include "boards/tBiasSave.h"
#include "boards/tPE2013.h"

namespace {

/// A bias-and-limit board with no endpoints behind it (these tests never exchange).
struct tOfflineBoard {
    // St is declared before Board, so the station and its link are built first and St.Link exists
    // when Board takes it. Swapping the two declarations would hand Board a link that is not yet
    // built.
    tOfflineBoard() : Board(St.Link) {}
    tTestStation St{199};
    tPE2013 Board;
};

}  // namespace

TEST(BiasCodes, TableGivesEachCodeItsFieldsAndUnknownCodesNoBias)
{
    // code, hard feed, bias map, special
    const uint8_t cases[][4] = {
        {52, 0, 15, 0}, {53, 3, 11, 0}, {55, 3, 10, 0}, {32, 3, 9, 0}, {1, 3, 8, 0},   {45, 1, 15, 0},
        {47, 3, 7, 0},  {10, 3, 6, 0},  {50, 3, 5, 0},  {2, 3, 4, 0},  {12, 3, 5, 1},  {13, 3, 3, 0},
        {36, 3, 2, 0},  {5, 3, 1, 0},   {35, 3, 0, 0},  {0, 3, 15, 0}, {99, 3, 15, 0}, {255, 3, 15, 0},
    };
    // Codes 0, 99 and 255 are not in the table, and each comes back as hard feed 3, map 15,
    // special 0. Codes 12 and 50 share map 5 and differ only in the special flag.
    for (const auto& c : cases) {
        const tBiasCode f = BoardBiasFields(c[0]);
        EXPECT_EQ(f.HardFeed, c[1]) << int(c[0]);
        EXPECT_EQ(f.BiasMap, c[2]) << int(c[0]);
        EXPECT_EQ(f.Special, c[3]) << int(c[0]);
    }
    EXPECT_FALSE(FindBiasCode(99).has_value());
    EXPECT_EQ(FindBiasCode(L3)->Name, "N3");
}

TEST(PE2013Biasing, SetsOneChannelWithoutTouchingTheOthers)
{
    tOfflineBoard b;
    // Each channel has two hard-feed bits at 2*(channel-1): channel 3 at bits 4-5, channel 8 at
    // bits 14-15. Channels 1-4 take nibbles of BiasMap56 and channels 5-8 take nibbles of
    // BiasMap34, at 4*((channel-1) mod 4).
    b.Board.Biasing(3, P1);
    EXPECT_EQ(b.Board.GetHardFeed(), 0x0010);
    EXPECT_EQ(b.Board.GetBiasMap56(), 0x0F00);
    EXPECT_EQ(b.Board.GetSpecialBias(), 0);
    b.Board.Biasing(3, N1);
    EXPECT_EQ(b.Board.GetHardFeed(), 0x0000);
    EXPECT_EQ(b.Board.GetBiasMap56(), 0x0F00);

    b.Board.Biasing(1, H1);
    EXPECT_EQ(b.Board.GetHardFeed(), 0x0003);
    EXPECT_EQ(b.Board.GetBiasMap56() & 0x000F, 5);
    EXPECT_EQ(b.Board.GetSpecialBias(), 0x01);
    // The map nibble stays 5 while the special bit clears, so H1 and P4 differ only in that bit.
    b.Board.Biasing(1, P4);
    EXPECT_EQ(b.Board.GetBiasMap56() & 0x000F, 5);
    EXPECT_EQ(b.Board.GetSpecialBias(), 0x00);

    b.Board.Biasing(8, N4);
    EXPECT_EQ(b.Board.GetHardFeed(), 0xC003);
    EXPECT_EQ(b.Board.GetBiasMap34(), 0x9000);
    EXPECT_EQ(b.Board.GetBiasMap56(), 0x0F05);

    const auto before = b.Board.DataBytes;
    // Channels 0 and 9 are outside 1-8; they are ignored without a throw and leave the image as it
    // was.
    b.Board.Biasing(0, P1);
    b.Board.Biasing(9, P1);
    EXPECT_EQ(b.Board.DataBytes, before);
}

TEST(PE2013Biasing, BiasWordsSitHighByteFirst)
{
    tOfflineBoard b;
    b.Board.SetBias(0x1122, 0x3344, 0x5566, 0x77);
    // Byte 0 is left alone. The hard feed sits at bytes 1-2, the third argument (BiasMap56) at
    // 3-4, the second (BiasMap34) at 5-6, and the special byte at 7, each word high byte first.
    const uint8_t expected[8] = {0, 0x11, 0x22, 0x55, 0x66, 0x33, 0x44, 0x77};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.Board.DataBytes[i], expected[i]) << i;
    b.Board.SetHardFeed(0xABCD);
    b.Board.setBiasMap56(0x0102);
    b.Board.SetbiasMap34(0x0304);
    EXPECT_EQ(b.Board.DataBytes[1], 0xAB);
    EXPECT_EQ(b.Board.DataBytes[4], 0x02);
    EXPECT_EQ(b.Board.DataBytes[5], 0x03);
    EXPECT_EQ(b.Board.GetBiasMap34(), 0x0304);
}

TEST(PE2013Biasing, SetToNoBiasClearsMapAndSpecialOfOneChannel)
{
    // channel, image byte of its nibble, high half, special bit
    const struct {
        uint8_t Chl;
        size_t Byte;
        bool High;
        uint8_t Bit;
    } cases[] = {{1, 4, false, 0x01}, {2, 4, true, 0x02}, {3, 3, false, 0x04}, {4, 3, true, 0x08},
                 {5, 6, false, 0x10}, {6, 6, true, 0x20}, {7, 5, false, 0x40}, {8, 5, true, 0x80}};
    for (const auto& c : cases) {
        tOfflineBoard b;
        // Both maps start at zero, so the cleared channel's nibble reads 0xF and the other half of
        // its byte stays 0.
        b.Board.SetBias(0x5555, 0, 0, 0xFF);
        b.Board.SetToNoBias(c.Chl);
        EXPECT_EQ(b.Board.DataBytes[c.Byte], c.High ? 0xF0 : 0x0F) << int(c.Chl);
        EXPECT_EQ(b.Board.GetSpecialBias(), 0xFF & ~c.Bit) << int(c.Chl);
        EXPECT_EQ(b.Board.GetHardFeed(), 0x5555) << int(c.Chl);
        const auto before = b.Board.DataBytes;
        b.Board.SetToNoBias(0);
        b.Board.SetToNoBias(9);
        EXPECT_EQ(b.Board.DataBytes, before);
    }
}

TEST(PE2013Limits, VoltageSettersTruncateEachByte)
{
    // volts, first byte, second byte
    const struct {
        float Volts;
        uint8_t First;
        uint8_t Second;
    } cases[] = {{12.3f, 196, 204}, {0.0f, 0, 0}, {0.3f, 4, 204}, {15.99f, 255, 215}, {16.0f, 0, 0}, {-0.5f, 248, 0}};
    for (const auto& c : cases) {
        tOfflineBoard b;
        b.Board.SetOldLower(1, c.Volts);
        EXPECT_EQ(b.Board.DataBytes[9], c.First) << c.Volts;
        EXPECT_EQ(b.Board.DataBytes[10], c.Second) << c.Volts;
        b.Board.SetOldUpper(8, c.Volts);
        EXPECT_EQ(b.Board.DataBytes[67], c.First) << c.Volts;
        EXPECT_EQ(b.Board.DataBytes[68], c.Second) << c.Volts;
    }
    tOfflineBoard b;
    b.Board.SetOldLower(1, 12.3f);
    // The two bytes read back as the word 0xC4CC divided by 4096: 196/16 + 204/4096 =
    // 12.2998046875.
    EXPECT_EQ(b.Board.GetOldLower(1), 12.2998046875f);
}

TEST(PE2013Limits, WordsGoToTheirChannelPlaces)
{
    tOfflineBoard b;
    // Channel n has eight bytes from 9 + 8*(n-1): old lower, old upper, new lower and new upper
    // words. Channel 2 therefore fills 17-24, and channel 8 puts its old upper at 67-68 and its
    // new upper at 71-72.
    b.Board.SetLimits(2, 0x0102, 0x0304, 0x0506, 0x0708);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.Board.DataBytes[17 + i], i + 1) << "byte " << 17 + i;
    b.Board.SetUpperLimits(8, 0x1112, 0x1314);
    EXPECT_EQ(b.Board.DataBytes[67], 0x11);
    EXPECT_EQ(b.Board.DataBytes[71], 0x13);
    EXPECT_EQ(b.Board.DataBytes[72], 0x14);
    b.Board.SetOldLimits(1, 0x2122, 0x2324);
    EXPECT_EQ(b.Board.DataBytes[9], 0x21);
    EXPECT_EQ(b.Board.DataBytes[12], 0x24);
    b.Board.SetNewLimits(1, 0x3132, 0x3334);
    EXPECT_EQ(b.Board.DataBytes[13], 0x31);
    EXPECT_EQ(b.Board.DataBytes[16], 0x34);
    // A limit word in the step's byte order is put right by swapping its two bytes.
    b.Board.SwapBytes(13);
    EXPECT_EQ(b.Board.DataBytes[13], 0x32);
    EXPECT_EQ(b.Board.DataBytes[14], 0x31);
    // Bytes 15-16 hold 0x3334, read high byte first and scaled by 1/4096.
    EXPECT_EQ(b.Board.GetNewUpper(1), 0x3334 / 4096.0f);
    EXPECT_EQ(b.Board.GetOldUpper(1), 0x2324 / 4096.0f);
}

TEST(PE2013Limits, BoardValuesAreReadFromTheirBytes)
{
    tOfflineBoard b;
    b.Board.DataBytes[87] = 0x80;
    b.Board.DataBytes[88] = 0x10;
    b.Board.DataBytes[96] = 3;
    b.Board.DataBytes[73] = 0xC0;
    // The A/D word of channel n is at 73 + 2*(n-1) and its flag at 88 + n. Channel 8 reads
    // 0x8010/4096 = 8.00390625, and channel 1 reads 0xC000/4096 = 12.
    EXPECT_EQ(b.Board.GetADValue(8), 8.00390625f);
    EXPECT_EQ(b.Board.GetFlag(8), 3);
    EXPECT_EQ(b.Board.GetADValue(1), 12.0f);
    EXPECT_EQ(b.Board.GetFlag(1), 0);
}

TEST(PE2013Limits, ChannelsOutsideTheBoardAreRejected)
{
    tOfflineBoard b;
    const auto before = b.Board.DataBytes;
    EXPECT_THROW(b.Board.SetOldLower(0, 1.0f), std::out_of_range);
    EXPECT_THROW(b.Board.SetOldUpper(9, 1.0f), std::out_of_range);
    EXPECT_THROW(b.Board.SetLimits(-1, 1, 2, 3, 4), std::out_of_range);
    EXPECT_THROW(b.Board.SetNewLimits(9, 1, 2), std::out_of_range);
    EXPECT_THROW(b.Board.SetUpperLimits(0, 1, 2), std::out_of_range);
    EXPECT_THROW(b.Board.SetOldLimits(200, 1, 2), std::out_of_range);
    EXPECT_THROW(b.Board.GetFlag(0), std::out_of_range);
    EXPECT_THROW(b.Board.GetADValue(9), std::out_of_range);
    // The image has 128 bytes, so 128 is the first index refused. Every refused call leaves the
    // image untouched.
    EXPECT_THROW(b.Board.SwapBytes(128), std::out_of_range);
    EXPECT_EQ(b.Board.DataBytes, before);
}

TEST(PE2013Copy, CopiesBytesZeroTo96AndTheAddressOnly)
{
    tOfflineBoard from;
    tOfflineBoard to;
    from.Board.DataBytes.fill(0xAA);
    from.Board.SetAddress(4);
    to.Board.DataBytes.fill(0x11);
    to.Board.CopyBoard(from.Board);
    // Bytes 0-96 (97 bytes) take the source's values; 97-127 keep the target's own.
    for (size_t i = 0; i < 97; ++i)
        EXPECT_EQ(to.Board.DataBytes[i], 0xAA) << i;
    for (size_t i = 97; i < 128; ++i)
        EXPECT_EQ(to.Board.DataBytes[i], 0x11) << i;
    EXPECT_EQ(to.Board.Address(), 4);
}

TEST(BiasSave, BiasingFindsTheBoardOfAStationChannel)
{
    tBiasSave save(2);
    // Station channel c belongs to board (c-1)/8 + 1, as channel (c-1) mod 8 + 1: channel 9 is
    // board 2 channel 1, and channel 16 is board 2 channel 8.
    save.Biasing(9, P1);
    EXPECT_EQ(save.GetHardFeed(2), 0x0001);
    EXPECT_EQ(save.GetBiasMap56(2), 0x000F);
    save.Biasing(16, N1);
    EXPECT_EQ(save.GetHardFeed(2), 0x0001);
    EXPECT_EQ(save.GetBiasMap34(2), 0xF000);
    save.Biasing(0, P1);
    EXPECT_EQ(save.GetHardFeed(1), 0);
    EXPECT_EQ(save.GetBiasMap56(1), 0);

    // The last argument is the board number. Tracing the hard feed: 0xFFFF becomes 0xFFCF after
    // channel 3 N1 clears bits 4-5, 0xFFCD after channel 1 P1, and stays 0xFFCD after channel 2 N4
    // sets bits 2-3 to 3. Map56 goes 0x3333, 0x333F, 0x339F, 0x3F9F.
    save.SetBoardBias(0xFFFF, 0x3333, 0x3333, 0, 1);
    save.Biasing(3, N1);
    save.Biasing(1, P1);
    save.Biasing(2, N4);
    EXPECT_EQ(save.GetHardFeed(1), 0xFFCD);
    EXPECT_EQ(save.GetBiasMap56(1), 0x3F9F);
    EXPECT_EQ(save.GetBiasMap34(1), 0x3333);
    save.Biasing(4, H1);
    EXPECT_EQ(save.GetSpecialBias(1), 0x08);
}

TEST(BiasSave, BoardsOutsideTheCountAreRejected)
{
    tBiasSave save(2);
    EXPECT_THROW(save.GetHardFeed(0), std::out_of_range);
    EXPECT_THROW(save.SetSpecialBias(3, 1), std::out_of_range);
    EXPECT_THROW(save.SetBoardBias(1, 2, 3, 4, 3), std::out_of_range);
    // Two boards cover station channels 1-16, so 17 is refused. Board numbers are 1-based, so 0
    // and 3 are refused.
    EXPECT_THROW(save.Biasing(17, P1), std::out_of_range);
    for (const tBoard& b : save.BoardList) {
        EXPECT_EQ(b.HardFeedBytes, 0);
        EXPECT_EQ(b.SpecialBias, 0);
    }
}
