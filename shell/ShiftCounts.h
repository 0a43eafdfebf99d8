#pragma once
// The shift at a glance: the shift's start from station.ini's [Station] ShiftStart (one or more
// start times "HH:MM", comma-separated; a shift lasts until the next start), and the line the
// run screen shows with the shift's counts from the run journal.
#include <string>
#include <vector>

#include "journal/JournalReader.h"

/// The shift starts, in minutes after midnight, sorted; a time that does not read as HH:MM is
/// left out. None: the line is not shown.
std::vector<int> ShiftStartsOf(const std::string& setting);

/// The start of the shift that `now` (local time, in days) lies in: the latest start at or before now,
/// on the day before when now is earlier than every start.
double ShiftStartAt(double now, const std::vector<int>& starts);

/// "SHIFT FROM 06:00: 4 TESTED, 3 PASSED, 1 FAILED, FIRST-PASS YIELD 67 %", with "n ABORTED, "
/// before the yield when runs of the shift ended without judging their part.
std::string ShiftLine(double shiftStart, const tJournalShift& counts);

/// The counts of the journal at path since shiftStart (local time, in days); zeros when the file has no runs yet or
/// cannot be read.
tJournalShift ReadShift(const std::string& path, double shiftStart);
