#pragma once
// The station's hold on its own process: ending it, restarting it on a new selection,
// and keeping the screen saver away during a run.
#include <string>
#include <vector>

class IProcessControl {
public:
    virtual ~IProcessControl() = default;
    /// Ends the process after the window closed (the shell has released what it owns).
    virtual void Terminate(int exitCode) = 0;
    /// Replaces the process by a new instance of the program file with these arguments.
    virtual void RestartSelf(const std::string& programFile, const std::vector<std::string>& args) = 0;
    /// Keeps the screen saver off while a run is on (where the desktop offers it).
    virtual void InhibitScreenSaver(bool inhibit) = 0;
};

/// Linux: exit, exec, and the screen saver left to the desktop session.
class tLinuxProcessControl : public IProcessControl {
public:
    void Terminate(int exitCode) override;
    void RestartSelf(const std::string& programFile, const std::vector<std::string>& args) override;
    void InhibitScreenSaver(bool inhibit) override;
};

/// For tests: records what was asked.
class tRecordingProcessControl : public IProcessControl {
public:
    void Terminate(int exitCode) override
    {
        Terminated = true;
        ExitCode = exitCode;
    }
    void RestartSelf(const std::string& programFile, const std::vector<std::string>& args) override
    {
        Restarted = true;
        RestartFile = programFile;
        RestartArgs = args;
    }
    void InhibitScreenSaver(bool inhibit) override { ScreenSaverInhibited = inhibit; }
    bool Terminated = false;
    int ExitCode = 0;
    bool Restarted = false;
    std::string RestartFile;
    std::vector<std::string> RestartArgs;
    bool ScreenSaverInhibited = false;
};

/// The folder of the running program file, with its trailing "/".
std::string ProgramFolder(const char* argv0);
