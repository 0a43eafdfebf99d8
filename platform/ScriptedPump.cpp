/*
 * Plays a timetable of events and actions against the pump's clock. Each entry is kept sorted by
 * day, and Poll runs every entry that is due by Now. Message boxes only log and record their text,
 * and AskYesNo answers with YesNoAnswer.
 */
#include "platform/ScriptedPump.h"

#include <algorithm>

#include "platform/StationLog.h"

void tScriptedPump::At(double day, const tStationEvent& e)
{
    // The event is captured by value, so the caller may change its own copy after scheduling.
    AtDo(day, [this, e] { Post(e); });
}

void tScriptedPump::AtDo(double day, std::function<void()> action)
{
    FScript.push_back({day, std::move(action)});
    // stable_sort keeps entries of the same day in the order they were scheduled, so the key
    // events of one scan burst arrive in sequence.
    std::stable_sort(FScript.begin(), FScript.end(),
                     [](const tScheduled& a, const tScheduled& b) { return a.Day < b.Day; });
}

void tScriptedPump::KeyDownAt(double day, uint16_t key, tShiftState shift)
{
    tStationEvent e;
    e.Kind = tStationEvent::KeyDown;
    e.Key = key;
    e.Shift = shift;
    At(day, e);
}

void tScriptedPump::ScanAt(double day, const std::string& text)
{
    const std::string burst = "#" + text + "\r";
    for (char c : burst) {
        const bool upper = (c >= 'A' && c <= 'Z') || c == '#';
        tStationEvent down;
        down.Kind = tStationEvent::KeyDown;
        // A lower-case letter gives its upper-case key code ('a' gives 'A') and carriage return
        // gives VK_RETURN. Shift is set only for capitals and '#'.
        down.Key = c == '\r' ? VK_RETURN : static_cast<uint16_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
        down.Shift.Shift = upper;
        At(day, down);
        tStationEvent press;
        press.Kind = tStationEvent::KeyPress;
        press.Char = c;
        At(day, press);
    }
}

void tScriptedPump::ClickAt(double day, const std::string& button)
{
    tStationEvent e;
    e.Kind = tStationEvent::Click;
    e.Button = button;
    At(day, e);
}

void tScriptedPump::ShowMessage(const std::string& text, const std::string& caption)
{
    LogLine("MESSAGE " + caption + ": " + text);
    Messages.push_back(text);
}

bool tScriptedPump::AskYesNo(const std::string& text, const std::string& caption)
{
    LogLine("QUESTION " + caption + ": " + text);
    Messages.push_back(text);
    return YesNoAnswer;
}

void tScriptedPump::Poll()
{
    ++Polls;
    const double now = FClock.Now();
    size_t due = 0;
    while (due < FScript.size() && FScript[due].Day <= now)
        ++due;
    // Due entries are copied out and erased before any of them runs, so an action that schedules
    // more cannot upset this loop. An entry it adds for now or earlier runs on the next Poll.
    std::vector<tScheduled> run(FScript.begin(), FScript.begin() + static_cast<long>(due));
    FScript.erase(FScript.begin(), FScript.begin() + static_cast<long>(due));
    for (auto& s : run)
        s.Action();
}
