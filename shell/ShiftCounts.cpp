#include "shell/ShiftCounts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "journal/RunJournal.h"

namespace {
constexpr int MINUTES_PER_DAY = 24 * 60;

/// "HH:MM" as minutes after midnight; -1 when it is not a time of day.
int MinutesOf(const std::string& text)
{
    int hours = -1;
    int minutes = -1;
    char rest = 0;
    if (std::sscanf(text.c_str(), " %d:%d %c", &hours, &minutes, &rest) != 2)
        return -1;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return -1;
    return hours * 60 + minutes;
}
}  // namespace

std::vector<int> ShiftStartsOf(const std::string& setting)
{
    std::vector<int> starts;
    std::stringstream list(setting);
    std::string item;
    while (std::getline(list, item, ','))
        if (const int m = MinutesOf(item); m >= 0)
            starts.push_back(m);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

double ShiftStartAt(double now, const std::vector<int>& starts)
{
    if (starts.empty())
        return now;
    const double day = std::floor(now);
    const double minute = (now - day) * MINUTES_PER_DAY;
    for (auto m = starts.rbegin(); m != starts.rend(); ++m)
        if (*m <= minute + 1e-6)
            return day + static_cast<double>(*m) / MINUTES_PER_DAY;
    return day - 1 + static_cast<double>(starts.back()) / MINUTES_PER_DAY;
}

std::string ShiftLine(double shiftStart, const tJournalShift& c)
{
    const auto minute = static_cast<int>(std::lround((shiftStart - std::floor(shiftStart)) * MINUTES_PER_DAY));
    char text[160];
    std::snprintf(text, sizeof text, "SHIFT FROM %02d:%02d: %d RUNS, %d PASSED, %d FAILED, ", (minute / 60) % 24,
                  minute % 60, c.Tested, c.Passed, c.Tested - c.Passed);
    std::string line = text;
    if (c.CutShort > 0)  // runs that judged no part are shown apart, never as failures
        line += std::to_string(c.CutShort) + " ABORTED, ";
    // Runs count every try; the yield counts parts, each by its first run.
    line += std::to_string(c.FirstRuns) + (c.FirstRuns == 1 ? " PART" : " PARTS") + ", FIRST-PASS YIELD ";
    if (c.FirstRuns == 0)
        return line + "--";
    return line + std::to_string(static_cast<int>(std::lround(100.0 * c.FirstPassed / c.FirstRuns))) + " %";
}

tJournalShift ReadShift(const std::string& path, double shiftStart)
{
    try {
        tJournalReader reader(path);
        return reader.Shift(JournalLocalText(shiftStart));
    } catch (const std::exception&) {
        return {};  // no journal yet, or one this station cannot read: nothing counted
    }
}
