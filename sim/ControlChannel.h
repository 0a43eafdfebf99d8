#pragma once
// The simulator's control channel: one text command per line, one answer line each ("OK",
// "ERROR: ..." or, for "status", the fixture state as JSON). sim/README.md lists the
// commands.
#include "sim/FixtureSim.h"

#include <string>

class tControlChannel {
public:
    explicit tControlChannel(tFixtureSim& fixture) : FFixture(fixture) {}

    /// Handles one line (without its line end) and returns the answer (without line end).
    std::string Handle(const std::string& line);

    /// Set by "shutdown": the server stops after answering.
    bool ShutdownRequested = false;

private:
    std::string Part(const std::string& arg);
    std::string Load(const std::string& arg);
    std::string Press(const std::string& arg);
    std::string Reset(const std::string& arg);
    std::string Inputs(const std::string& arg);
    std::string Input(const std::string& arg);
    std::string V24(const std::string& arg);
    std::string Fault(const std::string& arg);
    std::string Busy(const std::string& arg);
    std::string Latency(const std::string& arg);
    std::string ClassII(const std::string& arg);
    std::string Supply(const std::string& arg);
    std::string Shutdown(const std::string& arg);
    std::string Help(const std::string& arg);

    tFixtureSim& FFixture;
};
