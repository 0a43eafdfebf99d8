// The command line of every program, run on the built binaries: --help and --version print to
// standard output and exit 0, a wrong option or a missing argument prints one line naming it on
// standard error and exits 2, and neither --help nor --version starts the program's work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/BuildVersion.h"

namespace {

struct tRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The program run with the arguments (shell words), its output and errors caught apart. No
/// display and no simulator: a program that started its work instead would fail or hang.
tRun RunProgram(const std::string& program, const std::string& arguments)
{
    char folder[] = "/tmp/tool-arguments-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return {};
    const std::string out = std::string(folder) + "/out";
    const std::string err = std::string(folder) + "/err";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 20 " + program +
                                " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    tRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
    std::filesystem::remove_all(folder);
    return run;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/// One line, ending in a newline.
bool OneLine(const std::string& text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

struct tProgram {
    const char* Name;
    const char* Path;
    const char* Missing;      ///< arguments that leave out a required one; "" when none is
    const char* MissingSays;  ///< what the error line names then
};

const tProgram PROGRAMS[] = {
    {"stationtool", STATIONTOOL, "dump-test", "STATION_DIR is required"},
    {"make-demo-db", MAKE_DEMO_DB, "--force", "STATION_DIR is required"},
    {"collector", COLLECTOR, "--parts 1", "STATION_PROGRAM is required"},
    {"fixture-sim", FIXTURE_SIM, "--removed --part", "--part"},
    {"simctl", SIMCTL, "--host 127.0.0.1", "COMMAND is required"},
    {"pZandor", PZANDOR, "", ""},
};

TEST(ToolArguments, HelpAndVersionPrintToStandardOutputAndExitZero)
{
    for (const tProgram& p : PROGRAMS) {
        SCOPED_TRACE(p.Name);
        for (const char* help : {"--help", "-h"}) {
            const tRun run = RunProgram(p.Path, help);
            EXPECT_EQ(run.Exit, 0) << run.Err;
            EXPECT_TRUE(Has(run.Out, std::string("Usage: ") + p.Name)) << run.Out;
            EXPECT_EQ(run.Err, "");
        }
        const tRun version = RunProgram(p.Path, "--version");
        EXPECT_EQ(version.Exit, 0) << version.Err;
        EXPECT_EQ(version.Out, std::string(p.Name) + " " + StationSoftwareVersion() + "\n");
        EXPECT_EQ(version.Err, "");
    }
}

TEST(ToolArguments, AWrongOptionOrAMissingArgumentIsOneLineAndExitTwo)
{
    for (const tProgram& p : PROGRAMS) {
        SCOPED_TRACE(p.Name);
        const std::string prefix = std::string(p.Name) + (std::string(p.Name) == "stationtool" ? " journal" : "");
        const tRun wrong =
            RunProgram(p.Path, std::string(p.Name) == "stationtool" ? "journal /tmp --forse" : "--forse");
        EXPECT_EQ(wrong.Exit, 2);
        EXPECT_EQ(wrong.Out, "");
        EXPECT_TRUE(OneLine(wrong.Err)) << wrong.Err;
        EXPECT_EQ(wrong.Err.rfind(prefix + ": ", 0), 0u) << wrong.Err;
        EXPECT_TRUE(Has(wrong.Err, "forse")) << wrong.Err;
        EXPECT_TRUE(Has(wrong.Err, "; see " + prefix + " --help")) << wrong.Err;
        if (*p.Missing == '\0')
            continue;
        const tRun missing = RunProgram(p.Path, p.Missing);
        EXPECT_EQ(missing.Exit, 2);
        EXPECT_EQ(missing.Out, "");
        EXPECT_TRUE(OneLine(missing.Err)) << missing.Err;
        EXPECT_TRUE(Has(missing.Err, p.MissingSays)) << missing.Err;
    }
}

TEST(ToolArguments, EveryStationtoolCommandHasItsHelp)
{
    for (const char* command : {"dump-test", "check-test", "import-paradox", "journal", "journal-archive", "report",
                                "line", "line init", "line push", "line status", "line push-journal", "line history",
                                "learn", "import-wirelist", "verify", "document"}) {
        SCOPED_TRACE(command);
        const tRun run = RunProgram(STATIONTOOL, std::string(command) + " --help");
        EXPECT_EQ(run.Exit, 0) << run.Err;
        EXPECT_TRUE(Has(run.Out, std::string("Usage: stationtool ") + command + " ")) << run.Out;
        EXPECT_TRUE(Has(run.Out, "Exit codes: ")) << run.Out;
        EXPECT_EQ(run.Err, "");
    }
    const tRun all = RunProgram(STATIONTOOL, "--help-all");
    EXPECT_EQ(all.Exit, 0);
    for (const char* option : {"--keep-months", "--revision", "--against", "--codepage", "--measurements", "--by"})
        EXPECT_TRUE(Has(all.Out, option)) << option;
}

TEST(ToolArguments, StationtoolNamesTheBadValueOrCommand)
{
    const struct {
        const char* Arguments;
        const char* Says;
    } CASES[] = {
        {"journal /tmp --format xml", "stationtool journal: --format: xml not in {text,csv,json}"},
        {"journal /tmp --last 0", "stationtool journal: --last: Value 0 not in range"},
        {"journal", "stationtool journal: give STATION_DIR or --line URL"},
        {"frobnicate", "stationtool: unknown command \"frobnicate\""},
        {"line frob", "stationtool line: unknown command \"frob\""},
        {"", "stationtool: A subcommand is required"},
        {"verify /tmp --test T", "stationtool verify: give --against CSV or --learn"},
        {"verify /tmp --test T --against x.csv --learn", "stationtool verify: --against excludes --learn"},
        {"learn /tmp --test T --percent 100", "stationtool learn: --percent: takes a percent above 0 and below 100"},
        {"document /tmp --test T", "stationtool document: --out is required"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Arguments);
        const tRun run = RunProgram(STATIONTOOL, c.Arguments);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_TRUE(OneLine(run.Err)) << run.Err;
        EXPECT_EQ(run.Err.rfind(c.Says, 0), 0u) << run.Err;
    }
}

TEST(ToolArguments, OptionsComeInAnyOrder)
{
    // Both orders parse: the journal that is not there is the one failure, exit 3.
    for (const char* arguments : {"journal /nowhere --last 1 --format csv", "journal --format csv --last 1 /nowhere"}) {
        const tRun run = RunProgram(STATIONTOOL, arguments);
        EXPECT_EQ(run.Exit, 3) << arguments << "\n" << run.Err;
    }
}

TEST(ToolArguments, TheStationsOwnWordsAreNoOptions)
{
    // ZEV with numbers (a negative one too), the restart's words and Qt's options pass to the
    // station, which here, in a folder without a database, fails its start-up: exit 1, not 2.
    char folder[] = "/tmp/tool-arguments-station-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string station = std::string(folder) + "/pZandor";
    std::filesystem::copy_file(PZANDOR, station);
    std::filesystem::permissions(station, std::filesystem::perms::owner_all);
    const tRun run = RunProgram(station, "ZEV -5 24 SCAN=--X OPERATOR=7 -platform offscreen");
    EXPECT_EQ(run.Exit, 1) << run.Err;
    EXPECT_FALSE(Has(run.Err, "see pZandor --help")) << run.Err;
    EXPECT_TRUE(Has(ReadText(std::string(folder) + "/station.log"), "START-UP FAILED")) << "the station started";
    std::filesystem::remove_all(folder);
}

}  // namespace
