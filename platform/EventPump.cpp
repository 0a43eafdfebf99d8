#include "platform/EventPump.h"

void tEventPump::EnableTimer(bool enabled)
{
    FTimerOn = enabled;
    if (enabled)
        FTimerDue = FClock.Now() + FTimerMs / MILLIPERDAY;
}

void tEventPump::ProcessMessages()
{
    FClock.Tick();
    Poll();
    if (FTimerOn && FClock.Now() >= FTimerDue) {
        FTimerDue = FClock.Now() + FTimerMs / MILLIPERDAY;
        tStationEvent tick;
        tick.Kind = tStationEvent::Timer;
        FQueue.push_back(tick);
    }
    // A handler may itself let messages be handled (a pause inside the timer handler);
    // the nested call then only draws and gathers, so events keep their order.
    if (FDelivering || !FHandler)
        return;
    FDelivering = true;
    // A handler's failure passes to the caller; the pump must still deliver afterwards.
    struct tDeliveryEnd {
        bool& Flag;
        ~tDeliveryEnd() { Flag = false; }
    } end{FDelivering};
    while (!FQueue.empty()) {
        tStationEvent e = FQueue.front();
        FQueue.pop_front();
        switch (e.Kind) {
        case tStationEvent::KeyDown:
            FHandler->FormKeyDown(e.Key, e.Shift);
            break;
        case tStationEvent::KeyPress:
            FHandler->FormKeyPress(e.Char);
            break;
        case tStationEvent::Click:
            FHandler->ButtonClick(e.Button);
            break;
        case tStationEvent::Timer:
            FHandler->Timer1Timer();
            break;
        }
    }
}

bool tEventPump::ServiceWhileWaiting()
{
    FClock.Tick();
    Poll();
    if (Closing())
        return false;
    for (const tStationEvent& e : FQueue)
        if (e.Kind == tStationEvent::KeyDown && e.Key == VK_ESCAPE)
            return false;
    return true;
}
