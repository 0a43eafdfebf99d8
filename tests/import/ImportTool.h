#pragma once
// Running stationtool as a separate program, so that a crash shows as a failed exit.
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/model/TestDb.h"

struct tToolRun {
    int ExitCode = -1;   ///< -1 when the program did not exit by itself (a crash, or killed after two minutes)
    std::string Output;  ///< standard output
    std::string Errors;  ///< standard error
};

/// stationtool with the arguments (each passed as one word).
tToolRun RunStationTool(const std::vector<std::string>& arguments);

/// stationtool started with the arguments and not waited for, to be signalled while it works.
class tStartedTool {
public:
    explicit tStartedTool(const std::vector<std::string>& arguments);
    ~tStartedTool();  ///< a tool still running is killed
    tStartedTool(const tStartedTool&) = delete;
    tStartedTool& operator=(const tStartedTool&) = delete;

    pid_t Pid() const { return FPid; }
    /// Whether it is still running (false once it has ended by itself).
    bool Running();
    /// Waits for its end (bounded by the tool's time limit).
    tToolRun Finish();

private:
    TempFolder FCapture{"tool-output"};
    pid_t FPid = -1;
    int FStatus = 0;
    bool FEnded = false;
};
