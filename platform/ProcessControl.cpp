/*
 * Runs the Linux process control. Terminate ends the process with exit. RestartSelf replaces the
 * process through execv. InhibitScreenSaver only logs. ProgramFolder finds the program's folder
 * from /proc/self/exe.
 */
#include "platform/ProcessControl.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/StationLog.h"

void tLinuxProcessControl::Terminate(int exitCode)
{
    std::exit(exitCode);
}

void tLinuxProcessControl::RestartSelf(const std::string& programFile, const std::vector<std::string>& args)
{
    // argv holds programFile as argv[0], then each argument, then the null entry that execv needs;
    // the pointers borrow from the strings, which outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programFile.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(programFile.c_str(), argv.data());
    // execv returns only when it failed, so reaching this line means the old process goes on
    // running.
    LogLine("RESTART FAILED: " + programFile + ": " + std::strerror(errno));
}

void tLinuxProcessControl::InhibitScreenSaver(bool inhibit)
{
    // Desktop sessions inhibit through their own services; a kiosk station has none.
    LogLine(inhibit ? "screen saver held off for the run" : "screen saver released");
}

std::string ProgramFolder(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, argv0 made absolute against the working directory is
    // used instead; a null argv0 becomes ".".
    if (ec || exe.empty())
        exe = std::filesystem::absolute(argv0 ? argv0 : ".", ec);
    std::string folder = exe.parent_path().string();
    // "/opt/station/run" gives "/opt/station/"; a parent of "/" already ends in the slash and is
    // left alone.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}
