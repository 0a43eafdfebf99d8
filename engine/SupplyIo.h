#pragma once
// The pure rules of the fixture-driving steps: the ratio step's windows and where a reading
// lies in them, and the hard-feed word the powered display step gives a board.
#include <cstdint>
#include <optional>
#include <string>

/// The outer limits and the pass band of a ratio step, in volts.
struct tRatioWindows {
    double BottomLimit;
    double BottomPass;
    double TopPass;
    double TopLimit;
};

/// Where a reading lies: inside the pass band (strictly), outside the outer limits, or
/// between (the step keeps waiting).
enum class tRatioBand : uint8_t { WAITING, PASSED, LEFT_LIMITS };

/// The four comma-separated percentages p1 to p4 of the condition as windows of ref; none
/// when the condition does not hold four numbers.
std::optional<tRatioWindows> RatioWindows(const std::string& sCnd, double ref);
tRatioBand RatioBand(double v, const tRatioWindows& w);

/// The hard-feed word of board b while channel feed is fed (code P1) and channel ground
/// grounded (code N1); every other channel's field is 11 (no feed). Channel 0 is none.
uint16_t PowerHardFeed(int b, int feed, int ground);
