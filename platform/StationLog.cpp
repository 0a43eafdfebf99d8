/*
 * Keeps the process's one log: each line gets a local timestamp with milliseconds and goes to the
 * file OpenFile chose, to the terminal while echo is on, and, without its timestamp, into a
 * bounded in-memory list that Recent and Contains search. One mutex guards the file and the list,
 * so lines written here never interleave.
 */
#include "platform/StationLog.h"

#include <chrono>
#include <ctime>

#include "platform/StationFiles.h"

namespace {
// Past this many kept lines the oldest is dropped, one for each new line.
constexpr size_t RECENT_LINES = 4000;

std::string Timestamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // The millisecond part comes from the whole count since the epoch: 123456 ms gives 456.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // localtime_r fills the caller's own tm, so concurrent Line calls share no static buffer.
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}
}  // namespace

tStationLog::~tStationLog()
{
    if (FFile)
        std::fclose(FFile);
}

bool tStationLog::OpenFile(const std::string& path)
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
    if (path.empty())
        return true;
    std::string why;
    FFile = OpenForAppend(path, why);  // never through a link planted in the folder
    if (!FFile)
        std::fprintf(stderr, "STATION LOG NOT WRITTEN: %s\n", why.c_str());
    return FFile != nullptr;
}

void tStationLog::Line(const std::string& text)
{
    // The timestamp is made before the lock is taken, so only the writes wait on each other.
    const std::string line = Timestamp() + "  " + text;
    std::lock_guard<std::mutex> g(FLock);
    if (FFile) {
        std::fprintf(FFile, "%s\n", line.c_str());
        // Flushed on every line, so the file holds each line as soon as Line returns.
        std::fflush(FFile);
    }
    if (FEcho)
        std::fprintf(stderr, "%s\n", line.c_str());
    // The kept copy has no timestamp, so Contains matches the text as the caller wrote it.
    FRecent.push_back(text);
    if (FRecent.size() > RECENT_LINES)
        FRecent.pop_front();
}

std::vector<std::string> tStationLog::Recent() const
{
    std::lock_guard<std::mutex> g(FLock);
    return {FRecent.begin(), FRecent.end()};
}

bool tStationLog::Contains(const std::string& part) const
{
    std::lock_guard<std::mutex> g(FLock);
    for (const auto& l : FRecent)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

void tStationLog::ClearRecent()
{
    std::lock_guard<std::mutex> g(FLock);
    FRecent.clear();
}

tStationLog& StationLog()
{
    static tStationLog log;
    return log;
}

void LogLine(const std::string& text)
{
    StationLog().Line(text);
}
