/*
 * Runs the sheet window in a loop of its own. A fresh pump and window are wired to each other, and
 * the window is shown frameless and on top.
 */
#include "ui/SheetWindow.h"

#include "ui/QtEventPump.h"
#include "ui/StationWindow.h"

namespace {
constexpr uint32_t SHEET_PASS_MS = 20;
}

void RunSheetWindow(tScreenModel& sheet, IStationEvents& events, IClock& clock, const std::function<bool()>& open)
{
    tQtEventPump pump(clock);
    pump.SetHandler(&events);
    tStationWindow window(sheet, pump);
    pump.SetWindow(&window);
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setWindowTitle(QString::fromStdString(sheet.WindowCaption));
    window.resize(sheet.ScreenWidth, sheet.ScreenHeight);
    window.show();
    window.raise();
    window.activateWindow();
    // Each pass handles pending events, then pauses 20 ms. The loop stops when open() turns false
    // or the window's close event set the pump's closing flag.
    while (open() && !pump.Closing()) {
        pump.ProcessMessages();
        clock.Pause(SHEET_PASS_MS);
    }
    window.hide();
}
