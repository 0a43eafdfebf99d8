#pragma once
// A harness's from/to wire list as design tools export it, read into a netlist.
//
//   From,From Cavity,To,To Cavity,Wire,Component,Value
//   X1,A1,X1,A2,W1,,
//   X1,B4,X1,B5,,R1,1000
//   X1,C3,GND,,W20,,
//
// One row per wire or component. Header names are matched without regard to case (and to
// spaces, "_" and "-"); the separator is "," or ";" (the header's). A component's value is in
// ohms for R..., with k and M multipliers ("4k7", "1M"), or its forward drop in volts for
// D... (anode From, cathode To). A "To" of GND ties the From cavity to ground.
#include <map>
#include <string>
#include <vector>

#include "program/ChannelNames.h"
#include "program/Netlist.h"

/// A row of the list that cannot be taken, by its line number in the file.
struct tWireListProblem {
    int Line = 0;
    std::string Reason;
};

struct tWireListRead {
    tNetlist Netlist;
    std::vector<tWireListProblem> Problems;  ///< nothing may be drafted while any is listed
};

/// Reads the list's text; cavities map to channels through `names` (a cavity's name compared
/// without regard to case). The connector columns are read but not compared: the list is for
/// the part's one connector.
tWireListRead ReadWireList(const std::string& text, const std::map<int, tChannelName>& names);

/// A value such as "1000", "4k7", "1M", "2.2k", "0.7": none when it does not read.
bool ReadComponentValue(const std::string& text, double& value);
