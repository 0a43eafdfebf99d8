// A station's load of the line's programs: what a push changes and when, and every way the
// server can fail it, each a clear message, with the station on its copy where it has one.
#include <gtest/gtest.h>

#include "line/LineCopy.h"
#include "line/LinePush.h"
#include "line/LineSchema.h"
#include "testdb/SqliteTestDatabase.h"
#include "tests/line/LineServer.h"
#include "tests/model/TestDb.h"

namespace {
/// A line database holding the demo's programs, pushed from a station folder.
struct tDemoLine {
    // The source folder gets the demo's programs, the line tables are created, and one push leaves
    // the line at program version 1 before any test starts.
    explicit tDemoLine(const std::string& database) : Url(FreshLineDatabase(database))
    {
        TestDb(Source.Path()).demo();
        tPgConnection server(Url);
        InitLine(server);
        PushPrograms(server, Source.Path());
    }
    TempFolder Source{"line-source"};
    std::string Url;
};

std::string FirstPrompt(const std::string& programFolder)
{
    // The folder's test database is opened, and the prompt of the first step of its first selected
    // function is returned. Each at(0) throws if there is no selected function or the function has
    // no step.
    tSqliteTestDatabase db(programFolder, true);
    return db.ReadSteps(db.ReadSelectedFunctions().at(0).FunctionIdNum).at(0).Prompt;
}

}  // namespace

TEST(LineLoad, APushReachesAStationAtItsNextLoadOnly)
{
    tDemoLine line("load_push");
    TempFolder station("line-station");
    TestDb(station.Path()).demo();
    KeepOnlyTheSelection(station.Path());
    // The last argument is the connect wait in milliseconds, as the 400 ms case's message shows.
    // The load returns the copy folder the station runs from.
    const tLineLoad first = LoadLinePrograms(station.Path(), line.Url, "s1", 3000);
    const std::string before = FirstPrompt(first.CopyFolder);

    // The first step of the demo's first function (id 1) gets a new prompt.
    TestDb(line.Source.Path())
        .demo()
        .sql("UPDATE tCompile SET S_Compiled_U_Prompt = 'CHANGED' WHERE i_Function_ID = 1 AND "
             "i_Compiled_U_State = (SELECT MIN(i_Compiled_U_State) FROM tCompile WHERE i_Function_ID = 1);");
    tPgConnection server(line.Url);
    const std::vector<std::string> changes = PushPrograms(server, line.Source.Path());
    // Changing one step's prompt counts as one tCompile row added and one removed, and moves the
    // version from 1 to 2.
    EXPECT_EQ(changes, (std::vector<std::string>{"tCompile: +1 -1", "program version 1 -> 2"}));
    // Pushing the same tables again finds no difference, so no version is made.
    EXPECT_EQ(PushPrograms(server, line.Source.Path()),
              std::vector<std::string>{"no rows changed; program version stays 2"});

    // The copy the station runs from is the one it loaded; the next load takes the push.
    EXPECT_EQ(FirstPrompt(first.CopyFolder), before);
    const tLineLoad second = LoadLinePrograms(station.Path(), line.Url, "s1", 3000);
    EXPECT_EQ(second.ProgramVersion, 2);
    EXPECT_EQ(FirstPrompt(second.CopyFolder), "CHANGED");
}

TEST(LineLoad, APushOfOneTestLeavesTheOthers)
{
    tDemoLine line("load_one_test");
    TestDb(line.Source.Path())
        .demo()
        .test(90, "OTHER", 1)
        .sql("UPDATE tCompile SET I_Compiled_U_Time = I_Compiled_U_Time + 1;");
    tPgConnection server(line.Url);
    // Only the named test is pushed, so the test OTHER (id 90) never reaches the server's tTest. A
    // test name the station does not have throws tDatabaseError.
    const std::vector<std::string> changes = PushPrograms(server, line.Source.Path(), "DEMO");
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), "program version 1 -> 2");
    EXPECT_EQ(server.Exec("SELECT count(*) FROM tTest WHERE I_Test_ID = 90").Rows[0][0], "0");
    EXPECT_THROW(PushPrograms(server, line.Source.Path(), "NO SUCH TEST"), tDatabaseError);
}

