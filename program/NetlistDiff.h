#pragma once
// Comparing two netlists the way a person repairing the harness reads the differences, and
// the netlist a program's steps imply.
#include <map>
#include <string>
#include <vector>

#include "program/ChannelNames.h"
#include "program/Netlist.h"

/// Each difference of `found` from `expected`, one line each: "MISSING A8 SIGA3 - A9 SIGA4"
/// (a connection expected and not found), "EXTRA ...", "VALUE R1 1000 ohms expected, 1500 read",
/// "REVERSED D1 ...", "MISSING GROUND C3 GND1". Empty when they agree. Resistors agree within
/// 10 %, diode drops within 0.15 V; a ground through a resistor counts as that resistor to a
/// grounded channel.
std::vector<std::string> NetlistDifferences(const tNetlist& expected, const tNetlist& found,
                                            const std::map<int, tChannelName>& names);

/// The netlist the conductivity and bias-mark steps of a test imply (of each condition the
/// first alternative): plain circuits are nets, "r" circuits resistors ("g" ones to a grounded
/// channel), "d" circuits diodes, explicit windows the resistor they stand for, "G" marks
/// grounds. Throws std::runtime_error when the station has no such test.
tNetlist NetlistOfProgram(const std::string& stationDir, const std::string& test);
