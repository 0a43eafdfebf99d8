#pragma once
// "Let the window handle its pending messages" as one call. The pump collects key-downs,
// key-presses, button clicks and timer ticks from its source (the Qt window or a script)
// and delivers them, in order of arrival, to the station's handlers. Modal message boxes
// are a blocking call on the same seam.
#include <cstdint>
#include <deque>
#include <string>

#include "platform/Clock.h"

/// Key codes as the station's handlers expect them (virtual-key style).
constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_MULTIPLY_CODE = 42;

struct tShiftState {
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
};

/// What the station's window reacts to; the shell implements it.
class IStationEvents {
public:
    virtual ~IStationEvents() = default;
    virtual void FormKeyDown(uint16_t key, tShiftState shift) = 0;
    virtual void FormKeyPress(char key) = 0;
    virtual void ButtonClick(const std::string& button) = 0;
    virtual void Timer1Timer() = 0;
};

struct tStationEvent {
    enum tKind { KeyDown, KeyPress, Click, Timer } Kind = KeyDown;
    uint16_t Key = 0;
    tShiftState Shift;
    char Char = 0;
    std::string Button;
};

class tEventPump {
public:
    explicit tEventPump(IClock& clock) : FClock(clock) {}
    virtual ~tEventPump() = default;

    void SetHandler(IStationEvents* handler) { FHandler = handler; }
    /// Queues an event for the next ProcessMessages.
    void Post(const tStationEvent& e) { FQueue.push_back(e); }
    /// Timer1: enabled or not, with its period; enabling restarts the period.
    void EnableTimer(bool enabled);
    void SetTimerInterval(uint32_t ms) { FTimerMs = ms; }
    bool TimerEnabled() const { return FTimerOn; }

    /// Draws the screen, collects input, fires a due timer tick, delivers queued events.
    void ProcessMessages();

    /// One pass while a board exchange waits: draws and gathers input but delivers nothing
    /// (no handler may run inside an exchange). False once the window is closing or the
    /// operator has pressed Escape: the wait should be abandoned. The Escape stays queued
    /// for the handlers.
    bool ServiceWhileWaiting();

    /// A modal message box: blocks until the operator closes it, or closes itself after the
    /// time set here (0: it waits for the operator).
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    void SetMessageCloseMs(uint32_t ms) { FMessageCloseMs = ms; }
    uint32_t MessageCloseMs() const { return FMessageCloseMs; }
    /// A modal Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    /// True once the window was closed by the user or the system; loops end on it.
    virtual bool Closing() const { return false; }

protected:
    /// Draws the model and gathers pending input into the queue (Post).
    virtual void Poll() = 0;
    IClock& FClock;

private:
    uint32_t FMessageCloseMs = 0;
    IStationEvents* FHandler = nullptr;
    std::deque<tStationEvent> FQueue;
    bool FTimerOn = false;
    uint32_t FTimerMs = 250;
    double FTimerDue = 0;
    bool FDelivering = false;
};
