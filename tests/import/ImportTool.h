#pragma once
// Running stationtool as a separate program, so that a crash shows as a failed exit.
#include <string>
#include <vector>

struct tToolRun {
    int ExitCode = -1;   ///< -1 when the program did not exit by itself (a crash, or killed after two minutes)
    std::string Output;  ///< standard output
    std::string Errors;  ///< standard error
};

/// stationtool with the arguments (each passed as one word).
tToolRun RunStationTool(const std::vector<std::string>& arguments);
