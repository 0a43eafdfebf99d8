// Opening the station database, its schema check, and the statements of start-up and of
// loading the selection, against real SQLite files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testdb/SqliteTestDatabase.h"
#include "testdb/StationDatabaseCopy.h"
#include "tests/model/TestDb.h"

namespace fs = std::filesystem;

namespace {
// Lists every file and folder under the folder, at any depth, as full paths. They are sorted so
// that listings compare regardless of directory order.
std::vector<std::string> FolderListing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the error text from opening the station database, or an empty string when it opens; the
// database object is destroyed again at once.
std::string OpenError(const std::string& programFolder, bool readOnly = false)
{
    try {
        tSqliteTestDatabase db(programFolder, readOnly);
    } catch (const tDatabaseError& e) {
        return e.what();
    }
    return "";
}

// Opens the fixture's database afresh and runs the schema check. It gives the error text, or an
// empty string when the schema passes.
std::string SchemaError(TestDb& fixture)
{
    try {
        tSqliteTestDatabase(fixture.programFolder()).CheckSchema();
    } catch (const tDatabaseError& e) {
        return e.what();
    }
    return "";
}
}  // namespace

// ---- Opening ------------------------------------------------------------------------------------

TEST(TestDatabaseOpen, MissingFolderOrFileIsNamedAndNothingIsCreated)
{
    TempFolder station("open");
    // With no database folder at all, the error names the folder DataBase.
    EXPECT_NE(OpenError(station.Path()).find("DataBase"), std::string::npos);

    // Once the folder exists, the missing file is named by its full path in both read-write and
    // read-only mode.
    fs::create_directory(station.Path() + "DataBase");
    for (bool readOnly : {false, true}) {
        const std::string error = OpenError(station.Path(), readOnly);
        EXPECT_NE(error.find(station.Path() + "DataBase/station.db"), std::string::npos) << error;
    }
    // Neither failed open created a file, so the folder stays empty.
    EXPECT_EQ(FolderListing(station.Path()), std::vector<std::string>{station.Path() + "DataBase"});
}

TEST(TestDatabaseOpen, FileThatIsNotADatabaseIsNamedAndLeftAlone)
{
    TempFolder station("garbage");
    fs::create_directory(station.Path() + "DataBase");
    const std::string file = station.Path() + "DataBase/station.db";
    std::ofstream(file) << "this is not a database, just some text long enough to have a header";
    // The size is taken so that the check below can show the failed open wrote nothing into the
    // file.
    const auto sizeBefore = fs::file_size(file);

    const std::string error = OpenError(station.Path());
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(file), sizeBefore);
    // Two entries are the folder and the file; a journal or other side file would make three.
    EXPECT_EQ(FolderListing(station.Path()).size(), 2u);  // no journal or other file left behind
}

TEST(TestDatabaseOpen, DatabaseFolderNameIsMatchedWithoutRegardToCase)
{
    // Each spelling gets a fresh station, so only one folder of that spelling exists when it is
    // looked up.
    for (const char* spelling : {"DataBase", "Database", "DATABASE"}) {
        TempFolder station("case");
        // The fixture creates the folder in the given spelling, and one part row is enough to read
        // something back.
        TestDb(station.Path(), spelling).part(7, 1, "P");
        // The found path keeps the folder's own spelling, not DataBase.
        EXPECT_EQ(tSqliteTestDatabase::FindDatabaseFolder(station.Path()), station.Path() + spelling);
        EXPECT_EQ(tSqliteTestDatabase(station.Path()).ReadPartName(7), "P") << spelling;
    }
    TempFolder empty("nofolder");
    // A station without any such folder gives an empty path instead of an error.
    EXPECT_EQ(tSqliteTestDatabase::FindDatabaseFolder(empty.Path()), "");
}

TEST(TestDatabaseOpen, ReadOnlyDatabaseReadsButRefusesWrites)
{
    TempFolder station("ro");
    TestDb(station.Path()).select(1, 1, 1, 1, 1);
    // The second argument opens the database read-only: reads work, and a write throws
    // tDatabaseError.
    tSqliteTestDatabase db(station.Path(), true);
    EXPECT_EQ(db.GetProgramIDFromSelectTable(), 1);
    EXPECT_THROW(db.EmptySelectTable(), tDatabaseError);
}

