// Start-up of the main window against small fixture databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "model/Globals.h"
#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"

namespace {
struct tStartupRig {
    // The 1024 by 768 screen gives the window a fixed size.
    tStartupRig() : Screen(1024, 768) { StationLog().SetEcho(false); }
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tRecordingProcessControl Process;
    tScreenModel Screen;
    tScriptedNetwork Network;  ///< nobody listens: start-up opens no connection
    // Board clients are made over Network, where nobody listens. No collector opener is given,
    // which the ServicesLeftEmpty test relies on.
    tStationServices Services{Clock,
                              Pump,
                              Process,
                              Screen,
                              [this](tBoardEndpoint) { return std::make_unique<tScriptedTcpClient>(Network); },
                              OpenSqliteTestDatabase};
    // Form is declared last, so every service it is built over already exists.
    TfrmTestRun Form{Services};
    void Start(const std::string& folder, std::vector<std::string> args = {})
    {
        // The folder plus the program name forms the program path, and start-up takes its folder
        // as the station path.
        Form.FormCreate(folder + "pZandor", args);
    }
};

/// A part on a connector of the given pin count, selected through one function.
TestDb& SelectedPart(TestDb& db, int pins)
{
    // A single selected row for function 10 leads start-up to connector 7, and the channel tables
    // are sized from its pin count.
    return db.connector(7, pins)
        .part(1, 7, "HARNESS")
        .functionType(1, 1, "CONTINUITY")
        .function(10, 1, 1)
        .select(10, 0, 1, 1, 0);
}
}  // namespace

TEST(StartUp, ChannelAndBoardCountsFollowTheConnector)
{
    // Boards are channels over eight, rounded up: 48 → 6, 9 → 2, 8 → 1, 1 → 1 and 24 → 3.
    const std::pair<int, int> cases[] = {{48, 6}, {9, 2}, {8, 1}, {1, 1}, {24, 3}};
    for (const auto& [pins, boards] : cases) {
        TempFolder folder("startup");
        TestDb db(folder.Path());
        SelectedPart(db, pins);
        tStartupRig s;
        s.Start(folder.Path());
        EXPECT_EQ(s.Form.iChlNum, pins);
        EXPECT_EQ(s.Form.iBrdNum, boards);
        EXPECT_EQ(s.Form.ltMem.size(), static_cast<size_t>(boards));
        // Boards are numbered from 1, so 0 and one past the count give no memory.
        EXPECT_EQ(s.Form.GetMem(0), nullptr);
        EXPECT_NE(s.Form.GetMem(static_cast<uint8_t>(boards)), nullptr);
        EXPECT_EQ(s.Form.GetMem(static_cast<uint8_t>(boards + 1)), nullptr);
        EXPECT_EQ(s.Form.ltCirs.size(), static_cast<size_t>(pins) + 1);
        // The tree string has one '0' per channel, while the channel lists carry one entry more
        // than the pin count.
        EXPECT_EQ(s.Form.ltChlinTree, std::string(static_cast<size_t>(pins), '0'));
        EXPECT_EQ(s.Form.ltChlCol.size(), static_cast<size_t>(pins) + 1);
        EXPECT_NE(s.Form.TempMem, nullptr);
        ASSERT_NE(s.Form.PE2014, nullptr);
        EXPECT_FALSE(s.Form.PE2014->TwentyOneOTwoOn);
    }
}

TEST(StartUp, NoConnectorRowAndNoOptionsRowGiveTheDefaults)
{
    TempFolder folder("startup-empty");
    TestDb db(folder.Path());
    tStartupRig s;
    s.Start(folder.Path());
    // With no connector row, the defaults are 48 channels over 6 boards and connector 0, and the
    // id table still holds 49 empty names.
    EXPECT_EQ(s.Form.iChlNum, 48);
    EXPECT_EQ(s.Form.iBrdNum, 6);
    EXPECT_EQ(s.Form.iConnectorID, 0);
    EXPECT_EQ(s.Form.ltChlID, std::vector<std::string>(49, ""));
    EXPECT_FALSE(s.Form.bDebug);
    EXPECT_EQ(s.Form.iStamp, 0);
    EXPECT_FALSE(s.Screen["btnInstruction"].Visible);
    EXPECT_FALSE(s.Screen["btnChangeOver"].Visible);
    EXPECT_FALSE(s.Screen["btndebug"].Visible);
    // Delays are kept as fractions of a day, so 2 milliseconds is 2 / MILLIPERDAY.
    EXPECT_DOUBLE_EQ(s.Form.ChangeDelay, 2 / MILLIPERDAY);
    EXPECT_EQ(s.Form.ltFailOn.size(), 49u);
}

