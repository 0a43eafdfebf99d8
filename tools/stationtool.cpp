// stationtool dump-test STATION_DIR
// stationtool check-test STATION_DIR [TEST_NAME...]
// stationtool import-paradox PARADOX_DIR STATION_DIR [--force] [--codepage CP]
// stationtool journal STATION_DIR|--line URL [--last N] [--serial TEXT] [--format text|csv|json] [--measurements]
// stationtool report STATION_DIR --out DIR | report --line URL [--out DIR]   [filters]
// stationtool journal-archive STATION_DIR [--keep-months N]
// stationtool line init URL | line push STATION_DIR URL [--test NAME] [--by NAME] | line status URL
// stationtool line push-journal STATION_DIR URL | line history URL [--test NAME] [--last N]
// stationtool import-wirelist | verify | document: making programs (stationtool_program.cpp)
// stationtool learn STATION_DIR --test NAME [...] | verify STATION_DIR --test NAME --learn [...]
// Lists the selected test as the station loads it, or checks tests for steps that cannot be
// built. Works on a private copy of the station's database: the station's file is only read.
// import-paradox brings an existing station's Paradox tables across (stationtool_import.cpp);
// journal and report read the run journal (stationtool_journal.cpp, stationtool_report.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "engine/StepKinds.h"
#include "platform/StationLog.h"
#include "testdb/StationDatabaseCopy.h"
#include "tools/stationtool.h"

namespace {

/// What the station shows for a test whose functions hold no step.
const char* const EMPTY_TEST = "EMPTY TEST";

const char* const USAGE =
    "usage: stationtool dump-test STATION_DIR\n"
    "       stationtool check-test STATION_DIR [TEST_NAME...]\n"
    "       stationtool import-paradox PARADOX_DIR STATION_DIR [--force] [--codepage CP]\n"
    "       stationtool journal STATION_DIR|--line URL [--last N] [--serial TEXT] [--format text|csv|json]\n"
    "                               [--measurements]\n"
    "       stationtool report STATION_DIR --out DIR [FILTERS]\n"
    "       stationtool report --line URL [--out DIR] [FILTERS]\n"
    "         FILTERS: [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--test NAME] [--station NAME] [--revision TEXT]\n"
    "       stationtool journal-archive STATION_DIR [--keep-months N]\n"
    "       stationtool line init URL\n"
    "       stationtool line push STATION_DIR URL [--test NAME] [--by NAME]\n"
    "       stationtool line status URL\n"
    "       stationtool line push-journal STATION_DIR URL\n"
    "       stationtool line history URL [--test NAME] [--last N]\n"
    "       stationtool learn STATION_DIR --test NAME [--part NAME] [--percent P] [--channels N] [--force]\n"
    "       stationtool import-wirelist CSV STATION_DIR --test NAME [--part NAME] [--percent P] [--force]\n"
    "       stationtool verify STATION_DIR --test NAME --against CSV | --learn [--part NAME] [--channels N]\n"
    "       stationtool document STATION_DIR --test NAME --out DIR\n";

/// The tests to check: the named ones as a scan finds them, or every test of the database.
std::vector<tTestRow> TestsToCheck(ITestDatabase& db, const std::vector<std::string>& names, size_t& notFound)
{
    if (names.empty())
        return db.ListTests();
    std::vector<tTestRow> tests;
    for (const std::string& name : names) {
        const std::optional<tTestMatch> match = db.FindTest(name, 0);
        if (!match) {
            std::printf("test name=%s not found\n", Quoted(name).c_str());
            ++notFound;
            continue;
        }
        std::optional<std::string> testName = db.ReadTestName(match->TestId);
        tests.push_back({match->TestId, testName.value_or(name), match->ColumnId});
    }
    return tests;
}

/// Loads one test as a selection of it would and prints what cannot be built; returns the
/// number of findings.
size_t CheckOneTest(ITestDatabase& db, tStationLoader& loader, const tTestRow& entry)
{
    const std::vector<std::string> problems = SelectTest(db, entry);
    const tStationLoad load = loader.Load();
    const tLoadedTest& test = load.Test;
    const std::string& connectorFault = load.Setup.Connector.sConnectorFault;
    size_t findings = problems.size() + test.Errors.size();
    const bool unnamed = test.sOrigin == NOTHING_LOADED;
    // A test without a single step would end on the station as an empty test, never a pass.
    const bool empty = !unnamed && test.StepCount() == 0;
    findings += (unnamed ? 1 : 0) + (empty ? 1 : 0) + (connectorFault.empty() ? 0 : 1);
    std::printf("test id=%d name=%s functions=%zu steps=%zu bad=%zu\n", entry.TestId, Quoted(entry.Name).c_str(),
                test.ltFuncList.size() - 1, test.StepCount(), findings);
    for (const std::string& problem : problems)
        std::printf("  bad selection reason=%s\n", Quoted(problem).c_str());
    if (!connectorFault.empty())
        std::printf("  bad load reason=%s\n", Quoted(connectorFault).c_str());
    if (unnamed)
        std::printf("  bad load reason=%s\n", Quoted(NOTHING_LOADED).c_str());
    if (empty)
        std::printf("  bad load reason=%s\n", Quoted(EMPTY_TEST).c_str());
    for (const tLoadError& error : test.Errors) {
        if (error.FunctionIndex == 0) {
            std::printf("  bad load reason=%s text=%s\n", Quoted(error.Reason).c_str(), Quoted(error.Text).c_str());
            continue;
        }
        std::printf("  bad function=%d name=%s step=%d state=%d reason=%s text=%s\n", error.FunctionIndex,
                    Quoted(error.FunctionName).c_str(), error.StepIndex, error.State, Quoted(error.Reason).c_str(),
                    Quoted(error.Text).c_str());
    }
    return findings;
}

}  // namespace