// ---- Schema check -------------------------------------------------------------------------------

TEST(TestDatabaseSchema, FullSchemaPassesAndNamesAreMatchedWithoutRegardToCase)
{
    TempFolder station("schema");
    TestDb fixture(station.Path());
    // One column is renamed to upper case, and tCavity is recreated with every name in upper case
    // and no column types. The check and the reads must still match the names.
    fixture.sql("ALTER TABLE tPart RENAME COLUMN s_Part_U_Name TO S_PART_U_NAME;"
                "DROP TABLE tCavity; CREATE TABLE TCAVITY (I_CONNECTOR_ID, I_CAVITY_S_CHANNEL, S_CAVITY_U_NAME);");
    // Rows go in after the table changes, so the reads below go through the renamed table and
    // columns.
    fixture.part(1, 2, "P").cavity(2, 1, "A1");
    EXPECT_EQ(SchemaError(fixture), "");
    tSqliteTestDatabase db(station.Path());
    EXPECT_EQ(db.ReadPartName(1), "P");
    EXPECT_EQ(db.ReadCavityNames(2).at(0).Name, "A1");
}

TEST(TestDatabaseSchema, MissingTableOrColumnIsNamed)
{
    struct tCase {
        const char* Change;
        const char* Named;
    };
    // Each change removes or misplaces one thing the check looks for. Named is a fragment that
    // must appear in the resulting error.
    const tCase cases[] = {
        {"DROP TABLE tCavity", "table tCavity is missing"},
        {"DROP TABLE tSelectOld", "table tSelectOld is missing"},
        {"ALTER TABLE tTest DROP COLUMN F_Test_U_Deleted", "tTest has no column F_Test_U_Deleted"},
        {"ALTER TABLE tOptions DROP COLUMN V24Bit1", "tOptions has no column V24Bit1"},
        {"ALTER TABLE tCompile DROP COLUMN I_Compiled_U_DropOut", "tCompile has no column I_Compiled_U_DropOut"},
        // The selection is written by position: its six columns in their order, and no more.
        {"DROP TABLE tSelect; CREATE TABLE tSelect (I_Column_ID, I_Function_ID, I_Part_ID, "
         "I_Selected_U_Order, I_Program_ID, I_Library_ID)",
         "tSelect must have column I_Function_ID in place 1"},
        {"ALTER TABLE tSelect ADD COLUMN Extra INTEGER", "tSelect must have exactly 6 columns"},
    };
    for (const tCase& c : cases) {
        // A fresh station serves each case, so each schema error comes from its one change alone.
        TempFolder station("schema");
        TestDb fixture(station.Path());
        fixture.sql(c.Change);
        const std::string error = SchemaError(fixture);
        EXPECT_NE(error.find(c.Named), std::string::npos) << c.Change << " gave: " << error;
        // Every error also names the database file it came from.
        EXPECT_NE(error.find(fixture.file()), std::string::npos) << error;
    }
}

TEST(TestDatabaseSchema, StatementOnAMissingTableThrowsNamingIt)
{
    TempFolder station("schema");
    TestDb fixture(station.Path());
    // No schema check runs here: the palette statement itself fails, and its error must name the
    // dropped table.
    fixture.sql("DROP TABLE tColor");
    tSqliteTestDatabase db(station.Path());
    try {
        db.ReadPalette();
        FAIL() << "no error";
    } catch (const tDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("tColor"), std::string::npos) << e.what();
    }
}

// ---- Start-up statements ------------------------------------------------------------------------

