// make-demo-db and the demo station it writes, read back through the station's own statements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sys/wait.h>

#include "testdb/SqliteTestDatabase.h"
#include "tests/model/TestDb.h"

namespace {
const int DEMO_CHANNELS = 24;

// Runs the tool through the shell with its output thrown away. Returns its exit code, or -1 when
// it did not exit normally, such as on a signal.
int MakeDemoDb(const std::string& arguments)
{
    const std::string command = std::string("'") + MAKE_DEMO_DB + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Channel tokens of a circuit condition: "[1,r1000,2]![g3,4]" gives the circuits {1,2} and {3,4},
/// each channel with whether it starts its circuit (the feed).
struct tChannelUse {
    int Channel;
    bool Feed;
};

// Trace of "[1,r1000,2]![g3,4]": each '[' opens a circuit, "r1000" is dropped as unnamed, and '!'
// and anything before the first '[' never reach a token. "g3" gives channel 3, so the result is {1
// feed, 2} and {3 feed, 4}.
std::vector<std::vector<tChannelUse>> CircuitsOf(const std::string& condition)
{
    std::vector<std::vector<tChannelUse>> circuits;
    std::string token;
    auto endToken = [&] {
        if (token.empty())
            return;
        // Only tokens that start with a digit, 'g' or 'o' are channels, and a leading letter is
        // cut off before the number is read.
        const bool named = std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == 'g' || token[0] == 'o';
        // The feed is whichever named channel is added first to its circuit, even when a skipped
        // token came before it.
        if (named)
            circuits.back().push_back(
                {std::stoi(token.substr(std::isdigit(static_cast<unsigned char>(token[0])) ? 0 : 1)),
                 circuits.back().empty()});
        token.clear();
    };
    for (char c : condition) {
        if (c == '[') {
            circuits.emplace_back();
        } else if (c == ',' || c == ']') {
            endToken();
        } else if (!circuits.empty() && c != '!') {
            token += c;
        }
    }
    return circuits;
}

// Each test gets a fresh folder with the demo station written into it by make-demo-db. A failing
// tool run stops the test in SetUp.
struct DemoDatabase : testing::Test {
    TempFolder Station{"demo"};

    void SetUp() override { ASSERT_EQ(MakeDemoDb("'" + Station.Path() + "'"), 0); }
};
}  // namespace

TEST_F(DemoDatabase, PassesTheSchemaCheckAndItsSelectionLoads)
{
    tSqliteTestDatabase db(Station.Path());
    db.CheckSchema();

    const tOptionsRow o = db.ReadOptions();
    EXPECT_TRUE(o.Found);
    EXPECT_TRUE(o.bDebug);
    EXPECT_TRUE(o.bChange);
    EXPECT_TRUE(o.bRepeatOp);
    EXPECT_EQ(o.iStamp, 0);  // a stamping station refuses the inputs-and-outputs step
    EXPECT_EQ(o.DurationMs, 50);
    // The scan "#DEMO" collects "DEMO"; the name is cut out of it with these two options.
    EXPECT_EQ(std::string("DEMO").substr(o.TextStartPosition, o.TextLength), "DEMO");

    const tConnectorRow c = db.ReadConnector();
    EXPECT_TRUE(c.Found);
    EXPECT_EQ(c.PinNumber, DEMO_CHANNELS);

    // Every selected function must belong to test "1", show the same caption and have at least one
    // step, and the names must come back in the listed order.
    std::vector<std::string> names;
    for (const tSelectedFunctionRow& f : db.ReadSelectedFunctions()) {
        names.push_back(f.FunctionName);
        EXPECT_EQ(f.TestId, "1");
        EXPECT_EQ(db.ReadShowString(f.TestId, f.TestIdNum, f.PartIdNum), "COLUMN DEMO");
        EXPECT_FALSE(db.ReadSteps(f.FunctionIdNum).empty()) << f.FunctionName;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"CONTINUITY", "RESISTANCE", "DIODE", "GROUND", "SHORTS", "INSTRUMENTS"}));
    EXPECT_EQ(db.ReadTestName(1), "DEMO");
    EXPECT_EQ(db.GetProgramIDFromSelectTable(), 1);

    // A new scan of DEMO finds the same test and functions.
    const auto match = db.FindTest("DEMO", db.GetProgramIDFromSelectTable());
    ASSERT_TRUE(match);
    EXPECT_EQ(match->TestId, 1);
    EXPECT_EQ(db.FunctionsOfTest(match->TestId), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(DemoDatabase, EveryChannelIsNamedDescribedAndHasItsOwnLevel)
{
    tSqliteTestDatabase db(Station.Path());
    // A channel counts only when its cavity has a name. For circuits, both its id and its notes
    // must be filled.
    std::set<int> cavities, circuits;
    for (const tCavityRow& r : db.ReadCavityNames(db.ReadConnector().ConnectorId))
        if (!r.Name.empty())
            cavities.insert(r.Channel);
    for (const tCircuitRow& r : db.ReadCircuits())
        if (!r.CircuitId.empty() && !r.Notes.empty())
            circuits.insert(r.Channel);
    EXPECT_EQ(cavities.size(), size_t(DEMO_CHANNELS));
    EXPECT_EQ(circuits.size(), size_t(DEMO_CHANNELS));

    // Collecting the levels in a set checks that no two channel defaults share a value, each
    // within 1.0 to 4.5.
    std::set<double> levels;
    for (const tChannelDefault& d : db.ReadChannelDefaults()) {
        EXPECT_GE(d.Channel, 1);
        EXPECT_LE(d.Channel, DEMO_CHANNELS);
        EXPECT_GE(d.Value, 1.0);
        EXPECT_LE(d.Value, 4.5);
        levels.insert(d.Value);
    }
    EXPECT_EQ(levels.size(), size_t(DEMO_CHANNELS));

    // The palette must hold 16 distinct colours, each written only in upper-case hexadecimal
    // digits.
    const auto palette = db.ReadPalette();
    EXPECT_EQ(palette.size(), 16u);
    EXPECT_EQ(std::set<std::string>(palette.begin(), palette.end()).size(), 16u);
    for (const std::string& colour : palette)
        EXPECT_EQ(colour.find_first_not_of("0123456789ABCDEF"), std::string::npos) << colour;
}

TEST_F(DemoDatabase, StepsAreWellFormedAndFailOnChannelsKeepOneRole)
{
    tSqliteTestDatabase db(Station.Path());
    std::map<int, bool> failOnFeed;  // channel -> feed, over every fail-on step
    for (const tSelectedFunctionRow& f : db.ReadSelectedFunctions()) {
        const auto steps = db.ReadSteps(f.FunctionIdNum);
        const int n = static_cast<int>(steps.size());
        for (int k = 0; k < n; ++k) {
            const tCompileRow& s = steps[static_cast<size_t>(k)];
            const std::string where = f.FunctionName + " step " + std::to_string(k + 1);
            // Steps are numbered 1 to n in order. A pass moves to the next step, and the last
            // step's pass goes to 0. A fail may go to 0 or to any step up to n.
            EXPECT_EQ(s.State, k + 1) << where;
            EXPECT_EQ(s.OnPass, k + 1 < n ? k + 2 : 0) << where;
            EXPECT_GE(s.OnFail, 0) << where;
            EXPECT_LE(s.OnFail, n) << where;
            // resistance targets; two channel numbers; bias marks; line instruments and fixture I/O
            if (s.Type == 1 || s.Type == 12 || s.Type == 13 || s.Type == 14 || s.Type == 15 || s.Type == 29 ||
                s.Type == 31 || (s.Type >= 16 && s.Type <= 22) || s.Type == 30 || s.Type == 32)
                continue;
            // Every other type names its channels as bracketed circuits, so its command must open
            // with '['.
            ASSERT_EQ(s.Command.substr(0, 1), "[") << where;
            for (const auto& circuit : CircuitsOf(s.Command)) {
                // A circuit needs its feed and at least one more channel.
                EXPECT_GE(circuit.size(), 2u) << where;
                for (const tChannelUse& use : circuit) {
                    EXPECT_GE(use.Channel, 1) << where;
                    EXPECT_LE(use.Channel, DEMO_CHANNELS) << where;
                    // Only types 10 and 11 are fail-on steps, the ones whose channel roles are
                    // collected.
                    if (s.Type != 10 && s.Type != 11)
                        continue;
                    // emplace keeps the first role seen for a channel, so a channel that is a feed
                    // in one fail-on step and not in another fails here.
                    const auto [at, added] = failOnFeed.emplace(use.Channel, use.Feed);
                    EXPECT_TRUE(added || at->second == use.Feed) << where << " channel " << use.Channel;
                }
            }
        }
    }
    // Keeps the check from passing only because no fail-on step was found.
    EXPECT_FALSE(failOnFeed.empty());
}

TEST(MakeDemoDb, KeepsAnExistingDatabaseUnlessForced)
{
    TempFolder station("demo-force");
    // The existing database sits in a "Database" subfolder with part 9, so a run without --force
    // must refuse and leave part 9 untouched.
    TestDb(station.Path(), "Database").part(9, 9, "KEEP ME");
    EXPECT_NE(MakeDemoDb("'" + station.Path() + "'"), 0);
    EXPECT_EQ(tSqliteTestDatabase(station.Path()).ReadPartName(9), "KEEP ME");

    EXPECT_EQ(MakeDemoDb("--force '" + station.Path() + "'"), 0);
    tSqliteTestDatabase db(station.Path());  // the existing "Database" folder was used
    // --force rebuilds in place: part 9 is gone and part 1 is the demo harness.
    EXPECT_EQ(db.ReadPartName(9), std::nullopt);
    EXPECT_EQ(db.ReadPartName(1), "DEMO HARNESS");
    // With no folder argument the tool exits with 2.
    EXPECT_EQ(MakeDemoDb(""), 2);
}
