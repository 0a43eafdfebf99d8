#pragma once
// The event pump on Qt: handling pending messages is QCoreApplication::processEvents, the
// window queues what it receives, message boxes are QMessageBox.
#include <QString>
#include <Qt>

#include "platform/EventPump.h"

class tStationWindow;

class tQtEventPump : public tEventPump {
public:
    explicit tQtEventPump(IClock& clock) : tEventPump(clock) {}
    void SetWindow(tStationWindow* window) { FWindow = window; }
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    bool Closing() const override { return FClosing; }
    void RequestClose() { FClosing = true; }

protected:
    void Poll() override;

private:
    tStationWindow* FWindow = nullptr;
    bool FClosing = false;
};

/// Maps a Qt key event to the station's key code (virtual-key style) and shift state.
struct tMappedKey {
    uint16_t Key = 0;
    tShiftState Shift;
    char Char = 0;  ///< the typed character for the key-press handler, 0 for none
};
tMappedKey MapQtKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