TEST(TestDatabaseStartUp, OptionsAreReadByNameAndAllOffWithoutARow)
{
    TempFolder station("options");
    TestDb fixture(station.Path());
    tSqliteTestDatabase db(station.Path());
    // The fixture's tOptions starts with no row, so ReadOptions reports Found false and leaves
    // every option off or zero.
    const tOptionsRow none = db.ReadOptions();
    EXPECT_FALSE(none.Found);
    EXPECT_FALSE(none.bDebug);
    EXPECT_EQ(none.iStamp, 0);

    // Reorder the table's columns: the station reads by name, never by position.
    fixture.sql("DROP TABLE tOptions;"
                "CREATE TABLE tOptions (TTLBit1, V24Bit8, I_TestOptions_U_Stamp, F_TestOptions_U_Debug, "
                "I_TestOptions_U_FailDelay, I_TestOptions_U_Duration, F_TestOptions_U_Options, "
                "F_TestOptions_U_OnFail, F_TestOptions_U_Inspect, F_TestOptions_U_Change, F_TestOptions_U_Beep, "
                "TextStartPosition, TextLength, AutoRunTest, RestoreSelection, PulseDuration, TTLAbort, V24Abort, "
                "RunTestST, BypassSignatureTest, TTLBit8, TTLBit7, TTLBit6, TTLBit5, TTLBit4, TTLBit3, TTLBit2, "
                "V24Bit7, V24Bit6, V24Bit5, V24Bit4, V24Bit3, V24Bit2, V24Bit1);"
                "INSERT INTO tOptions (TTLBit1, V24Bit8, I_TestOptions_U_Stamp, F_TestOptions_U_Debug, "
                "I_TestOptions_U_FailDelay, I_TestOptions_U_Duration, TextStartPosition, TextLength, "
                "PulseDuration, RestoreSelection, TTLBit3) VALUES (1, 1, 300, 1, 3, 50, 2, 6, 120, 1, 0);"
                "INSERT INTO tOptions (I_TestOptions_U_Stamp) VALUES (999);");
    // The same database object reads the rebuilt table. The values below come from the first row;
    // the second row holds only a stamp of 999.
    const tOptionsRow o = db.ReadOptions();
    EXPECT_TRUE(o.Found);
    EXPECT_EQ(o.iStamp, 300);  // only the first row counts
    EXPECT_TRUE(o.bDebug);
    EXPECT_EQ(o.FailDelaySeconds, 3);
    EXPECT_EQ(o.DurationMs, 50);
    EXPECT_EQ(o.TextStartPosition, 2);
    EXPECT_EQ(o.TextLength, 6);
    EXPECT_EQ(o.PulseDuration, 120);
    EXPECT_TRUE(o.bRestoreSelection);
    // F_TestOptions_U_Change was never given a value, so it reads as off.
    EXPECT_FALSE(o.bChange);
    // The bit flags are indexed by the bit's own number: TTLBit1 was set to 1 and TTLBit3 to 0.
    EXPECT_TRUE(o.TTLBitFlag[1]);
    EXPECT_FALSE(o.TTLBitFlag[3]);
    EXPECT_TRUE(o.V24BitFlag[8]);
    // V24Bit1 got no value in the first row and reads as off.
    EXPECT_FALSE(o.V24BitFlag[1]);
}

TEST(TestDatabaseStartUp, ChannelDefaultsOnlyFromSetOneInChannelOrder)
{
    TempFolder station("defaults");
    // The optional third argument is the set number, so channel 1 in set 2 and channel 2 in set 0
    // must be left out.
    TestDb(station.Path())
        .channelDefault(3, 2.5)
        .channelDefault(1, 1.25)
        .channelDefault(1, 9.0, 2)
        .channelDefault(2, 7.0, 0)
        .channelDefault(48, 4.75);
    const auto defaults = tSqliteTestDatabase(station.Path()).ReadChannelDefaults();
    // Channels 1, 3 and 48 from set one remain, sorted by channel though they were inserted as 3,
    // 1, 48. Channel 1 keeps its set-one value 1.25, not 9.0.
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_EQ(defaults[0].Channel, 1);
    EXPECT_DOUBLE_EQ(defaults[0].Value, 1.25);
    EXPECT_EQ(defaults[1].Channel, 3);
    EXPECT_EQ(defaults[2].Channel, 48);
    EXPECT_DOUBLE_EQ(defaults[2].Value, 4.75);
}

TEST(TestDatabaseStartUp, EmptySelectionGives48ChannelsDepartmentZeroAndNoFunctions)
{
    TempFolder station("empty");
    // Connector, part, circuit and function rows exist, but with no selection row none of them is
    // reached.
    TestDb(station.Path()).connector(1, 16).part(1, 1, "P").circuit(1, 1, "X1").function(1, 1, 1);
    tSqliteTestDatabase db(station.Path());
    const tConnectorRow c = db.ReadConnector();
    EXPECT_FALSE(c.Found);
    EXPECT_EQ(c.ConnectorId, 0);
    // Without a selected connector, the read falls back to 48 pins and connector id 0.
    EXPECT_EQ(c.PinNumber, 48);
    EXPECT_EQ(db.GetProgramIDFromSelectTable(), 0);
    EXPECT_TRUE(db.ReadSelectedFunctions().empty());
    // The circuit of part 1 is not read, since no selection names that part.
    EXPECT_TRUE(db.ReadCircuits().empty());
}

