#pragma once
// stationtool: looks at a station's test program the way the station loads it, without
// changing the station's database.
#include <cstdio>
#include <string>
#include <vector>

#include "model/StationSetup.h"
#include "testdb/ITestDatabase.h"
#include "tools/JournalListing.h"
#include "tools/ToolText.h"

/// Writes the selection of one test, as a scanned selection does; returns the reasons it
/// cannot (a function or function type missing, no functions).
std::vector<std::string> SelectTest(ITestDatabase& db, const tTestRow& test);

/// dump-test output of one start-up load.
void DumpTest(std::FILE* out, const tStationLoad& load);

constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_BAD_STEPS = 1;
constexpr int EXIT_USAGE = 2;
/// An import stopped by a signal exits with this plus the signal's number, as a shell reports it.
constexpr int EXIT_INTERRUPTED_BASE = 128;

/// check-test over one database: selects and loads each named test (every test when none is
/// named), prints the test, bad and checked lines; returns the number of findings.
size_t CheckTests(ITestDatabase& db, const std::vector<std::string>& names);

/// import-paradox PARADOX_DIR STATION_DIR [--force] [--codepage CP]
struct tImportArguments {
    std::string ParadoxDir;
    std::string StationDir;
    bool Force = false;
    std::string Codepage;  ///< "" keeps each table's own
};

/// false when the arguments do not make one import.
bool ParseImportArguments(const std::vector<std::string>& args, tImportArguments& import);

/// false when the arguments do not make one listing.
bool ParseJournalArguments(const std::vector<std::string>& args, tJournalArguments& journal);
/// The journal file of a station folder: station.ini's JournalFile, journal.db by default.
std::string JournalFileOf(const std::string& stationDir);
int RunJournalListing(const tJournalArguments& journal);
/// journal-archive STATION_DIR [--keep-months N]: moves the months older than the kept ones
/// (keepMonths, else station.ini's [Journal] KeepMonths) into monthly archive files.
int RunJournalArchive(const std::string& stationDir, const std::string* keepMonths);
/// report STATION_DIR --out DIR [FILTERS] | report --line URL [--out DIR] [FILTERS] (the
/// arguments after "report"): the yield report's PNG charts and HTML page, over a station's
/// journal or every station of the line (with the yield per station). FILTERS: --from DAY,
/// --to DAY, --test NAME, --station NAME, --revision TEXT. -1 when they make no report; throws
/// for a bad option value or a journal that cannot be read.
int RunReport(const std::vector<std::string>& args);
/// Where report --line writes without --out.
constexpr const char* LINE_REPORT_FOLDER = "line-report";

int RunDumpTest(const std::string& stationDir);
int RunCheckTest(const std::string& stationDir, const std::vector<std::string>& names);
int RunImportParadox(const tImportArguments& import);
/// line init|push|status|push-journal (the arguments after "line"); -1 when they make no line command.
int RunLine(const std::vector<std::string>& args);

/// import-wirelist CSV STATION_DIR --test NAME [--part NAME] [--percent P] [--force]; -1 when the
/// arguments make no import.
int RunImportWireList(const std::vector<std::string>& args);
/// verify STATION_DIR --test NAME --against CSV|--learn (the arguments after "verify").
int RunVerify(const std::vector<std::string>& args);
/// verify with --against CSV: the program's netlist compared with the wire list's; -1 when the
/// arguments make no comparison.
int RunVerifyAgainst(const std::vector<std::string>& args);
/// document STATION_DIR --test NAME --out DIR [--part NAME]; -1 when the arguments make none.
int RunDocument(const std::vector<std::string>& args);
/// learn STATION_DIR --test NAME [--part NAME] [--percent P] [--channels N] [--force]: learns the
/// part on the fixture and drafts a test from it; -1 when the arguments make no learn.
int RunLearn(const std::vector<std::string>& args);
/// verify STATION_DIR --test NAME --learn [--part NAME] [--channels N]: the test against what the
/// part on the fixture shows now; -1 when the arguments make no such verify.
int RunVerifyLearn(const std::vector<std::string>& args);