int RunDumpTest(const std::string& stationDir)
{
    tStationDatabaseCopy copy(stationDir);
    const tStationLoad load = LoadAsStation(copy.Database(), FindStepLoad);
    std::printf("station %s\n", Quoted(stationDir).c_str());
    DumpTest(stdout, load);
    return EXIT_CLEAN;
}

size_t CheckTests(ITestDatabase& db, const std::vector<std::string>& names)
{
    size_t findings = 0;
    const std::vector<tTestRow> tests = TestsToCheck(db, names, findings);
    tStationLoader loader(db, FindStepLoad);
    for (const tTestRow& entry : tests)
        findings += CheckOneTest(db, loader, entry);
    std::printf("checked tests=%zu bad=%zu\n", tests.size(), findings);
    return findings;
}

int RunCheckTest(const std::string& stationDir, const std::vector<std::string>& names)
{
    tStationDatabaseCopy copy(stationDir);
    return CheckTests(copy.Database(), names) == 0 ? EXIT_CLEAN : EXIT_BAD_STEPS;
}

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    StationLog().SetEcho(false);  // the tool prints its own report
    try {
        if (args.size() == 2 && args[0] == "dump-test")
            return RunDumpTest(args[1]);
        if (args.size() >= 2 && args[0] == "check-test")
            return RunCheckTest(args[1], {args.begin() + 2, args.end()});
        if (!args.empty() && args[0] == "journal") {
            tJournalArguments journal;
            if (ParseJournalArguments({args.begin() + 1, args.end()}, journal))
                return RunJournalListing(journal);
        }
        if ((args.size() == 2 || (args.size() == 4 && args[2] == "--keep-months")) && args[0] == "journal-archive")
            return RunJournalArchive(args[1], args.size() == 4 ? &args[3] : nullptr);
        if (!args.empty() && args[0] == "report") {
            const int result = RunReport({args.begin() + 1, args.end()});
            if (result >= 0)
                return result;
        }
        if (!args.empty() && args[0] == "line") {
            const int result = RunLine({args.begin() + 1, args.end()});
            if (result >= 0)
                return result;
        }
        const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
        const int program = args.empty()                   ? -1
                            : args[0] == "learn"           ? RunLearn(rest)
                            : args[0] == "import-wirelist" ? RunImportWireList(rest)
                            : args[0] == "verify"          ? RunVerify(rest)
                            : args[0] == "document"        ? RunDocument(rest)
                                                           : -1;
        if (program >= 0)
            return program;
        if (!args.empty() && args[0] == "import-paradox") {
            tImportArguments import;
            if (ParseImportArguments({args.begin() + 1, args.end()}, import))
                return RunImportParadox(import);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stationtool: %s\n", e.what());
        return EXIT_USAGE;
    }
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}
