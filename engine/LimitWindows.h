#pragma once
// Limit windows on the bias-and-limit boards as the step engine writes and judges them: the
// window flags, the fixed windows, writing a window from limit words, and the settle filter
// shared by the limit and fail-on comparisons.
#include <cstdint>

class tPE2013;
class tStep;
class tStepRun;

// Where a channel's reading lies, as the board reports it after each measurement.
constexpr uint8_t INNEITHER = 0;
constexpr uint8_t INOLDLIMIT = 1;
constexpr uint8_t INNEWLIMIT = 2;
constexpr uint8_t INBOTH = 3;

/// True when the board's flag puts the reading inside the new window.
inline bool ReadsInLimits(uint8_t flag)
{
    return flag == INNEWLIMIT || flag == INBOTH;
}

/// A window in volts.
struct tVoltWindow {
    double Lower;
    double Upper;
};

// The fixed windows of the signature and bias set-ups.
constexpr tVoltWindow FED_WINDOW = {11.7, 12.3};      ///< a fed channel (or a feed's circuit)
constexpr tVoltWindow GROUNDED_WINDOW = {0.0, 0.6};   ///< a grounded channel
constexpr tVoltWindow HALF_FEED_WINDOW = {5.7, 6.3};  ///< a channel left at the mid reference
constexpr tVoltWindow PULLED_UP_GROUND = {0.0, 6.0};  ///< the grounded side pulled up (P2 to P5)
constexpr double DEFAULT_HALF_WIDTH = 0.3;            ///< a channel's default level +/- this

/// A window as two limit words (tStep::cv form).
struct tLimitWords {
    uint16_t Lower;
    uint16_t Upper;
};

tLimitWords WordsOf(const tVoltWindow& window);

/// Writes a window given as limit words (tStep::cv form) as the new or old window of
/// sub-channel s, so that the board receives each value high byte first.
void WriteNewWindow(tPE2013& board, int s, tLimitWords window);
void WriteOldWindow(tPE2013& board, int s, tLimitWords window);

/// The settle filter on one comparison's result r: with a settle duration (the station's DurDelay), an
/// in-limits pass (0) counts only once the passes have been in limits without a break for
/// that long; until then it reads 5. Any other result restarts the duration.
uint8_t SettleFilter(tStepRun& run, uint8_t r);

/// True when a comparison's 5 says only that in-limits readings have not settled yet.
bool Settling(const tStepRun& run, uint8_t r);

/// Starts a new wait: its settle duration is timed from its own first in-limits pass.
void StartSettle(tStep& step);