TEST(TestDatabaseStartUp, PartWithoutConnectorRowGives48Channels)
{
    TempFolder station("noconn");
    // Part 1 points at connector 99, which has no tConnect row.
    TestDb(station.Path()).part(1, 99, "P").functionType(1, 1, "F").function(1, 1, 1).select(1, 0, 1, 1, 0);
    const tConnectorRow c = tSqliteTestDatabase(station.Path()).ReadConnector();
    EXPECT_FALSE(c.Found);
    EXPECT_EQ(c.ConnectorId, 0);
    EXPECT_EQ(c.PinNumber, 48);
}

TEST(TestDatabaseStartUp, ConnectorCavitiesCircuitsAndPaletteOfTheSelection)
{
    TempFolder station("conn");
    // Part 1, the selected one, uses connector 4 with 12 pins. Connector 5, its cavity and the
    // circuit of part 2 must all stay out.
    TestDb(station.Path())
        .connector(4, 12)
        .connector(5, 30)
        .part(1, 4, "P")
        .cavity(4, 2, "A2")
        .cavity(4, 1, "A1")
        .cavity(5, 1, "OTHER")
        .circuit(1, 1, "W1", "FEED")
        .circuit(1, 2, "W2", "RETURN")
        .circuit(2, 1, "NOT OURS")
        .color("0000FF")
        .color("00ff00")
        .functionType(1, 1, "F")
        .function(1, 1, 1)
        .select(1, 0, 1, 1, 0);
    tSqliteTestDatabase db(station.Path());
    const tConnectorRow c = db.ReadConnector();
    EXPECT_TRUE(c.Found);
    EXPECT_EQ(c.ConnectorId, 4);
    EXPECT_EQ(c.PinNumber, 12);

    // Cavities come back for connector 4 only and in channel order, though A2 was added first.
    const auto cavities = db.ReadCavityNames(c.ConnectorId);
    ASSERT_EQ(cavities.size(), 2u);
    EXPECT_EQ(cavities[0].Channel, 1);
    EXPECT_EQ(cavities[0].Name, "A1");
    EXPECT_EQ(cavities[1].Name, "A2");

    // Only part 1's two circuits come back, and the sort keeps this check independent of their
    // order.
    auto circuits = db.ReadCircuits();
    ASSERT_EQ(circuits.size(), 2u);
    std::sort(circuits.begin(), circuits.end(), [](auto& a, auto& b) { return a.Channel < b.Channel; });
    EXPECT_EQ(circuits[1].CircuitId, "W2");
    EXPECT_EQ(circuits[1].Notes, "RETURN");

    // Colors come back as stored, letter case kept, in the order they were added.
    EXPECT_EQ(db.ReadPalette(), (std::vector<std::string>{"0000FF", "00ff00"}));
}

// ---- Loading the selection ----------------------------------------------------------------------

TEST(TestDatabaseLoad, SelectedFunctionsInRunOrderWithTheirIds)
{
    // functionType takes id, order and name. The selection puts function 11 at order 1 and
    // function 10 at order 2.
    TempFolder station("load");
    TestDb(station.Path())
        .functionType(1, 2, "SHORTS")
        .functionType(2, 1, "CONTINUITY")
        .function(10, 1, 4)
        .function(11, 2, 4)
        .select(10, 3, 4, 2, 1)
        .select(11, 3, 4, 1, 1)
        .select(12, 3, 4, 0, 1);  // no tFunc row: not selected
    const auto rows = tSqliteTestDatabase(station.Path()).ReadSelectedFunctions();
    // Function 12 has no tFunc row and is dropped. The two rows left follow the selection order,
    // so 11 comes first.
    ASSERT_EQ(rows.size(), 2u);
    // Each id comes back both as text and as a number.
    EXPECT_EQ(rows[0].FunctionId, "11");
    EXPECT_EQ(rows[0].FunctionName, "CONTINUITY");
    EXPECT_EQ(rows[0].TestId, "3");
    EXPECT_EQ(rows[0].PartId, "4");
    EXPECT_EQ(rows[0].FunctionIdNum, 11);
    EXPECT_EQ(rows[0].TestIdNum, 3);
    EXPECT_EQ(rows[0].PartIdNum, 4);
    EXPECT_EQ(rows[1].FunctionName, "SHORTS");
}

