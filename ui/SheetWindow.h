#pragma once
// A second window over a screen model of its own (the inspection sheet), run modally.
#include <functional>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/ScreenModel.h"

/// Shows `sheet` in a window of its own, hands its keys and clicks to `events` and runs it until
/// `open()` turns false or the window is closed.
void RunSheetWindow(tScreenModel& sheet, IStationEvents& events, IClock& clock, const std::function<bool()>& open);
