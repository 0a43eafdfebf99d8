#pragma once
// A test program as a person checks it against the harness's documentation: the connection
// list by net with cavity and circuit names, the components with their values and windows.
#include <map>
#include <string>
#include <vector>

#include "program/ChannelNames.h"
#include "program/Netlist.h"

/// The window a component's step judges its read channel by, in volts.
struct tComponentWindow {
    double Lower = 0;
    double Upper = 0;
    int Channel = 0;
    int Percent = 0;
};

/// The netlist of a program with, for each of its components (same order), its window.
struct tProgramNetlist {
    tNetlist Netlist;
    std::vector<tComponentWindow> Windows;
};

/// NetlistOfProgram with the windows of the component steps.
tProgramNetlist ReadProgramNetlist(const std::string& stationDir, const std::string& test);

/// The connection list, one line each: "NET W1: A1 BATT1 - A2 BATT2 - A3 BATT3",
/// "R1 1000 ohms: B4 LAMP1 - B5 LAMP2, B5 reads 8.32 to 8.81 V (10 %)", "GROUND C3 GND1",
/// "UNCONNECTED C5 SPARE1".
std::vector<std::string> ConnectionList(const tProgramNetlist& program, const std::map<int, tChannelName>& names);

/// One HTML page: the test, the connection list by net, the components and their windows,
/// and the drawing `drawingFile` (a file beside the page).
std::string ProgramDocumentHtml(const std::string& test, const tProgramNetlist& program,
                                const std::map<int, tChannelName>& names, const std::string& drawingFile);