TEST(TestDatabaseLoad, StepsOfOneFunctionInStateOrderWithEveryField)
{
    TempFolder station("steps");
    // Steps are added out of state order, with another function mixed in, so the read must filter
    // by function and sort by state.
    TestDb(station.Path())
        .step({.FunctionId = 7, .State = 2, .Type = 15, .Command = "3,4"})
        .step({.FunctionId = 7,
               .State = 1,
               .Type = 2,
               .Prompt = "^CHECK",
               .Command = "[1,2];I3;O4",
               .Resistance = -2,
               .Time = 500,
               .Recon = 30,
               .DropOut = 9,
               .Percent = -1,
               .OnPass = 2,
               .OnFail = 3})
        .step({.FunctionId = 8, .State = 1, .Type = 7});
    // Only function 7's two steps come back, state 1 first.
    const auto steps = tSqliteTestDatabase(station.Path()).ReadSteps(7);
    ASSERT_EQ(steps.size(), 2u);
    const tCompileRow& s = steps[0];
    EXPECT_EQ(s.FunctionId, 7);
    EXPECT_EQ(s.State, 1);
    EXPECT_EQ(s.Type, 2);
    EXPECT_EQ(s.Prompt, "^CHECK");  // as stored: the loader strips the caret
    EXPECT_EQ(s.Command, "[1,2];I3;O4");
    // Negative values are kept as stored.
    EXPECT_EQ(s.Resistance, -2);
    EXPECT_EQ(s.Time, 500);
    EXPECT_EQ(s.Recon, 30);
    EXPECT_EQ(s.DropOut, 9);
    EXPECT_EQ(s.Percent, -1);
    EXPECT_EQ(s.OnPass, 2);
    EXPECT_EQ(s.OnFail, 3);
    EXPECT_EQ(steps[1].Type, 15);
}

TEST(TestDatabaseLoad, PartTestAndShowNames)
{
    TempFolder station("names");
    TestDb(station.Path())
        .part(4, 1, "HARNESS A")
        .column(1, "LINE 1")
        .test(3, "T100", 1)
        .test(5, "ORPHAN", 9);  // its department has no tColumn row
    tSqliteTestDatabase db(station.Path());
    EXPECT_EQ(db.ReadPartName(4), "HARNESS A");
    EXPECT_EQ(db.ReadPartName(5), std::nullopt);
    EXPECT_EQ(db.ReadTestName(3), "T100");
    EXPECT_EQ(db.ReadTestName(5), std::nullopt);
    EXPECT_EQ(db.ReadShowString("3", 3, 4), "COLUMN T100");
    EXPECT_EQ(db.ReadShowString("0", 0, 4), "PART HARNESS A");
    EXPECT_EQ(db.ReadShowString("8", 8, 4), "COLUMN ");
    EXPECT_EQ(db.ReadShowString("0", 0, 6), "PART ");
}

TEST(TestDatabaseLoad, StatementsAreTheStationsLinesWithDecimalNumbers)
{
    TempFolder station("text");
    TestDb(station.Path());
    tSqliteTestDatabase db(station.Path());
    std::vector<std::string> issued;
    // The trace records the statement text exactly as sent to SQLite.
    db.SetStatementTrace([&](const std::string& sql) { issued.push_back(sql); });
    db.ReadCavityNames(-12);
    db.ReadSteps(7);
    ASSERT_EQ(issued.size(), 2u);
    // -12 goes into the statement as decimal text with its minus sign.
    EXPECT_EQ(issued[0], "SELECT i_Cavity_s_Channel, s_Cavity_u_Name\nFROM tCavity\nWHERE  i_Connector_ID=-12\n"
                         "ORDER BY i_Cavity_s_Channel");
    EXPECT_EQ(issued[1], "SELECT * FROM tCompile\nWHERE i_Function_ID=7\nORDER BY i_Compiled_U_State");
}

