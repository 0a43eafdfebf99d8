#pragma once
// stationtool: looks at a station's test program the way the station loads it, without
// changing the station's database.
#include <cstdio>
#include <string>
#include <vector>

#include "model/ITestDatabase.h"
#include "model/StationSetup.h"

/// Writes the selection of one test, as a scanned selection does; returns the reasons it
/// cannot (a function or function type missing, no functions).
std::vector<std::string> SelectTest(ITestDatabase& db, const tTestRow& test);

/// A text in double quotes, with quote, backslash and bytes outside printable ASCII escaped.
std::string Quoted(const std::string& text);

/// dump-test output of one start-up load.
void DumpTest(std::FILE* out, const tStationLoad& load);

int RunDumpTest(const std::string& stationDir);
int RunCheckTest(const std::string& stationDir, const std::vector<std::string>& names);
