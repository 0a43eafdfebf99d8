// The line's history of program versions against a real server: each push that makes a version
// records when, from where, by whom and what changed in each test, worded as verify words
// netlist differences, and stationtool line history lists it.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "line/LineHistory.h"
#include "line/LinePush.h"
#include "line/LineSchema.h"
#include "tests/line/LineServer.h"
#include "tests/model/TestDb.h"

namespace {
// Runs STATIONTOOL through RunCommand with stderr sent into stdout, so a refusal and a listing can
// be matched as one text; code receives the exit status.
std::string Tool(const std::string& args, int& code)
{
    return RunCommand(std::string(STATIONTOOL) + " " + args + " 2>&1", code);
}

// Wraps the text in single quotes so the shell passes a path or URL as one argument, even when it
// holds spaces or '&'.
std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

/// The listing with each instant as TIME, once it is checked to be an ISO 8601 instant with
/// its offset.
std::string WithoutInstants(const std::string& listing)
{
    // "YYYY-MM-DDTHH:MM:SS+HH:MM" as a shape: d a digit, the rest as written.
    static const std::string shape = "dddd-dd-ddTdd:dd:dd+dd:dd";
    // Compares the text with shape one character at a time: a 'd' needs a digit, '+' takes '+' or
    // '-' so offsets west of UTC fit too, and any other character must match exactly. A wrong
    // length fails at once, so "2026-03-01T08:00:00-05:00" fits and "2026-03-01 08:00:00" does
    // not.
    const auto isInstant = [](const std::string& text) {
        if (text.size() != shape.size())
            return false;
        for (size_t k = 0; k < shape.size(); ++k) {
            const char c = text[k];
            const bool fits = shape[k] == 'd'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                              : shape[k] == '+' ? c == '+' || c == '-'
                                                : c == shape[k];
            if (!fits)
                return false;
        }
        return true;
    };
    std::string out = listing;
    // Each " at " is a candidate, and the text from after it up to the next " by " is checked as
    // an instant. The search restarts at at + 1, so it also moves past a replaced instant.
    for (size_t at = out.find(" at "); at != std::string::npos; at = out.find(" at ", at + 1)) {
        const size_t from = at + 4;
        const size_t by = out.find(" by ", from);
        // Text is replaced only when a " by " follows and the text between fits the shape, so an "
        // at " inside a name or a test line is left as it was.
        if (by != std::string::npos && isInstant(out.substr(from, by - from)))
            out.replace(from, by - from, "TIME");
    }
    return out;
}

/// A station of two tests on an eight-channel connector: T1 joins channels 1 and 2, T2 3 and 4.
struct tHistoryLine {
    // Url is set before the body runs, and Station and Db are built before it because they are
    // declared first. The body fills the station's test database: one eight-channel connector,
    // cavities A1 to A4 with circuits SIG1 to SIG4, and tests T1 and T2.
    explicit tHistoryLine(const std::string& database) : Url(FreshLineDatabase(database))
    {
        Db.connector(1, 8).part(1, 1, "HARNESS").column(1, "LINE").functionType(1, 1, "CONTINUITY");
        for (int channel = 1; channel <= 4; ++channel)
            Db.cavity(1, channel, "A" + std::to_string(channel)).circuit(1, channel, "SIG" + std::to_string(channel));
        Db.test(1, "T1", 1).function(10, 1, 1).testFunction(1, 10);
        // The step's command is the channel list the history reads as the test's netlist: [1,2]
        // appears in the listing as the pair A1 SIG1 and A2 SIG2.
        Db.step({.FunctionId = 10, .State = 1, .Type = 2, .Prompt = "CHECK T1", .Command = "[1,2]", .Percent = 4});
        Db.test(2, "T2", 1).function(20, 1, 1).testFunction(2, 20);
        Db.step({.FunctionId = 20, .State = 1, .Type = 2, .Prompt = "CHECK T2", .Command = "[3,4]", .Percent = 4});
        // InitLine creates the line tables on a connection that lasts only for the constructor; no
        // program is pushed here, so each test makes its own first version.
        tPgConnection server(Url);
        InitLine(server);
    }
    /// The station folder as the history names it.
    std::string Folder() const { return Station.Path().substr(0, Station.Path().size() - 1); }

    // Station must be declared before Db, because Db is built from Station.Path() and members are
    // constructed in declaration order.
    TempFolder Station{"line-history"};
    TestDb Db{Station.Path()};
    std::string Url;
};
}  // namespace

