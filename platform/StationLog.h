#pragma once
// The station log: timestamped lines to <program folder>/station.log and to the terminal.
// Tests switch the file off and read the lines kept in memory.
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class tStationLog {
public:
    ~tStationLog();
    /// Appends to the given file from now on; an empty path writes no file, and neither does
    /// a path that is a symbolic link (false, said on the terminal).
    bool OpenFile(const std::string& path);
    void SetEcho(bool echo) { FEcho = echo; }
    void Line(const std::string& text);
    /// The most recent lines (at most a few thousand), oldest first.
    std::vector<std::string> Recent() const;
    bool Contains(const std::string& part) const;
    void ClearRecent();

private:
    mutable std::mutex FLock;
    std::FILE* FFile = nullptr;
    bool FEcho = true;
    std::deque<std::string> FRecent;
};

/// The one log of the process.
tStationLog& StationLog();
void LogLine(const std::string& text);