TEST(TestDatabaseLoad, KeptStatementsReadEachCallsOwnRowsWhateverTheCallBeforeLeft)
{
    TempFolder station("kept");
    TestDb(station.Path())
        .step({.FunctionId = 7, .State = 1, .Type = 2})
        .step({.FunctionId = 7, .State = 2, .Type = 15})
        .step({.FunctionId = 8, .State = 1, .Type = 7});
    tSqliteTestDatabase db(station.Path());
    const auto types = [](const std::vector<tCompileRow>& rows) {
        std::vector<int> t;
        for (const tCompileRow& r : rows)
            t.push_back(r.Type);
        return t;
    };
    // A walk stopped after its first row leaves nothing for the next call of the statement.
    db.ForEachStep(7, [](tCompileRow&) { return false; });
    // Function 8 gets its own single step, type 7, though the walk over function 7 was cut short.
    EXPECT_EQ(types(db.ReadSteps(8)), (std::vector<int>{7}));
    EXPECT_EQ(types(db.ReadSteps(7)), (std::vector<int>{2, 15}));
    // The same statement asked for while a walk holds it reads its own rows.
    std::vector<int> outer;
    // Inside the walk the same statement is needed for function 8. It must read 8's row while the
    // outer walk still goes on to 7's second step.
    db.ForEachStep(7, [&](tCompileRow& row) {
        outer.push_back(row.Type);
        EXPECT_EQ(types(db.ReadSteps(8)), (std::vector<int>{7}));
        return true;
    });
    // The outer walk saw both of function 7's steps despite the nested read.
    EXPECT_EQ(outer, (std::vector<int>{2, 15}));
}

// The copy the tools check in has lookup indexes; a channel named twice must still come out
// of the circuit statement in the order the station's own file gives.
TEST(TestDatabaseLoad, CopyReadsTheCircuitsInTheStationsOrder)
{
    TempFolder station("circuit-order");
    // Functions 10 and 12 use part 2 and function 11 uses part 1. The three selected rows give
    // part 2's three circuits twice and part 1's two once, 8 rows, with channel 5 and channel 3
    // each named twice.
    TestDb(station.Path())
        .function(10, 1, 2)
        .function(11, 1, 1)
        .function(12, 1, 2)
        .circuit(2, 5, "Z", "n1")
        .circuit(1, 3, "B")
        .circuit(2, 5, "A", "n2")
        .circuit(1, 3, "A")
        .circuit(2, 1, "Q")
        .select(10, 1, 2, 1, 1)
        .select(11, 1, 1, 2, 1)
        .select(12, 1, 2, 3, 1);
    // Each row becomes channel, circuit id and notes run together, so the whole read, order
    // included, compares as one list of strings.
    const auto rows = [](ITestDatabase& db) {
        std::vector<std::string> r;
        for (const tCircuitRow& c : db.ReadCircuits())
            r.push_back(std::to_string(c.Channel) + c.CircuitId + c.Notes);
        return r;
    };
    tSqliteTestDatabase own(station.Path());
    // The copy is a second database taken from the station's file, and the same circuit read on it
    // must give the identical list.
    tStationDatabaseCopy copy(station.Path());
    const std::vector<std::string> fromOwn = rows(own);
    EXPECT_EQ(fromOwn.size(), 8u);
    EXPECT_EQ(rows(copy.Database()), fromOwn);
}

TEST(TestDatabaseLoad, StepValueOutsideThe32BitRangeIsNotedNotCut)
{
    // The loader refuses the step by name; the value is never cut to 32 bits.
    TempFolder station("range");
    // 4294967297 is 2^32 + 1, one bit past 32, and Recon gets text where a number belongs.
    TestDb(station.Path())
        .step({.FunctionId = 1, .State = 1, .Type = 2})
        .sql("UPDATE tCompile SET I_Compiled_U_Time = 4294967297, I_Compiled_U_Recon = 'x'");
    const std::vector<tCompileRow> rows = tSqliteTestDatabase(station.Path()).ReadSteps(1);
    ASSERT_EQ(rows.size(), 1u);
    // The row is still returned, with one bad column named and its value kept as text. Time itself
    // stays 0 rather than holding a cut value.
    EXPECT_EQ(rows[0].BadColumn, "I_Compiled_U_Time");
    EXPECT_EQ(rows[0].BadValue, "4294967297");
    EXPECT_EQ(rows[0].Time, 0);
}
