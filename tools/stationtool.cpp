// stationtool COMMAND ...: the table of commands (name, summary, options, handler) that makes
// both the dispatch and the usage, and dump-test and check-test themselves.
// dump-test lists the selected test as the station loads it, check-test checks tests for steps
// that cannot be built. Both work on a private copy of the station's database: the station's
// file is only read. import-paradox brings an existing station's Paradox tables across
// (stationtool_import.cpp); journal and report read the run journal (stationtool_journal.cpp,
// stationtool_report.cpp); line works on the line's server (stationtool_line.cpp); learn,
// import-wirelist, verify and document make programs (stationtool_learn.cpp,
// stationtool_program.cpp).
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

void DumpTestOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("STATION_DIR", a.StationDir, "The station folder")->required();
}

int RunDumpTest(const tToolArguments& a)
{
    tStationDatabaseCopy copy(a.StationDir);
    const tStationLoad load = LoadAsStation(copy.Database(), FindStepLoad);
    std::printf("station %s\n", Quoted(a.StationDir).c_str());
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

void CheckTestOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("STATION_DIR", a.StationDir, "The station folder")->required();
    command.add_option("TEST_NAME", a.Tests, "The tests to check, as a scan names them; every test when none");
}

int RunCheckTest(const tToolArguments& a)
{
    tStationDatabaseCopy copy(a.StationDir);
    return CheckTests(copy.Database(), a.Tests) == 0 ? EXIT_CLEAN : EXIT_FINDING;
}

namespace {

const tToolCommand LINE_COMMANDS[] = {
    {"init", "Makes the line's tables on its server", LineInitOptions, RunLineInit, nullptr, 0},
    {"push", "Publishes the station's programs to the line", LinePushOptions, RunLinePush, nullptr, 0},
    {"status", "The line's program version and its stations with their backlog", LineStatusOptions, RunLineStatus,
     nullptr, 0},
    {"push-journal", "Forwards the station's complete runs into the line's journal once", LinePushJournalOptions,
     RunLinePushJournal, nullptr, 0},
    {"history", "The versions pushed to the line and what each changed", LineHistoryOptions, RunLineHistory, nullptr,
     0},
};

/// Every command of stationtool: the dispatch and the usage are made from this table alone.
const tToolCommand COMMANDS[] = {
    {"dump-test", "Lists the selected test as the station loads it", DumpTestOptions, RunDumpTest, nullptr, 0},
    {"check-test", "Checks tests for steps the station cannot build", CheckTestOptions, RunCheckTest, nullptr, 0},
    {"import-paradox", "Brings an existing station's Paradox tables across", ImportParadoxOptions, RunImportParadox,
     nullptr, 0},
    {"journal", "Lists the runs of the station's journal or the line's", JournalOptions, RunJournalListing, nullptr, 0},
    {"journal-archive", "Moves the journal's old months into archive files", JournalArchiveOptions, RunJournalArchive,
     nullptr, 0},
    {"report", "Writes the yield report (PNG charts and an HTML page) of a station or the line", ReportOptions,
     RunReport, nullptr, 0},
    {"line", "The line's programs and journal on its PostgreSQL server", nullptr, nullptr, LINE_COMMANDS,
     std::size(LINE_COMMANDS)},
    {"learn", "Learns the part on the fixture and drafts a test from it", LearnOptions, RunLearn, nullptr, 0},
    {"import-wirelist", "Drafts a test from a harness's wire list", ImportWireListOptions, RunImportWireList, nullptr,
     0},
    {"verify", "Compares a test with a wire list or with the part on the fixture", VerifyOptions, RunVerify, nullptr,
     0},
    {"document", "Writes a test's connection list and connector drawing for a person to check", DocumentOptions,
     RunDocument, nullptr, 0},
};

const char* const EXIT_CODES =
    "Exit codes: 0 done; 1 done with a finding (a bad step, a difference); 2 the arguments make no\n"
    "command; 3 a file, folder, database or server could not be opened, read or written;\n"
    "128+N stopped by signal N.\n";

/// The commands of the table (and their own commands) on parent; each CLI11 command remembers
/// its entry of the table.
void AddCommands(CLI::App& parent, const tToolCommand* begin, const tToolCommand* end, tToolArguments& a,
                 std::vector<std::pair<const CLI::App*, const tToolCommand*>>& entries)
{
    for (const tToolCommand* c = begin; c != end; ++c) {
        CLI::App* command = parent.add_subcommand(c->Name, c->Summary);
        command->footer(EXIT_CODES);
        if (c->Options)
            c->Options(*command, a);
        entries.emplace_back(command, c);
        if (c->CommandCount > 0) {
            command->require_subcommand(1);
            AddCommands(*command, c->Commands, c->Commands + c->CommandCount, a, entries);
        }
    }
}

/// The handler of the innermost command the command line chose.
const tToolCommand* ChosenCommand(const CLI::App& app,
                                  const std::vector<std::pair<const CLI::App*, const tToolCommand*>>& entries)
{
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty())
        at = at->get_subcommands().front();
    for (const auto& [command, entry] : entries)
        if (command == at)
            return entry;
    return nullptr;
}

/// The help of app and of every command under it, each under its own heading.
std::string EveryHelp(const CLI::App& app, const std::string& parent)
{
    std::string text = app.help(parent);
    const std::string path = parent.empty() ? app.get_name() : parent + " " + app.get_name();
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        text += "\n" + EveryHelp(*command, path);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    StationLog().SetEcho(false);  // the tool prints its own report
    CLI::App app("Looks at a station's test program the way the station loads it, imports and makes programs, "
                 "lists and reports the run journal, and publishes programs to the line.",
                 "stationtool");
    AddVersionFlag(app, "stationtool");
    app.add_flag_callback(
        "--help-all",
        [&app] {
            std::fputs(EveryHelp(app, "").c_str(), stdout);
            throw CLI::Success();
        },
        "Print the help of every command and exit");
    app.require_subcommand(1);
    app.footer(EXIT_CODES);
    tToolArguments arguments;
    std::vector<std::pair<const CLI::App*, const tToolCommand*>> entries;
    AddCommands(app, std::begin(COMMANDS), std::end(COMMANDS), arguments, entries);
    if (const std::optional<int> exit = ParseCommandLine(app, argc, argv))
        return *exit;
    const tToolCommand* command = ChosenCommand(app, entries);
    if (command == nullptr || command->Run == nullptr) {
        PrintUsageError(app, "no command given");
        return EXIT_USAGE;
    }
    try {
        return command->Run(arguments);
    } catch (const tUsageError& e) {
        PrintUsageError(app, e.what());
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stationtool: %s\n", e.what());
        return EXIT_UNREADABLE;
    }
}
