// The reconnect back-off shared by every client: what a paced connect lets through.
#include "platform/TcpClient.h"

#include <algorithm>

const EIdSocketError* tReconnectBackOff::Holds(const std::string& address, double nowMs) const
{
    if (!FFailure || address != FAddress || nowMs >= FNotBeforeMs)
        return nullptr;
    return &*FFailure;
}

void tReconnectBackOff::Failed(const std::string& address, double nowMs, const EIdSocketError& e)
{
    // Another address starts its own back-off from the first delay.
    const bool again = FFailure && address == FAddress;
    FDelayMs = again ? std::min(2 * FDelayMs, LONGEST_BACK_OFF_MS) : FIRST_BACK_OFF_MS;
    FAddress = address;
    FNotBeforeMs = nowMs + FDelayMs;
    FFailure = e;
}

void tReconnectBackOff::Succeeded()
{
    FFailure.reset();
    FDelayMs = 0;
}

void ITcpClient::PacedConnect()
{
    if (!FBackOffClock) {
        Connect();
        return;
    }
    const std::string address = Host() + ":" + std::to_string(Port());
    if (const EIdSocketError* failure = FBackOff.Holds(address, FBackOffClock->Now() * MILLIPERDAY))
        throw *failure;
    try {
        Connect();
    } catch (const EIdSocketError& e) {
        // The delay runs from the failure, so a slow time-out still leaves the whole delay.
        FBackOff.Failed(address, FBackOffClock->Now() * MILLIPERDAY, e);
        throw;
    }
    FBackOff.Succeeded();
}