TEST(StartUp, OptionsReachTheirMembersAndButtons)
{
    TempFolder folder("startup-options");
    TestDb db(folder.Path());
    db.options({{"I_TestOptions_U_FailDelay", 3},
                {"I_TestOptions_U_Duration", 50},
                {"F_TestOptions_U_Debug", 1},
                {"F_TestOptions_U_Change", 1},
                {"I_TestOptions_U_Stamp", 70000},
                {"TTLBit1", 1},
                {"V24Bit8", 1}});
    tStartupRig s;
    s.Start(folder.Path());
    // FailDelay is given in seconds and DurDelay in milliseconds, and both are stored as fractions
    // of a day.
    EXPECT_DOUBLE_EQ(s.Form.FailDelay, 3 / SECPERDAY);
    EXPECT_DOUBLE_EQ(s.Form.DurDelay, 50 / MILLIPERDAY);
    EXPECT_TRUE(s.Form.bDebug);
    // The stamp keeps only the low 16 bits: 70000 − 65536 = 4464.
    EXPECT_EQ(s.Form.iStamp, static_cast<uint16_t>(70000 & 0xFFFF));
    // Each bit option sets only its own flag. TTLBit1 sets TTL flag 1 and leaves flag 8 off, and
    // V24Bit8 sets V24 flag 8.
    EXPECT_TRUE(s.Form.TTLBitFlag[1]);
    EXPECT_FALSE(s.Form.TTLBitFlag[8]);
    EXPECT_TRUE(s.Form.V24BitFlag[8]);
    EXPECT_TRUE(s.Screen["btnInstruction"].Visible);
    EXPECT_TRUE(s.Screen["btnChangeOver"].Visible);
    EXPECT_TRUE(s.Screen["btnDebug2"].Visible);
}

TEST(StartUp, RowsOutsideTheChannelTablesAreSkippedAndLogged)
{
    TempFolder folder("startup-range");
    TestDb db(folder.Path());
    // With 8 pins the channel tables hold entries 0 to 8. Cavities 9 and -1 and circuit 12 fall
    // outside and are logged. Channel defaults reach up to 48, so only channels 49 and -3 and the
    // row of set 2 are not taken.
    SelectedPart(db, 8)
        .cavity(7, 0, "C0")
        .cavity(7, 8, "C8")
        .cavity(7, 9, "C9")
        .cavity(7, -1, "CM")
        .circuit(1, 3, "W3", "third")
        .circuit(1, 12, "W12")
        .channelDefault(0, 0.5)
        .channelDefault(48, 4.8)
        .channelDefault(49, 9.9)
        .channelDefault(-3, 1.0)
        .channelDefault(5, 7.0, 2);
    // Clearing the recent log first means the Contains checks see only this start's lines.
    StationLog().ClearRecent();
    tStartupRig s;
    s.Start(folder.Path());
    EXPECT_EQ(s.Form.ltChlID.size(), 9u);
    EXPECT_EQ(s.Form.ltChlID[0], "C0");
    EXPECT_EQ(s.Form.ltChlID[8], "C8");
    EXPECT_EQ(s.Form.ltCirID[3], "W3");
    EXPECT_EQ(s.Form.ltDesc[3], "third");
    EXPECT_FLOAT_EQ(s.Form.Def[0], 0.5f);  // entry 0 is set to 0 first, then row 0 fills it
    EXPECT_FLOAT_EQ(s.Form.Def[48], 4.8f);
    EXPECT_NE(s.Form.Def[5], 7.0f);  // a default of another set is ignored
    EXPECT_TRUE(StationLog().Contains("C9"));
    EXPECT_TRUE(StationLog().Contains("W12"));
    EXPECT_TRUE(StationLog().Contains("CHANNEL 49"));
}

TEST(StartUp, PinCountOutsideTheTablesIsRefusedForRunning)
{
    // 0, 49 and 200 pins all fall outside 1 to 48, so the channel count is 48 and running is
    // refused.
    for (int pins : {0, 49, 200}) {
        TempFolder folder("startup-pins");
        TestDb db(folder.Path());
        SelectedPart(db, pins);
        tStartupRig s;
        s.Start(folder.Path());
        EXPECT_EQ(s.Form.iChlNum, 48);
        EXPECT_FALSE(s.Form.OKtoRunTest);
    }
}

TEST(StartUp, DatabaseProblemsStopTheStartUpNamingWhatIsWrong)
{
    {
        TempFolder folder("startup-nodb");
        tStartupRig s;
        try {
            // Without a TestDb the folder holds no database, and the error names the DataBase
            // folder.
            s.Start(folder.Path());
            ADD_FAILURE() << "started without a database";
        } catch (const tStartupError& e) {
            EXPECT_NE(std::string(e.what()).find("DataBase"), std::string::npos) << e.what();
        }
    }
    {
        TempFolder folder("startup-notable");
        TestDb db(folder.Path());
        // Dropping this one table stops start-up with an error naming the table.
        db.sql("DROP TABLE tColor;");
        tStartupRig s;
        try {
            s.Start(folder.Path());
            ADD_FAILURE() << "started without tColor";
        } catch (const tStartupError& e) {
            EXPECT_NE(std::string(e.what()).find("tColor"), std::string::npos) << e.what();
        }
    }
}

