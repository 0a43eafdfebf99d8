/*
 * Drives the bias boards behind one board link for the learn. The constructor makes one board
 * object per eight channels. Measure turns the per-channel codes into each board's bias words,
 * commands only the boards whose words differ from FSent, then reads every board twice and
 * averages the two readings. FKnown says whether FSent still matches a board, so a command that
 * throws is sent again on the next Measure. Exchanged counts every exchange, failed and busy ones
 * included, while FFewest adds only the least each setting needed. The destructor sets every
 * channel back to NO_BIAS.
 */
#include "program/LearnProbe.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "boards/WireBias.h"
#include "platform/StationLog.h"

namespace {

constexpr int CHANNELS_PER_BOARD = 8;

bool SameWords(const tBiasWords& a, const tBiasWords& b)
{
    return a.HardFeedBytes == b.HardFeedBytes && a.BiasMapBytes56 == b.BiasMapBytes56 &&
           a.BiasMapBytes34 == b.BiasMapBytes34 && a.SpecialBias == b.SpecialBias;
}

/// The A/D word of a channel: volts x 4096, as the board sent it.
uint16_t WordOf(const tPE2013& board, uint8_t subChl)
{
    return static_cast<uint16_t>(std::lround(static_cast<double>(board.GetADValue(subChl)) * 4096.0));
}

}  // namespace

tLearnProbe::tLearnProbe(tBoardLink& link, int channels) : FLink(link), FChannels(channels)
{
    if (channels < 1 || channels > LAST_BIAS_BOARD * CHANNELS_PER_BOARD)
        throw std::out_of_range("channel count " + std::to_string(channels) + " is outside 1 to " +
                                std::to_string(LAST_BIAS_BOARD * CHANNELS_PER_BOARD));
    // Rounds up: 8 channels need one board, 9 need two.
    const int boards = (channels + CHANNELS_PER_BOARD - 1) / CHANNELS_PER_BOARD;
    for (int b = 1; b <= boards; ++b) {
        FBoards.push_back(std::make_unique<tPE2013>(link));
        FBoards.back()->SetAddress(static_cast<uint8_t>(b));
    }
    FSent.resize(FBoards.size());
    // All false, so the first Measure commands every board.
    FKnown.assign(FBoards.size(), false);
}

tLearnProbe::~tLearnProbe()
{
    const bool quiet = FLink.QuietFailures;
    // Restored below to the caller's setting whatever Measure does, since the catch keeps any
    // std::exception inside the destructor.
    FLink.QuietFailures = true;
    try {
        Measure(std::vector<uint8_t>(static_cast<size_t>(FChannels) + 1, NO_BIAS));
    } catch (const std::exception& e) {
        LogLine(std::string("Learn: the boards were not left without bias: ") + e.what());
    }
    FLink.QuietFailures = quiet;
}

tBiasWords tLearnProbe::WordsOf(int board, const std::vector<uint8_t>& codes) const
{
    tBiasWords words{};
    for (int s = 1; s <= CHANNELS_PER_BOARD; ++s) {
        const int channel = (board - 1) * CHANNELS_PER_BOARD + s;
        const size_t at = static_cast<size_t>(channel);
        // Sub-channels past the end of codes get NO_BIAS. With 9 channels the codes end at index
        // 9, so board 2's channels 10 to 16 stay unbiased.
        ApplyBiasCode(words, static_cast<uint8_t>(s), at < codes.size() ? codes[at] : NO_BIAS);
    }
    return words;
}

bool tLearnProbe::Exchanged(tPE2013& image)
{
    ++FExchanges;
    return image.LastExchangeCompleted();
}

void tLearnProbe::Fault(int board, const char* what) const
{
    throw EBoardFault("bias board " + std::to_string(board) + " (" + what + ")");
}

void tLearnProbe::Command(int board, const tBiasWords& words)
{
    tPE2013& image = *FBoards[static_cast<size_t>(board - 1)];
    int failed = 0;
    // busy advances only on completed exchanges the board did not take. Failed exchanges are
    // counted apart and never reset, so the fifth failure faults even between busy answers.
    for (int busy = 0; busy < PROBE_BUSY_TRIES;) {
        image.SetAddress(static_cast<uint8_t>(board));
        image.SetBiasWords(words);
        image.SwapDS(CMD_NEWBIASCONDS);
        if (!Exchanged(image)) {
            if (++failed >= PROBE_EXCHANGE_TRIES)
                Fault(board, "not read");
            continue;
        }
        if (image.Hs() == HS_TAKEN)
            return;
        ++busy;
    }
    Fault(board, "never took the bias");
}

std::vector<uint16_t> tLearnProbe::ReadAll()
{
    std::vector<std::pair<tPE2013*, uint8_t>> pending;
    for (int b = 1; b <= BoardCount(); ++b)
        pending.emplace_back(FBoards[static_cast<size_t>(b - 1)].get(), static_cast<uint8_t>(b));
    std::vector<int> failed(FBoards.size(), 0), busy(FBoards.size(), 0);
    while (!pending.empty()) {
        tPE2013::ReadBoards(pending);
        std::vector<std::pair<tPE2013*, uint8_t>> again;
        for (const auto& [image, b] : pending) {
            const size_t i = b - 1U;
            if (!Exchanged(*image)) {
                if (++failed[i] >= PROBE_EXCHANGE_TRIES)
                    Fault(b, "not read");
                again.emplace_back(image, b);
            } else if (image->Hs() != HS_IDLE) {
                if (++busy[i] >= PROBE_BUSY_TRIES)
                    Fault(b, "busy");
                again.emplace_back(image, b);
            }
        }
        pending = again;
    }
    std::vector<uint16_t> words(static_cast<size_t>(FChannels) + 1, 0);
    for (int c = 1; c <= FChannels; ++c) {
        const tPE2013& board = *FBoards[static_cast<size_t>((c - 1) / CHANNELS_PER_BOARD)];
        words[static_cast<size_t>(c)] = WordOf(board, static_cast<uint8_t>((c - 1) % CHANNELS_PER_BOARD + 1));
    }
    return words;
}

tProbeReading tLearnProbe::Measure(const std::vector<uint8_t>& codes)
{
    uint64_t commanded = 0;
    for (int b = 1; b <= BoardCount(); ++b) {
        const size_t i = static_cast<size_t>(b - 1);
        const tBiasWords words = WordsOf(b, codes);
        if (FKnown[i] && SameWords(words, FSent[i]))
            continue;
        // Cleared before commanding, so if Command throws, the next Measure sends this board its
        // words again rather than trusting FSent.
        FKnown[i] = false;
        Command(b, words);
        FSent[i] = words;
        FKnown[i] = true;
        ++commanded;
    }
    const std::vector<uint16_t> first = ReadAll();
    const std::vector<uint16_t> second = ReadAll();
    // With 2 boards, of which one changed: 1 + 2 x 2 = 5.
    FFewest += commanded + 2 * FBoards.size();

    tProbeReading reading;
    reading.Volts.assign(first.size(), 0.0);
    for (size_t c = 1; c < first.size(); ++c) {
        reading.Volts[c] = (first[c] + second[c]) / 2.0 / 4096.0;
        // Words 2048 and 2050 differ by 2 and mark the channel unstable; 2048 and 2049 do not. The
        // mean is kept either way.
        if (std::abs(int(first[c]) - int(second[c])) > STABLE_WORD_STEPS)
            reading.Unstable.push_back(static_cast<int>(c));
    }
    return reading;
}