TEST(LineHistory, EachVersionNamesWhenWhoWhereAndEachTestsNetlistDifferences)
{
    tHistoryLine line("history_versions");
    int code = 0;
    const std::string push = "line push " + Quote(line.Station.Path()) + " " + Quote(line.Url);
    // Only the first push names its pusher. The second has no --by, so the expected listing names
    // OsUserName() for version 2.
    const std::string first = Tool(push + " --by alice", code);
    ASSERT_EQ(code, 0) << first;
    // T1 is wired to channel 3 in place of 2; T2 keeps its wiring and changes its percent.
    line.Db.sql("UPDATE tCompile SET S_Compiled_U_Command = '[1,3]' WHERE i_Function_ID = 10;"
                "UPDATE tCompile SET I_Compiled_U_Percent = 5 WHERE i_Function_ID = 20;");
    // T1's command is now [1,3]. Its pair 1-2 is gone and the pair 1-3 is new, which the listing
    // shows as MISSING A2 SIG2 and EXTRA A3 SIG3, each against A1 SIG1.
    const std::string second = Tool(push, code);
    ASSERT_EQ(code, 0) << second;
    EXPECT_NE(second.find("program version 1 -> 2"), std::string::npos) << second;
    // A push that changes nothing makes no version and no history.
    EXPECT_EQ(Tool(push, code), "no rows changed; program version stays 2\n");

    // The listing puts the newest version first.
    const std::string listing = Tool("line history " + Quote(line.Url), code);
    EXPECT_EQ(code, 0) << listing;
    // T2's percent change leaves its channels the same, so it is reported as "steps changed, same
    // netlist". Version 1 also adds a tables line of row counts, for example +4 for the four
    // cavities and the four circuits.
    EXPECT_EQ(WithoutInstants(listing), "version 2 at TIME by " + OsUserName() + " from " + line.Folder() +
                                            "\n"
                                            "  test T1\n"
                                            "    MISSING A2 SIG2 - A1 SIG1\n"
                                            "    EXTRA A3 SIG3 - A1 SIG1\n"
                                            "  test T2\n"
                                            "    steps changed, same netlist\n"
                                            "version 1 at TIME by alice from " +
                                            line.Folder() +
                                            "\n"
                                            "  test T1\n"
                                            "    new test\n"
                                            "  test T2\n"
                                            "    new test\n"
                                            "  tables tConnect: +1 -0; tPart: +1 -0; tCavity: +4 -0; tCircuit: +4 -0; "
                                            "tColumn: +1 -0; tFncType: +1 -0\n");

    // Each case splits the expected output in two: the version numbers, and every other line, kept
    // in order.
    struct tCase {
        const char* Options;
        const char* Versions;  ///< the version lines' numbers, newest first
        const char* Lines;     ///< the lines under them
    };
    // --test keeps every version but only that test's lines, and version 1's tables line goes too.
    // --last 1 keeps version 2 only. An unknown test prints nothing and still exits with 0.
    const tCase cases[] = {
        {"--test T2", "2 1", "  test T2\n    steps changed, same netlist\n  test T2\n    new test\n"},
        {"--last 1", "2",
         "  test T1\n    MISSING A2 SIG2 - A1 SIG1\n    EXTRA A3 SIG3 - A1 SIG1\n"
         "  test T2\n    steps changed, same netlist\n"},
        {"--test T1 --last 1", "2", "  test T1\n    MISSING A2 SIG2 - A1 SIG1\n    EXTRA A3 SIG3 - A1 SIG1\n"},
        {"--test NONE", "", ""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Options);
        const std::string out = Tool("line history " + Quote(line.Url) + " " + c.Options, code);
        EXPECT_EQ(code, 0) << out;
        std::string versions, lines;
        std::istringstream in(out);
        // A line starting with "version " adds only its next word: "version 2 at ..." gives "2".
        // Every other line is collected whole, with its newline.
        for (std::string text; std::getline(in, text);)
            if (text.rfind("version ", 0) == 0)
                versions += (versions.empty() ? "" : " ") + text.substr(8, text.find(' ', 8) - 8);
            else
                lines += text + "\n";
        EXPECT_EQ(versions, c.Versions);
        EXPECT_EQ(lines, c.Lines);
    }
}

