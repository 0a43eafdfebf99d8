#pragma once
// An event source for tests and headless tools: events are scheduled at virtual times
// ("at 1.2 s press Esc"), message boxes are recorded and closed at once.
#include <functional>
#include <string>
#include <vector>

#include "platform/EventPump.h"

class tScriptedPump : public tEventPump {
public:
    explicit tScriptedPump(IClock& clock) : tEventPump(clock) {}

    /// Schedules an event at the given time in days (compare IClock::Now()).
    void At(double day, const tStationEvent& e);
    /// Schedules an action (connect a part, change an input) at the given time.
    void AtDo(double day, std::function<void()> action);
    void KeyDownAt(double day, uint16_t key, tShiftState shift = {});
    /// A scanner burst: "#", the text, carriage return, as key-downs with key-presses.
    void ScanAt(double day, const std::string& text);
    void ClickAt(double day, const std::string& button);

    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;

    bool Closing() const override { return Closed; }

    std::vector<std::string> Messages;  ///< texts of every message box shown
    bool Closed = false;                ///< the window was closed
    bool YesNoAnswer = true;
    int Polls = 0;

protected:
    void Poll() override;

private:
    struct tScheduled {
        double Day;
        std::function<void()> Action;
    };
    std::vector<tScheduled> FScript;
};