TEST(LineLoad, InitMigratesOlderTablesAndTheStationRefusesNewerOnes)
{
    const std::string url = FreshLineDatabase("load_schema");
    tPgConnection server(url);
    EXPECT_EQ(InitLine(server), "line tables created (schema version 4)");
    EXPECT_EQ(InitLine(server), "line tables up to date (schema version 4)");
    // A line of the first version has programs and no journal: the migration adds it.
    server.Exec("DROP TABLE line_measurements, line_steps, line_functions, line_diagnoses, line_runs");
    server.Exec("UPDATE line_meta SET schema_version = 1");
    EXPECT_EQ(InitLine(server), "line tables migrated from schema version 1 to 4");
    EXPECT_EQ(server.Exec("SELECT to_regclass('line_runs') IS NOT NULL").Rows[0][0], std::optional<std::string>("t"));
    // A schema version above the station's own makes InitLine throw instead of changing the
    // tables.
    server.Exec("UPDATE line_meta SET schema_version = 7");
    EXPECT_THROW(InitLine(server), tLineError);
}

TEST(LineLoad, EachBadServerIsAClearMessageAndTheCopyCarriesOn)
{
    tDemoLine line("load_bad");
    const std::string noTables = FreshLineDatabase("load_bad_empty");
    const std::string newer = FreshLineDatabase("load_bad_newer");
    {
        tPgConnection server(newer);
        InitLine(server);
        // The stored version is one above LINE_SCHEMA_VERSION, so with version 4 the expected
        // message names 5.
        server.Exec("UPDATE line_meta SET schema_version = $1", {std::to_string(LINE_SCHEMA_VERSION + 1)});
    }
    tSilentServer silent;
    struct tCase {
        const char* Name;
        std::string Url;
        const char* Says;
    };
    const tCase cases[] = {
        {"unreachable", "postgresql://station@127.0.0.1:1/postgres", "Connection refused"},
        {"malformed", "host='127.0.0.1", "line URL is malformed"},
        {"wrong password", WithPassword(line.Url, "not-it"), "password authentication failed"},
        {"no line tables", noTables, "no line tables (stationtool line init creates them)"},
        {"newer schema", newer, "line schema version 5 is newer than this station's 4"},
        {"never answers", "postgresql://station@127.0.0.1:" + std::to_string(silent.Port) + "/postgres",
         "no answer to connect within 400 ms"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder bare("line-bare");
        // A folder with no copy has nothing to fall back on, so each bad server must throw. The
        // message must name the cause and "no local copy", and must not contain "line-scratch",
        // which would mean the password shows.
        try {
            LoadLinePrograms(bare.Path(), c.Url, "s1", 400);
            ADD_FAILURE() << "loaded with no server and no copy";
        } catch (const tLineError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("no local copy"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("line-scratch"), std::string::npos) << "the password shows";
        }

        TempFolder station("line-station");
        TestDb(station.Path()).demo();
        KeepOnlyTheSelection(station.Path());
        // A good load first gives the station a copy. The bad load then returns Offline with the
        // same cause, the status text, program version 1 and the same programs, instead of
        // throwing.
        const tLineLoad good = LoadLinePrograms(station.Path(), line.Url, "s1", 3000);
        const tLineLoad offline = LoadLinePrograms(station.Path(), c.Url, "s1", 400);
        EXPECT_TRUE(offline.Offline);
        EXPECT_NE(offline.Why.find(c.Says), std::string::npos) << offline.Why;
        EXPECT_EQ(offline.StatusText(), "LINE OFFLINE: PROGRAMS OF " + good.ProgramsOf);
        EXPECT_EQ(offline.ProgramVersion, 1);
        EXPECT_EQ(FirstPrompt(offline.CopyFolder), FirstPrompt(good.CopyFolder));
    }
}

TEST(LineLoad, ANumberKeepsEveryDigitThroughTheLine)
{
    tDemoLine line("load_digits");
    // The sum is not exactly 0.3, so the exact EXPECT_EQ below shows that every bit of the double
    // survives the push and the load.
    const double volts = 0.1 + 0.2;  // 0.30000000000000004: SQLite's text of it keeps 15 digits
    TestDb(line.Source.Path())
        .demo()
        .sql("UPDATE tBoard SET n_default_U_default = 0.1 + 0.2 WHERE i_default_U_Channel = 1;");
    tPgConnection server(line.Url);
    PushPrograms(server, line.Source.Path());
    TempFolder station("line-station");
    const tLineLoad load = LoadLinePrograms(station.Path(), line.Url, "s1", 3000);
    tSqliteTestDatabase copy(load.CopyFolder, true);
    const std::vector<tChannelDefault> defaults = copy.ReadChannelDefaults();
    ASSERT_FALSE(defaults.empty());
    EXPECT_EQ(defaults.front().Channel, 1);
    EXPECT_EQ(defaults.front().Value, volts);
}
