/*
 * Plays one bias board against the station's command and read frames. TakeCommand and TakeRead
 * drive the handshake through two busy counters. Measure turns the fixture's voltages into A/D
 * words and window flags in the register image, and Reply copies that image out with the chosen Hs
 * answer. The image is a tPE2013, so bias words and limits are decoded with the same accessors the
 * station uses.
 */
#include "sim/SimBiasBoard.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint16_t NO_BIAS_WORD = 0xFFFF;
constexpr double WORD_STEPS_PER_VOLT = 4096.0;

uint16_t WordOfVolts(float volts)
{
    // Limit getters give word / 4096 exactly, so this is the word itself.
    return static_cast<uint16_t>(std::lround(static_cast<double>(volts) * WORD_STEPS_PER_VOLT));
}

bool InWindow(float value, float lower, float upper)
{
    return value >= lower && value <= upper;
}

}  // namespace

tChannelBias ChannelFields(const tBiasWords& words, int s)
{
    tChannelBias b;
    // s must be 1 to 8. Each sub-channel has two hard-feed bits, so s = 3 shifts by 4;
    // sub-channels 1 to 4 take their nibble from BiasMapBytes56 and 5 to 8 from BiasMapBytes34, so
    // s = 6 uses bits 4 to 7 of BiasMapBytes34.
    const unsigned sub = static_cast<unsigned>(s - 1);
    b.HardFeed = static_cast<uint8_t>(words.HardFeedBytes >> (2 * sub) & 0x3);
    const uint16_t map = s <= 4 ? words.BiasMapBytes56 : words.BiasMapBytes34;
    b.Nibble = static_cast<uint8_t>(map >> (4 * (sub % 4)) & 0xF);
    b.Special = (words.SpecialBias >> sub & 1) != 0;
    return b;
}

uint16_t VoltageWord(double volts)
{
    // 1.5 V gives 6144; negatives read 0 and anything from about 16 V up reads 0xFFFF.
    const double steps = std::round(volts * WORD_STEPS_PER_VOLT);
    return static_cast<uint16_t>(std::clamp(steps, 0.0, 65535.0));
}

tSimBiasBoard::tSimBiasBoard(tBoardLink& nowhere, uint8_t number) : Image(nowhere), FNumber(number)
{
    Image.SetAddress(number);
    Image.SetBias(NO_BIAS_WORD, NO_BIAS_WORD, NO_BIAS_WORD, 0);
}

void tSimBiasBoard::SetBusyAnswers(int count)
{
    FBusyAnswers = count;
    FBusyLeft = count;
}

uint8_t tSimBiasBoard::TakeRead()
{
    if (FWorkLeft > 0) {
        --FWorkLeft;
        return HS_BUSY;
    }
    return HS_IDLE;
}

uint8_t tSimBiasBoard::TakeCommand(const uint8_t* image)
{
    if (NeverTake)
        return HS_BUSY;
    if (FBusyLeft > 0) {
        --FBusyLeft;
        return HS_BUSY;
    }
    // The frame is decoded in a copy, so only its bias words and limits reach Image.
    tPE2013 frame(Image);
    std::copy_n(image, BIAS_COMMAND_IMAGE_BYTES, frame.DataBytes.begin());
    const uint8_t command = frame.Hs();
    if (command & CMD_NEWBIASCONDS)
        Image.SetBiasWords(frame.BiasWords());
    if (command & CMD_NEWLIMITS)
        for (uint8_t c = 1; c <= BOARD_CHANNELS; ++c)
            Image.SetLimits(c, WordOfVolts(frame.GetOldLower(c)), WordOfVolts(frame.GetOldUpper(c)),
                            WordOfVolts(frame.GetNewLower(c)), WordOfVolts(frame.GetNewUpper(c)));
    if (command & CMD_RESETTIMERS)
        ++TimerResets;
    ++CommandsTaken;
    // Reloaded with each command: with two busy answers, the next command is refused twice, and
    // reads after this one answer busy twice before idle.
    FBusyLeft = FBusyAnswers;
    FWorkLeft = FBusyAnswers;
    return HS_TAKEN;
}

void tSimBiasBoard::ZeroBias()
{
    Image.SetBias(NO_BIAS_WORD, NO_BIAS_WORD, NO_BIAS_WORD, 0);
    FWorkLeft = 0;
    FBusyLeft = FBusyAnswers;
}

void tSimBiasBoard::Measure(const double* volts)
{
    for (uint8_t c = 1; c <= BOARD_CHANNELS; ++c) {
        const uint16_t word = VoltageWord(volts[c]);
        Image.SetADWord(c, word);
        // The flag is judged on the value read back from the word, so it matches what the station
        // reads rather than the unrounded voltage.
        const float v = Image.GetADValue(c);
        uint8_t flag = FLAG_INNEITHER;
        if (InWindow(v, Image.GetOldLower(c), Image.GetOldUpper(c)))
            flag |= FLAG_INOLDLIMIT;
        if (InWindow(v, Image.GetNewLower(c), Image.GetNewUpper(c)))
            flag |= FLAG_INNEWLIMIT;
        Image.SetFlag(c, flag);
    }
}

std::vector<uint8_t> tSimBiasBoard::Reply(uint8_t answer) const
{
    std::vector<uint8_t> reply(BIAS_REPLY_LENGTH, 0);
    reply[0] = BIAS_REQUEST_MARK;
    reply[BIAS_ADDRESS_POS] = FNumber;
    std::copy_n(Image.DataBytes.begin(), BIAS_REPLY_IMAGE_BYTES, reply.begin() + BIAS_IMAGE_POS);
    reply[BIAS_IMAGE_POS] = answer;
    return reply;
}
