#pragma once
// stationtool: looks at a station's test program the way the station loads it, without
// changing the station's database.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/StepLoader.h"
#include "model/TestDatabase.h"

/// A private copy of a station's database in a temporary program folder, removed again when
/// the copy goes out of scope. Selections are written into the copy, never into the station.
class tStationCopy {
public:
    /// Copies DATABASE/station.db of the station folder (the folder name matched without
    /// regard to case); throws tDatabaseError when the station has no readable database.
    explicit tStationCopy(const std::string& stationDir);
    ~tStationCopy();
    tStationCopy(const tStationCopy&) = delete;
    tStationCopy& operator=(const tStationCopy&) = delete;

    /// The copy's program folder, to open with tTestDatabase.
    std::string Folder() const { return FFolder.string(); }

private:
    std::filesystem::path FFolder;
};

/// What start-up reads before the steps are loaded: options, channel defaults (into the
/// global Def), the connector's channel count and the circuit names.
struct tStationSetup {
    int iChlNum = 48;
    int iBrdNum = 6;
    bool bInsp = false;
    std::vector<std::string> ltCirID;
};

tStationSetup ReadStationSetup(tTestDatabase& db);

/// The station's own load: start-up readings, then LoadFunctions with a fresh fail-on list.
tLoadedTest LoadAsStation(tTestDatabase& db, tStationSetup& setup, tBiasList& ltFailOn);

/// A test of the database.
struct tTestEntry {
    int TestId = 0;
    std::string Name;
    int ColumnId = 0;
};

/// Every test that is not deleted, in id order.
std::vector<tTestEntry> ListTests(const std::string& databaseFile);

/// Writes the selection of one test into the copy, as a scanned selection does; returns the
/// reasons it cannot (a function or function type missing, no functions).
std::vector<std::string> SelectTest(tTestDatabase& db, const tTestEntry& test);

/// A text in double quotes, with quote, backslash and bytes outside printable ASCII escaped.
std::string Quoted(const std::string& text);

/// dump-test output of one loaded selection.
void DumpTest(std::FILE* out, const tStationSetup& setup, const tLoadedTest& test, const tBiasList& ltFailOn);

int RunDumpTest(const std::string& stationDir);
int RunCheckTest(const std::string& stationDir, const std::vector<std::string>& names);
