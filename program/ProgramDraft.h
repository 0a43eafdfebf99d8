#pragma once
// Drafting a test program from a netlist: what the station checks of a part, written as the
// station's own program rows (functions, steps, instructions).
#include <map>
#include <string>
#include <vector>

#include "program/ChannelNames.h"
#include "program/Netlist.h"
#include "program/StationProgramDb.h"

struct tDraftOptions {
    std::string Test;
    std::string Part;
    double Percent = 10;
    bool Force = false;
};

/// One step as tCompile holds it, with the instruction shown when it holds.
struct tDraftStep {
    int Type = 0;
    std::string Prompt;
    std::string Command;
    int Percent = 0;
    std::string Instruction;
};

/// One function of the drafted test: its function type's name and its steps in order.
struct tDraftFunction {
    std::string TypeName;
    std::vector<tDraftStep> Steps;
};

struct tDraftedProgram {
    std::vector<tDraftFunction> Functions;
    std::vector<std::string> Notes;  ///< what the draft leaves for a person to check
};

/// The program for a netlist: CONTINUITY (the isolation armed for the first net, one circuit
/// step per net), RESISTANCE, DIODE and GROUND, with windows at `percent` for resistors.
/// Throws tProgramError for what the boards cannot judge.
tDraftedProgram DraftProgram(const tNetlist& netlist, const std::map<int, tChannelName>& names, int percent);

/// Drafts the test, writes it into the station's database in one transaction (never over a
/// test of that name without Force), checks it as check-test does and returns the lines to
/// print. Throws tProgramError (nothing left written) when it cannot.
std::vector<std::string> WriteDraftedProgram(const std::string& stationDir, const tNetlist& netlist,
                                             const tDraftOptions& options);
