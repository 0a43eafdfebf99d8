#pragma once
// stationtool: looks at a station's test program the way the station loads it, without
// changing the station's database; imports, journals, reports, the line, and making programs.
// stationtool.cpp holds the table of commands: each command's options and its handler here.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "model/StationSetup.h"
#include "program/ProgramDraft.h"
#include "testdb/ITestDatabase.h"
#include "tools/ExitCodes.h"
#include "tools/JournalListing.h"
#include "tools/ToolCli.h"
#include "tools/ToolText.h"

/// Writes the selection of one test, as a scanned selection does; returns the reasons it
/// cannot (a function or function type missing, no functions).
std::vector<std::string> SelectTest(ITestDatabase& db, const tTestRow& test);

/// dump-test output of one start-up load.
void DumpTest(std::FILE* out, const tStationLoad& load);

/// check-test over one database: selects and loads each named test (every test when none is
/// named), prints the test, bad and checked lines; returns the number of findings.
size_t CheckTests(ITestDatabase& db, const std::vector<std::string>& names);

/// The journal file of a station folder: station.ini's JournalFile, journal.db by default.
std::string JournalFileOf(const std::string& stationDir);

/// Where report --line writes without --out.
constexpr const char* LINE_REPORT_FOLDER = "line-report";

/// Everything a command's options fill; each command reads the fields its options name.
struct tToolArguments {
    std::string StationDir;
    std::string Url;                 ///< the line's server (line commands, --line)
    std::vector<std::string> Tests;  ///< check-test's names
    std::string ParadoxDir;
    std::string Codepage;  ///< import-paradox: "" keeps each table's own
    bool Force = false;
    tJournalArguments Journal;
    std::string KeepMonths;  ///< journal-archive: "" reads station.ini's
    std::string Out;
    tJournalFilter Filter;  ///< report's filters
    std::string By;         ///< line push: who pushes
    int Last = 0;           ///< line history: 0 every version
    std::string Test;       ///< line push, line history: "" every test
    tDraftOptions Draft;    ///< learn, import-wirelist, verify, document: test, part, percent, force
    std::string Csv;        ///< import-wirelist's list, verify --against's
    bool Learn = false;     ///< verify --learn
    int Channels = 0;       ///< learn, verify --learn: 0 the part's connector or the station's set-up
};

/// One command: its name and summary for the usage, the options it takes (added to its CLI11
/// command, bound to the arguments), and what it does; or, for a group such as "line", the
/// commands under it.
struct tToolCommand {
    const char* Name = "";
    const char* Summary = "";
    void (*Options)(CLI::App& command, tToolArguments& a) = nullptr;
    int (*Run)(const tToolArguments& a) = nullptr;
    const tToolCommand* Commands = nullptr;  ///< a group's commands, CommandCount of them
    size_t CommandCount = 0;
};

// The commands, each in the file of its subject.
void DumpTestOptions(CLI::App& command, tToolArguments& a);
int RunDumpTest(const tToolArguments& a);
void CheckTestOptions(CLI::App& command, tToolArguments& a);
int RunCheckTest(const tToolArguments& a);
void ImportParadoxOptions(CLI::App& command, tToolArguments& a);
int RunImportParadox(const tToolArguments& a);
void JournalOptions(CLI::App& command, tToolArguments& a);
int RunJournalListing(const tToolArguments& a);
void JournalArchiveOptions(CLI::App& command, tToolArguments& a);
/// Moves the months older than the kept ones (--keep-months, else station.ini's [Journal]
/// KeepMonths) into monthly archive files.
int RunJournalArchive(const tToolArguments& a);
void ReportOptions(CLI::App& command, tToolArguments& a);
/// The yield report's PNG charts and HTML page, over a station's journal or every station of
/// the line (with the yield per station).
int RunReport(const tToolArguments& a);
void LineInitOptions(CLI::App& command, tToolArguments& a);
int RunLineInit(const tToolArguments& a);
void LinePushOptions(CLI::App& command, tToolArguments& a);
int RunLinePush(const tToolArguments& a);
void LineStatusOptions(CLI::App& command, tToolArguments& a);
int RunLineStatus(const tToolArguments& a);
void LinePushJournalOptions(CLI::App& command, tToolArguments& a);
int RunLinePushJournal(const tToolArguments& a);
void LineHistoryOptions(CLI::App& command, tToolArguments& a);
int RunLineHistory(const tToolArguments& a);
void LearnOptions(CLI::App& command, tToolArguments& a);
/// Learns the part on the fixture and drafts a test from it.
int RunLearn(const tToolArguments& a);
void ImportWireListOptions(CLI::App& command, tToolArguments& a);
int RunImportWireList(const tToolArguments& a);
void VerifyOptions(CLI::App& command, tToolArguments& a);
/// The program's netlist against a wire list (--against) or against the part on the fixture
/// (--learn).
int RunVerify(const tToolArguments& a);
/// verify --learn.
int RunVerifyLearn(const tToolArguments& a);
void DocumentOptions(CLI::App& command, tToolArguments& a);
int RunDocument(const tToolArguments& a);
