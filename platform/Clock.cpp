/*
 * Reads the system clock as days since 1899-12-30 and pauses by sleeping the calling thread.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

double tRealClock::Now()
{
    // Days since 1899-12-30; the Unix epoch is day 25569.
    using namespace std::chrono;
    const double ms = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + ms / MILLIPERDAY;
}

void tRealClock::Pause(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
