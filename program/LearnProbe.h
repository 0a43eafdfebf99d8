#pragma once
// The learn's hands on the fixture: sets a bias code on every channel, has each bias board take
// it and reads every channel twice, through the station's own board objects and board link.
// A board is commanded only when its bias words change, and boards behind different endpoints
// are read side by side.
#include <cstdint>
#include <memory>
#include <vector>

#include "boards/tPE2013.h"

/// A code no bias board knows: the channel gets no bias at all.
constexpr uint8_t NO_BIAS = 0;
/// Two readings of one channel that differ by more than this many A/D steps (1/4096 V each,
/// the board's resolution) make the channel unstable.
constexpr int STABLE_WORD_STEPS = 1;
/// Tries of an exchange that failed, and of a command the board answers busy.
constexpr int PROBE_EXCHANGE_TRIES = 5;
constexpr int PROBE_BUSY_TRIES = 200;

/// What one bias setting read: per channel (index 1 to Channels) the mean of its two readings,
/// and the channels whose readings moved.
struct tProbeReading {
    std::vector<double> Volts;
    std::vector<int> Unstable;
};

/// One bias setting read back, whatever does the reading.
class ILearnProbe {
public:
    virtual ~ILearnProbe() = default;
    /// codes[c] is the bias code of channel c (index 0 unused; size Channels + 1).
    virtual tProbeReading Measure(const std::vector<uint8_t>& codes) = 0;
    /// Exchanges made so far, and how many of them a setting needs at the least: a command to
    /// each board whose bias changed and two reads of every board.
    virtual uint64_t Exchanges() const = 0;
    virtual uint64_t FewestExchanges() const = 0;
};

class tLearnProbe : public ILearnProbe {
public:
    /// channels 1 to 48 (8 a board); throws std::out_of_range otherwise.
    tLearnProbe(tBoardLink& link, int channels);
    /// Leaves every board without bias (best effort: a failure here is only logged).
    ~tLearnProbe() override;
    tLearnProbe(const tLearnProbe&) = delete;
    tLearnProbe& operator=(const tLearnProbe&) = delete;

    tProbeReading Measure(const std::vector<uint8_t>& codes) override;
    uint64_t Exchanges() const override { return FExchanges; }
    uint64_t FewestExchanges() const override { return FFewest; }

private:
    int BoardCount() const { return static_cast<int>(FBoards.size()); }
    tBiasWords WordsOf(int board, const std::vector<uint8_t>& codes) const;
    /// Sends the words until the board takes them; throws EBoardFault when it never does.
    void Command(int board, const tBiasWords& words);
    /// Reads every board until none answers busy; the words of each channel, by channel.
    std::vector<uint16_t> ReadAll();
    bool Exchanged(tPE2013& image);
    [[noreturn]] void Fault(int board, const char* what) const;

    tBoardLink& FLink;
    int FChannels;
    std::vector<std::unique_ptr<tPE2013>> FBoards;  ///< bias boards 1 to n
    std::vector<tBiasWords> FSent;                  ///< what each board holds
    std::vector<bool> FKnown;                       ///< FSent holds what the board holds
    uint64_t FExchanges = 0;
    uint64_t FFewest = 0;
};
