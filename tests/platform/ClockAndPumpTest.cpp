/*
 * Tests the virtual clock and the scripted event pump. The clock moves only when told to, through
 * Pause and Tick. The pump delivers scripted keys, clicks and scans, and timer ticks while the
 * timer is enabled, to a recording handler in time order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Clock.h"
#include "platform/ScriptedPump.h"

namespace {
// Records each event as a short string, so a test can compare the whole sequence with a single
// vector.
struct tRecorder : IStationEvents {
    std::vector<std::string> Seen;
    tEventPump* Pump = nullptr;
    tVirtualClock* Clock = nullptr;
    void FormKeyDown(uint16_t key, tShiftState s) override
    {
        Seen.push_back("down " + std::to_string(key) + (s.Shift ? "S" : ""));
    }
    void FormKeyPress(char c) override { Seen.push_back(std::string("press ") + c); }
    void ButtonClick(const std::string& b) override { Seen.push_back("click " + b); }
    void Timer1Timer() override
    {
        Seen.push_back("timer");
        // A handler that itself lets messages be handled must not reorder later events.
        if (Pump)
            Pump->ProcessMessages();
    }
};
}  // namespace

TEST(VirtualClock, PauseAndTickAdvanceWithoutWaiting)
{
    tVirtualClock clock;
    const double start = clock.Now();
    clock.Pause(2500);
    // Now is measured in days, so the difference times MILLIPERDAY gives milliseconds: exactly
    // 2500 after the pause.
    EXPECT_NEAR((clock.Now() - start) * MILLIPERDAY, 2500.0, 1e-3);
    clock.Tick();
    // The test expects one Tick to add one millisecond here: 2500 + 1 = 2501.
    EXPECT_NEAR(clock.ElapsedMs(), 2501.0, 1e-3);
}

TEST(ScriptedPump, DeliversScriptedEventsInOrderOfArrival)
{
    tVirtualClock clock;
    tScriptedPump pump(clock);
    tRecorder rec;
    pump.SetHandler(&rec);
    const double t0 = clock.Now();
    // The events are scripted out of order (click at 5 ms, key at 2 ms, scan at 10 ms), and
    // delivery must follow their times, so the key comes first.
    pump.ClickAt(t0 + 5 / MILLIPERDAY, "btnRun");
    pump.KeyDownAt(t0 + 2 / MILLIPERDAY, VK_ESCAPE);
    pump.ScanAt(t0 + 10 / MILLIPERDAY, "a1");
    while (clock.ElapsedMs() < 20)
        pump.ProcessMessages();
    // The scan "a1" arrives as keystrokes: a shifted key with '#', each character, and then Enter
    // as 13 and '\r'.
    const std::vector<std::string> want = {"down 27", "click btnRun", "down 35S", "press #", "down 65",
                                           "press a", "down 49",      "press 1",  "down 13", "press \r"};
    EXPECT_EQ(rec.Seen, want);
}

TEST(ScriptedPump, TimerFiresEveryPeriodWhileEnabledAndNestedPumpingKeepsOrder)
{
    tVirtualClock clock(46000.0, 10.0);
    tScriptedPump pump(clock);
    tRecorder rec;
    // With Pump set, every timer handler pumps messages itself, so the count of four also checks
    // that the nested pumping adds no extra timer events.
    rec.Pump = &pump;
    pump.SetHandler(&rec);
    pump.EnableTimer(true);
    while (clock.ElapsedMs() < 1100)
        pump.ProcessMessages();
    EXPECT_EQ(std::count(rec.Seen.begin(), rec.Seen.end(), "timer"), 4);
    pump.EnableTimer(false);
    rec.Seen.clear();
    // After the timer is disabled, no number of pump calls may deliver another tick.
    for (int i = 0; i < 100; ++i)
        pump.ProcessMessages();
    EXPECT_TRUE(rec.Seen.empty());
}
