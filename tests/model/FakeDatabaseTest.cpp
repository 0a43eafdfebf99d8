// The database interface carries the station's start-up without SQLite: an in-memory fake
// stands in for the engine, and the schema check, the duplicate removal and the set-up reader
// run over it with the station's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/StepKinds.h"
#include "model/Globals.h"
#include "model/StationSetup.h"
#include "platform/StationLog.h"

namespace {

/// The selection as a list of function ids; a record is its place in the list.
class tFakeCursor : public ISelectionCursor {
public:
    // The cursor holds a reference to the fake's Selection vector, so deleting through tblSelect
    // changes the list the test compares afterwards.
    explicit tFakeCursor(std::vector<int>& rows) : FRows(rows) {}
    // Refresh only clamps the position, so a list that has shrunk leaves the cursor at Eof rather
    // than past it.
    void Refresh() override { FIndex = std::min(FIndex, FRows.size()); }
    void First() override { FIndex = 0; }
    void Next() override { ++FIndex; }
    bool Eof() const override { return FIndex >= FRows.size(); }
    // RecNo is one-based and 0 at Eof.
    int RecNo() const override { return Eof() ? 0 : static_cast<int>(FIndex) + 1; }
    int RecordCount() const override { return static_cast<int>(FRows.size()); }
    // The field name is ignored: every field reads as the current function id, and at throws when
    // the cursor is at Eof.
    std::string FieldAsText(const std::string&) const override { return std::to_string(FRows.at(FIndex)); }
    // The position stays put, so the next row slides under it: {5,6,5,7,6} at index 2 becomes
    // {5,6,7,6}, still at index 2, now on 7. Deleting the last row moves back onto the new last
    // row.
    void Delete() override
    {
        FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(FIndex));
        FIndex = std::min(FIndex, FRows.empty() ? 0 : FRows.size() - 1);
    }

private:
    std::vector<int>& FRows;
    size_t FIndex = 0;
};

/// Start-up rows held in memory; the selection statements are not needed here.
class tFakeDatabase : public ITestDatabase {
public:
    // TableColumns reads this through operator[], so a table that was never filled in comes back
    // with no columns.
    std::map<std::string, std::vector<std::string>> Tables;
    tOptionsRow Options;
    std::vector<tChannelDefault> Defaults;
    tConnectorRow Connector;
    std::vector<tCavityRow> Cavities;
    std::vector<tCircuitRow> Circuits;
    std::vector<std::string> Palette;
    std::vector<int> Selection;

    const std::string& Name() const override { return FName; }
    std::vector<std::string> TableColumns(const std::string& table) override { return Tables[table]; }
    tOptionsRow ReadOptions() override { return Options; }
    std::vector<tChannelDefault> ReadChannelDefaults() override { return Defaults; }
    tConnectorRow ReadConnector() override { return Connector; }
    std::vector<tCavityRow> ReadCavityNames(int) override { return Cavities; }
    std::vector<tCircuitRow> ReadCircuits() override { return Circuits; }
    std::vector<std::string> ReadPalette() override { return Palette; }
    // The selection reads return nothing, so start-up sees no selected functions and no steps.
    std::vector<tSelectedFunctionRow> ReadSelectedFunctions() override { return {}; }
    std::vector<tCompileRow> ReadSteps(int) override { return {}; }
    std::optional<std::string> ReadPartName(int) override { return std::nullopt; }
    std::optional<std::string> ReadTestName(int) override { return std::nullopt; }
    std::optional<std::string> ReadDepartmentName(int) override { return std::nullopt; }
    std::string ReadShowString(const std::string&, int, int) override { return ""; }
    int GetProgramIDFromSelectTable() override { return 0; }
    std::optional<tTestMatch> FindTest(const std::string&, int) override { return std::nullopt; }
    std::vector<int> FunctionsOfTest(int) override { return {}; }
    void EmptySelectTable() override { Selection.clear(); }
    std::optional<tFunctionRow> LookupFunction(int) override { return std::nullopt; }
    std::optional<int> FunctionTypeOrder(int) override { return std::nullopt; }
    void InsertSelection(int functionId, int, int, int, int) override { Selection.push_back(functionId); }
    void BackupSelectTable() override {}
    void RestoreSelectTable() override {}
    std::vector<tTestRow> ListTests() override { return {}; }
    ISelectionCursor& tblSelect() override { return FCursor; }

private:
    std::string FName = "fake";
    // Selection is declared before this member, so it already exists when the cursor binds to it.
    tFakeCursor FCursor{Selection};
};

}  // namespace

TEST(FakeDatabase, SetupReaderAppliesTheStationRules)
{
    StationLog().SetEcho(false);
    StationLog().ClearRecent();
    tFakeDatabase db;
    db.Connector = {true, 7, 60};
    // Only two of these four defaults must survive, one of them channel 48, and channel 49 must be
    // logged as skipped.
    db.Defaults = {{0, 0.5}, {48, 4.8}, {49, 9.9}, {-1, 1.0}};
    db.Cavities = {{0, "C0"}, {48, "C48"}, {49, "C49"}};
    db.Circuits = {{3, "W3", "third"}, {-2, "WM", ""}};
    db.Palette = {"FF0000", "00FF00"};
    // The duplicates must go with the first occurrences kept, so {5,6,5,7,6} is expected to end as
    // {5,6,7}.
    db.Selection = {5, 6, 5, 7, 6};

    const tStationLoad load = LoadAsStation(db, FindStepLoad);
    const tStationSetup& setup = load.Setup;
    EXPECT_EQ(db.Selection, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(setup.Connector.iConnectorID, 7);
    EXPECT_EQ(setup.Connector.iChlNum, 48);
    EXPECT_EQ(setup.iBrdNum, 6);
    EXPECT_EQ(setup.Connector.sConnectorFault, "CONNECTOR 7 HAS 60 PINS: THE STATION TESTS 1 TO 48 CHANNELS");
    EXPECT_EQ(load.OKtoRunTest, false);  // an empty selection, but the connector does not fit
    // Cavity names fill slots 0 to 48, which is 49 slots, while C49 falls outside and is logged.
    EXPECT_EQ(setup.Connector.ltChlID.size(), 49u);
    EXPECT_EQ(setup.Connector.ltChlID[48], "C48");
    EXPECT_EQ(setup.Connector.ltCirID[3], "W3");
    EXPECT_EQ(setup.Connector.ltDesc[3], "third");
    EXPECT_EQ(setup.Options.ChannelDefaults.size(), 2u);
    EXPECT_FLOAT_EQ(load.Def[48], 4.8f);
    EXPECT_EQ(setup.Palette, db.Palette);
    // Options is never set here, and the log must report that there is no options row.
    EXPECT_TRUE(StationLog().Contains("No options row"));
    EXPECT_TRUE(StationLog().Contains("CAVITY C49 ON CHANNEL 49 SKIPPED: OUTSIDE 0 TO 48"));
    EXPECT_TRUE(StationLog().Contains("CIRCUIT WM ON CHANNEL -2 SKIPPED"));
    EXPECT_TRUE(StationLog().Contains("CHANNEL DEFAULT FOR CHANNEL 49 SKIPPED"));
}

TEST(FakeDatabase, SchemaCheckNamesTheMissingTableOrColumn)
{
    // The fake declares no tables and does not override CheckSchema, so the interface's own check
    // runs and must name tOptions as missing.
    tFakeDatabase db;
    try {
        db.CheckSchema();
        ADD_FAILURE() << "an empty database passed";
    } catch (const tDatabaseError& e) {
        EXPECT_STREQ(e.what(), "test database fake: table tOptions is missing");
    }
}