TEST(LineHistory, APushOfOneTestRemovedAndNewTestsAndAnOddNameListSafely)
{
    tHistoryLine line("history_tests");
    tPgConnection server(line.Url);
    // Version 1 is pushed by the library call, not by the tool; it holds both tests.
    PushPrograms(server, line.Station.Path());
    // Only T1 goes out, though T2 changed too.
    line.Db.sql("UPDATE tCompile SET S_Compiled_U_Command = '[1,2,4]' WHERE i_Function_ID = 10;"
                "UPDATE tCompile SET S_Compiled_U_Command = '[3,1]' WHERE i_Function_ID = 20;");
    int code = 0;
    // Because of --test T1, only T1's new command [1,2,4] reaches the line. Version 2 therefore
    // lists T1 alone, and T2's change to [3,1] appears in no version.
    const std::string pushed =
        Tool("line push " + Quote(line.Station.Path()) + " " + Quote(line.Url) + " --test T1 --by carol", code);
    ASSERT_EQ(code, 0) << pushed;
    // T2 leaves the line, T3 joins it; who pushed holds control characters.
    line.Db.sql("UPDATE tTest SET F_Test_U_Deleted = 1 WHERE I_Test_ID = 2");
    line.Db.test(3, "T3", 1).function(30, 1, 1).testFunction(3, 30);
    line.Db.step({.FunctionId = 30, .State = 1, .Type = 2, .Prompt = "CHECK T3", .Command = "[5,6]", .Percent = 4});
    // The pusher's name holds an escape sequence and a newline. The listing writes them as \x1B
    // and \n, so the version stays on one line and nothing reaches the terminal raw.
    PushPrograms(server, line.Station.Path(), "", "bob\x1b[2J\n");

    const std::string listing = Tool("line history " + Quote(line.Url) + " --last 2", code);
    EXPECT_EQ(code, 0) << listing;
    EXPECT_EQ(WithoutInstants(listing), "version 3 at TIME by bob\\x1B[2J\\n from " + line.Folder() +
                                            "\n"
                                            "  test T2\n"
                                            "    removed test\n"
                                            "  test T3\n"
                                            "    new test\n"
                                            "version 2 at TIME by carol from " +
                                            line.Folder() +
                                            "\n"
                                            "  test T1\n"
                                            "    EXTRA A4 SIG4 - A2 SIG2\n");
}

TEST(LineHistory, ALineWithoutHistoryTablesTakesPushesAndInitAddsThem)
{
    tHistoryLine line("history_older");
    tPgConnection server(line.Url);
    // The line is left at schema version 2 with no history tables, yet a push still works and
    // makes program version 1.
    server.Exec("DROP TABLE line_history_change, line_history");
    server.Exec("UPDATE line_meta SET schema_version = 2");
    EXPECT_EQ(PushPrograms(server, line.Station.Path()).back(), "program version 0 -> 1");
    int code = 0;
    const std::string refused = Tool("line history " + Quote(line.Url), code);
    // Missing history tables give exit code 3, apart from the exit code 2 that bad arguments give.
    EXPECT_EQ(code, 3);
    EXPECT_NE(refused.find("no history tables (stationtool line init makes them)"), std::string::npos) << refused;

    EXPECT_EQ(InitLine(server), "line tables migrated from schema version 2 to " + std::to_string(LINE_SCHEMA_VERSION));
    line.Db.sql("UPDATE tCompile SET S_Compiled_U_Command = '[1,2,3]' WHERE i_Function_ID = 10");
    PushPrograms(server, line.Station.Path(), "", "dana");
    // Only the push made after the migration is recorded, so there is exactly one entry: version
    // 2, by dana.
    const std::vector<tHistoryVersion> history = ReadHistory(server, "", 0);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Version, 2);
    EXPECT_EQ(history[0].PushedBy, "dana");
}

TEST(LineHistory, ArgumentsThatMakeNoCommandNameTheProblem)
{
    const std::string url = Quote(LineUrl("history_args"));
    struct tCase {
        std::string Args;
        const char* Says;
    };
    const tCase cases[] = {
        {"line history", "line history: URL is required"},
        {"line history " + url + " " + url, "line history: The following argument was not expected: "},
        {"line history " + url + " --last 0", "line history: --last: Value 0 not in range 1 to 1000000"},
        {"line history " + url + " --last 3x", "line history: --last: Value 3x not in range 1 to 1000000"},
        {"line history " + url + " --test", "line history: --test: 1 required"},
        {"line history " + url + " --test T1 --test T2", "line history: --test: At Most 1 required but received 2"},
        {"line history " + url + " --by x", "line history: The following arguments were not expected: x --by"},
        {"line push /nowhere " + url + " --by ''", "line push: --by: needs a value"},
        {"line push /nowhere", "line push: URL is required"},
        {"line push /nowhere " + url + " --last 1", "line push: The following arguments were not expected: 1 --last"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Args);
        int code = 0;
        const std::string out = Tool(c.Args, code);
        // Every argument mistake exits with 2.
        EXPECT_EQ(code, 2);
        // One line: the command, the problem, the hint to the command's help.
        EXPECT_EQ(out.rfind(std::string("stationtool ") + c.Says, 0), 0u) << out;
        // The first newline must be the last character, so the whole message is one line.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        EXPECT_NE(out.find("; see stationtool line "), std::string::npos) << out;
    }
}
