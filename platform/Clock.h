#pragma once
// Time as the station keeps it: reals in days (TDateTime style, day 0 = 1899-12-30),
// pauses in milliseconds. Production uses the system clock; tests use a virtual one.
#include <cstdint>

constexpr double SECPERDAY = 86400.0;
constexpr double MILLIPERDAY = 86400000.0;

class IClock {
public:
    virtual ~IClock() = default;
    /// Current time in days.
    virtual double Now() = 0;
    /// Blocks for the given milliseconds (the virtual clock just moves on).
    virtual void Pause(uint32_t ms) = 0;
    /// Called on every pass of the event pump; lets a virtual clock make busy waits end.
    virtual void Tick() {}
};

class tRealClock : public IClock {
public:
    double Now() override;
    void Pause(uint32_t ms) override;
};

/// A clock that only moves when told: a pause advances it at once, every pump pass by TickMs.
class tVirtualClock : public IClock {
public:
    explicit tVirtualClock(double startDays = 46000.0, double tickMs = 1.0) : FNow(startDays), FTickMs(tickMs) {}
    double Now() override { return FNow; }
    void Pause(uint32_t ms) override { Advance(ms); }
    void Tick() override { Advance(FTickMs); }
    void Advance(double ms) { FNow += ms / MILLIPERDAY; }
    /// Milliseconds since the clock was made (for tests that check pause lengths).
    double ElapsedMs() const { return (FNow - FStart) * MILLIPERDAY; }

private:
    double FNow;
    double FStart = FNow;
    double FTickMs;
};