TEST(StartUp, AnIntegerBeyond32BitsStopsTheStartUpNamingTableColumnAndRowid)
{
    // The row is named by its rowid: the channel defaults are read in channel order, so the
    // bad row (rowid 1) is the statement's second; a connector's rowid is its key.
    const struct {
        const char* Sql;
        const char* Names;
    } CASES[] = {
        {"UPDATE tOptions SET I_TestOptions_U_FailDelay = 4294967296",
         "table tOptions, column I_TestOptions_U_FailDelay, rowid 1 holds 4294967296"},
        {"UPDATE tConnect SET i_connector_U_PinNumber = 2147483648",
         "table tConnect, column i_connector_U_PinNumber, rowid "},
        {"INSERT INTO tBoard VALUES (1, 4294967299, 5.0); INSERT INTO tBoard VALUES (1, 3, 5.0)",
         "table tBoard, column i_default_U_Channel, rowid 1 holds 4294967299"},
        {"INSERT INTO tBoard VALUES (1, 4294967299, 5.0); INSERT INTO tBoard VALUES (1, 4294967299, 5.0)",
         "table tBoard, column i_default_U_Channel, row 1 of the result holds 4294967299"},
    };
    // Each case writes a value past 32 bits (2147483648 is one past the largest signed 32-bit
    // value) and expects the error to name table, column, row and value. The connector case stops
    // at "rowid " because that rowid is the connector key. When both tBoard rows hold the bad
    // value, the message gives the result row instead of a rowid.
    for (const auto& c : CASES) {
        TempFolder folder("startup-bigint");
        TestDb db(folder.Path());
        // An options row is added so the tOptions update has a row to change, at rowid 1.
        SelectedPart(db, 16).options({});
        db.sql(c.Sql);
        tStartupRig s;
        try {
            s.Start(folder.Path());
            ADD_FAILURE() << "started with " << c.Sql;
        } catch (const tStartupError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Names), std::string::npos) << e.what();
        }
    }
}

TEST(StartUp, EitherSpellingOfTheDatabaseFolderIsFound)
{
    TempFolder folder("startup-spelling");
    // The database folder is spelled "Database" here instead of "DataBase", and the 16-pin
    // connector is still read.
    TestDb db(folder.Path(), "Database");
    SelectedPart(db, 16);
    tStartupRig s;
    s.Start(folder.Path());
    EXPECT_EQ(s.Form.iChlNum, 16);
}

TEST(StartUp, DuplicateSelectionRowsAreRemovedAtStart)
{
    TempFolder folder("startup-dups");
    TestDb db(folder.Path());
    // The second select row repeats the first, and after start tSelect holds only one.
    SelectedPart(db, 8).select(10, 0, 1, 1, 0);
    tStartupRig s;
    s.Start(folder.Path());
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM tSelect")[0][0], "1");
}

TEST(StartUp, ServicesLeftEmptyOpenNoRealFileOrSocket)
{
    TempFolder folder("no-openers");
    tStartupRig s;
    // Without an opener, start-up throws this exact message. The check after the try shows that no
    // DataBase folder is created.
    s.Services.OpenDatabase = nullptr;
    try {
        s.Start(folder.Path());
        ADD_FAILURE() << "a station without a database opener started";
    } catch (const tStartupError& e) {
        EXPECT_STREQ(e.what(), "TEST DATABASE: no test database is given to the station");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "DataBase"));

    // No collector opener: a verdict finds no receiver.
    s.Form.HandOff.SendString("PASSED");
    EXPECT_EQ(s.Pump.Messages, std::vector<std::string>{"Receiver NOT found!"});
}

TEST(StartUp, ALargeTestShowsItsLoadingProgressOnTheStatusLine)
{
    TempFolder folder("startup");
    TestDb db(folder.Path());
    SelectedPart(db, 16);
    // The recursive query counts i from 1 to 25000 and inserts one compile row for function 10 per
    // value.
    db.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000)\n"
           "INSERT INTO tCompile (i_Function_ID, i_Compiled_U_State, I_Compiled_U_Type, I_Compiled_U_Percent) "
           "SELECT 10, i, 7, 4 FROM n");
    tStartupRig s;
    // Whatever the status line shows each time the window is drawn.
    std::vector<std::string> shown;
    // The watcher re-arms itself at the current time on each run, so it samples the status caption
    // whenever the pump runs due work during start-up, and it keeps only changes.
    std::function<void()> watch = [&] {
        const std::string& caption = s.Screen["lblStatus"].Caption;
        if (shown.empty() || shown.back() != caption)
            shown.push_back(caption);
        s.Pump.AtDo(s.Clock.Now(), watch);
    };
    s.Pump.AtDo(s.Clock.Now(), watch);
    s.Start(folder.Path());

    // Progress appears at every 10000 steps, so 25000 rows give two captions.
    EXPECT_EQ(shown, (std::vector<std::string>{"LOADING TEST: 10000 STEPS", "LOADING TEST: 20000 STEPS"}));
    EXPECT_EQ(s.Screen["lblStatus"].Caption, "");  // given back once the test is loaded
    ASSERT_EQ(s.Form.ltFuncList.size(), 2u);
    EXPECT_EQ(s.Form.ltFuncList[1].size(), 25001u);
}
