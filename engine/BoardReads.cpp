#include "engine/BoardReads.h"

#include <cmath>

#include "platform/StationLog.h"

namespace {

constexpr uint32_t RETRY_SLICE_MS = 50;  ///< the window is serviced this often while a retry waits

/// The pause before a retry. The window stays drawn, and a close or an Escape ends the wait
/// as it ends a wait on a silent board.
void RetryPause(const tStepContext& C)
{
    const double until = C.Clock.Now() + BOARD_RETRY_PAUSE_MS / MILLIPERDAY;
    while (C.Clock.Now() < until) {
        if (!C.Pump.ServiceWhileWaiting())
            throw EIdAborted();
        C.Clock.Pause(RETRY_SLICE_MS);
    }
}

/// Runs exchange up to tries times while the retry time lasts, a pause before each retry;
/// true once one went through. retrying: the first run is a retry already.
bool TryExchange(const tStepContext& C, const std::function<void()>& exchange, int tries, bool retrying)
{
    const double started = C.Clock.Now();
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (retrying || attempt > 0) {
            if ((C.Clock.Now() - started) * MILLIPERDAY >= BOARD_RETRY_MS)
                return false;
            RetryPause(C);
        }
        const uint64_t failedBefore = C.Boards.Link.FailedExchanges();
        exchange();
        if (C.Boards.Link.FailedExchanges() == failedBefore)
            return true;
    }
    return false;
}

[[noreturn]] void BoardFault(const tStepContext& C)
{
    const std::string& board = C.Boards.Link.FailedBoard();
    LogLine("BOARD NOT READ: " + (board.empty() ? std::string("a board") : board));
    throw EBoardFault(board.empty() ? std::string("a board") : board);
}

}  // namespace

void ExchangeUntilRead(const tStepContext& C, const std::function<void()>& exchange)
{
    if (!TryExchange(C, exchange, BOARD_READ_TRIES, false))
        BoardFault(C);
}

void RetryUntilRead(const tStepContext& C, const std::function<void()>& exchange)
{
    if (!TryExchange(C, exchange, BOARD_READ_TRIES - 1, true))
        BoardFault(C);
}

void RestUntilNextPass(const tStepContext& C, double passStart, double intervalMs)
{
    const double leftMs = intervalMs - (C.Clock.Now() - passStart) * MILLIPERDAY;
    if (leftMs >= 0.5)
        C.Clock.Pause(static_cast<uint32_t>(std::ceil(leftMs)));
}

std::string BiasBoardName(const tStepContext& C, int iBrd)
{
    const std::optional<tBoardEndpoint> e = BiasEndpointOf(static_cast<uint8_t>(iBrd));
    std::string name = "bias board " + std::to_string(iBrd);
    if (e)
        name += std::string(" (board ") + BoardEndpointInfo(*e).Name + " at " + C.Boards.Link.Address(*e) + ")";
    return name;
}
