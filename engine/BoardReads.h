#pragma once
// Readings come only from exchanges that went through. An exchange that failed is made
// again, after a short pause, a bounded number of times within a bounded time; a board still
// unread then is a board fault (EBoardFault), which ends the step and aborts the run naming
// the board. What a failed exchange left in an image is never judged.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/Station.h"

constexpr int BOARD_READ_TRIES = 5;        ///< tries of one exchange, the first included
constexpr uint32_t BOARD_RETRY_MS = 5000;  ///< no new try once this long has passed
constexpr uint32_t BOARD_RETRY_PAUSE_MS = 500;

/// Runs exchange (which must be safe to repeat) until it runs with no failed exchange on the
/// board link; throws EBoardFault naming the board that failed last when the tries run out.
void ExchangeUntilRead(const tStepContext& C, const std::function<void()>& exchange);
/// As ExchangeUntilRead, for an exchange that already failed once: every run is a retry.
void RetryUntilRead(const tStepContext& C, const std::function<void()>& exchange);
/// A comparison pass with the timed pacing starts at most this often: on a fast network a
/// wait rests between passes instead of reading the boards as fast as they answer.
constexpr double COMPARISON_PASS_MS = 1.0;
/// A pass of a wait that exchanges nothing (a read-only step) starts at most this often.
constexpr double QUIET_PASS_MS = 10.0;

/// Rests until intervalMs after passStart (clock days) when that is at least half a
/// millisecond away; a pass that took its interval or longer goes on at once.
void RestUntilNextPass(const tStepContext& C, double passStart, double intervalMs);
/// The name a board fault gives bias board iBrd: its number, endpoint and address.
std::string BiasBoardName(const tStepContext& C, int iBrd);
