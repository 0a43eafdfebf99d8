// The selection work on the database: test search, the functions of a test, the selection rows,
// duplicate removal through the live cursor, backup and restore.
#include <gtest/gtest.h>

#include "testdb/SqliteTestDatabase.h"
#include "tests/model/TestDb.h"

namespace {
using tRows = std::vector<std::vector<std::string>>;

/// A station with tests in two departments.
struct SelectionFixture : testing::Test {
    // Station must be declared before Fixture, because members are built in declaration order and
    // Fixture is constructed from Station.Path().
    TempFolder Station{"select"};
    TestDb Fixture{Station.Path()};

    void SetUp() override
    {
        // The last argument of WH-300 OLD marks it deleted. The names mix letter case and quotes
        // for the search cases below.
        Fixture.column(1, "LINE 1")
            .column(2, "LINE 2")
            .test(1, "WH-100 DOOR", 1)
            .test(2, "wh-200 roof", 2)
            .test(3, "O'BRIEN \"SPECIAL\"", 1)
            .test(4, "WH-300 OLD", 1, true)
            .test(5, "WH-300 NEW", 2);
    }

    // Returns every row of the table, all columns as text, in the order the query gives.
    tRows Selection(const char* table = "tSelect") { return Fixture.query(std::string("SELECT * FROM ") + table); }
};
}  // namespace

TEST_F(SelectionFixture, TestSearchContainsCaseBlindWithinDepartmentNeverDeleted)
{
    struct tCase {
        const char* Name;
        int Department;
        std::optional<int> TestId;
        int ColumnId;
    };
    // Department 0 searches every department; any other number limits the search to that column
    // id, as the two WH-200 rows show.
    const tCase cases[] = {
        {"WH-100", 0, 1, 1},
        {"door", 0, 1, 1},               // contained, letter case ignored
        {"WH-200", 0, 2, 2},             // the stored name is lower case
        {"WH-200", 1, std::nullopt, 0},  // another department
        {"WH-200", 2, 2, 2},
        {"WH-300", 0, 5, 2},  // the deleted WH-300 OLD is never found
        {"OLD", 0, std::nullopt, 0},
        {"o'brien", 0, 3, 1},  // quotes are matched like any other text
        {"\"SPECIAL\"", 1, 3, 1},
        {"X' OR '1'='1", 0, std::nullopt, 0},
        {"'; DELETE FROM tTest; --", 0, std::nullopt, 0},
    };
    tSqliteTestDatabase db(Station.Path());
    for (const tCase& c : cases) {
        const auto match = db.FindTest(c.Name, c.Department);
        ASSERT_EQ(match.has_value(), c.TestId.has_value()) << c.Name;
        if (match) {
            EXPECT_EQ(match->TestId, *c.TestId) << c.Name;
            EXPECT_EQ(match->ColumnId, c.ColumnId) << c.Name;
        }
    }
    // The table still has 5 rows, because the injection-shaped names were matched as text and ran
    // no statement of their own.
    EXPECT_EQ(Fixture.query("SELECT count(*) FROM tTest")[0][0], "5");
}

TEST_F(SelectionFixture, SearchedNameIsBoundNeverPartOfTheStatement)
{
    tSqliteTestDatabase db(Station.Path());
    std::vector<std::string> issued;
    db.SetStatementTrace([&](const std::string& sql) { issued.push_back(sql); });
    // One search is limited to a department and one uses 0.
    db.FindTest("O'BRIEN", 2);
    db.FindTest("O'BRIEN", 0);
    ASSERT_EQ(issued.size(), 2u);
    // The name travels only as the ? parameter. Department 2 adds a column clause, and deleted
    // tests are filtered out in both statements.
    EXPECT_EQ(issued[0], "SELECT I_Test_ID, S_Test_U_Name, I_Column_ID\nFROM   tTest\n"
                         "WHERE  UPPER(S_Test_U_Name) LIKE ?\nAND    I_Column_ID=2\nAND    F_Test_U_Deleted = false");
    // Department 0 drops the column clause altogether, and the searched name never appears in the
    // statement text.
    EXPECT_EQ(issued[1].find("I_Column_ID="), std::string::npos);
    EXPECT_EQ(issued[1].find("BRIEN"), std::string::npos);
}

TEST_F(SelectionFixture, FunctionsOfTestAndTheirLookups)
{
    // Test 1 gets functions 20 and 21, and test 2 gets 22. Only function 20 has a tFunc row, with
    // type 6 and part 9, and type 6 has order 3.
    Fixture.testFunction(1, 20).testFunction(1, 21).testFunction(2, 22).functionType(6, 3, "SHORTS").function(20, 6, 9);
    tSqliteTestDatabase db(Station.Path());
    // Functions come back in the order their rows were added, and a test with no rows gives an
    // empty list.
    EXPECT_EQ(db.FunctionsOfTest(1), (std::vector<int>{20, 21}));
    EXPECT_TRUE(db.FunctionsOfTest(7).empty());

    const auto f = db.LookupFunction(20);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->PartId, 9);
    EXPECT_EQ(f->FunctionTypeId, 6);
    // Function 21 is linked to a test but has no tFunc row, so the lookup finds nothing.
    EXPECT_FALSE(db.LookupFunction(21));
    EXPECT_EQ(db.FunctionTypeOrder(6), 3);
    EXPECT_EQ(db.FunctionTypeOrder(7), std::nullopt);
}

TEST_F(SelectionFixture, InsertedRowIsTheStationsLineAndDepartmentIsReadBack)
{
    tSqliteTestDatabase db(Station.Path());
    std::vector<std::string> issued;
    db.SetStatementTrace([&](const std::string& sql) { issued.push_back(sql); });
    // The arguments are function, column, part, order and program. The insert writes them in that
    // order and appends 0 as the sixth value.
    db.InsertSelection(12, 3, 4, 2, 1);
    // Negative values are written in decimal with their minus sign, not refused.
    db.InsertSelection(13, 3, -4, -2, 1);
    ASSERT_EQ(issued.size(), 2u);
    EXPECT_EQ(issued[0], "INSERT INTO tSelect VALUES (12,3,4,2,1,0)");
    EXPECT_EQ(issued[1], "INSERT INTO tSelect VALUES (13,3,-4,-2,1,0)");
    // The program id is read back from the rows just written, here 1.
    EXPECT_EQ(db.GetProgramIDFromSelectTable(), 1);

    db.EmptySelectTable();
    EXPECT_TRUE(Selection().empty());
    // An empty table gives program id 0.
    EXPECT_EQ(db.GetProgramIDFromSelectTable(), 0);
}

TEST_F(SelectionFixture, OrderOutsideTheSixteenBitColumnIsRefused)
{
    tSqliteTestDatabase db(Station.Path());
    // 32767 and -32768 are the ends of the 16-bit range and are stored. One past either end throws
    // tDatabaseError and writes no row, so only two rows remain.
    db.InsertSelection(1, 1, 1, 32767, 1);
    db.InsertSelection(2, 1, 1, -32768, 1);
    EXPECT_THROW(db.InsertSelection(3, 1, 1, 32768, 1), tDatabaseError);
    EXPECT_THROW(db.InsertSelection(3, 1, 1, -32769, 1), tDatabaseError);
    EXPECT_EQ(Selection().size(), 2u);
}

TEST_F(SelectionFixture, DuplicateFunctionOfATestEndsAsOneRowTheFirstInserted)
{
    // The selection as LoadSelectTable builds it: one insert per tXTstFnc row, then duplicates go.
    Fixture.testFunction(1, 20).testFunction(1, 21).testFunction(1, 20);
    tSqliteTestDatabase db(Station.Path());
    int order = 1;
    // FunctionsOfTest gives 20, 21, 20 here, so the rows get orders 1, 2 and 3, and the third
    // repeats function 20.
    for (int f : db.FunctionsOfTest(1))
        db.InsertSelection(f, 1, 9, order++, 1);
    db.EliminateDuplicatesInSelectTable();
    // The third row, function 20 at order 3, goes, and the first one inserted stays.
    EXPECT_EQ(Selection(), (tRows{{"20", "1", "9", "1", "1", "0"}, {"21", "1", "9", "2", "1", "0"}}));
}

TEST_F(SelectionFixture, DuplicatesGoTheFirstOfEachFunctionInRecordOrderStays)
{
    struct tCase {
        std::vector<int> Functions;     // record order; a row's order column holds its position
        std::vector<std::string> Kept;  // positions of the rows that stay
    };
    // Traced for 5, 7, 5, 7, 9, 5: the first 5, the first 7 and the 9 at position 5 stay, so the
    // kept positions are 1, 2 and 5.
    const tCase cases[] = {
        {{}, {}},
        {{5}, {"1"}},
        {{5, 5}, {"1"}},          // the duplicate is the last record
        {{5, 7, 5}, {"1", "2"}},  // the last record again
        {{5, 5, 5, 5}, {"1"}},
        {{5, 7, 5, 7, 9, 5}, {"1", "2", "5"}},
        {{7, 5, 5, 7}, {"1", "2"}},
    };
    for (const tCase& c : cases) {
        // The fixture database is shared by all cases, so the table is cleared before each case's
        // rows go in.
        Fixture.sql("DELETE FROM tSelect");
        for (size_t i = 0; i < c.Functions.size(); ++i)
            Fixture.select(c.Functions[i], 1, 1, static_cast<int>(i) + 1, 1);
        // A fresh database object serves each case, so no cursor or kept statement carries over
        // between cases.
        tSqliteTestDatabase(Station.Path()).EliminateDuplicatesInSelectTable();
        std::vector<std::string> kept;
        // rowid order is record order, the order in which duplicate removal keeps the first row.
        for (const auto& row : Fixture.query("SELECT I_Selected_U_Order FROM tSelect ORDER BY rowid"))
            kept.push_back(row[0]);
        EXPECT_EQ(kept, c.Kept) << "case with " << c.Functions.size() << " records";
    }
}

TEST_F(SelectionFixture, CursorDeletingTheLastRecordStandsOnTheNewLastOne)
{
    Fixture.select(5, 1, 1, 1, 1).select(6, 1, 1, 2, 1).select(7, 1, 1, 3, 1);
    tSqliteTestDatabase db(Station.Path());
    ISelectionCursor& cursor = db.tblSelect();
    cursor.Refresh();
    cursor.First();
    EXPECT_EQ(cursor.RecordCount(), 3);
    cursor.Next();
    cursor.Next();
    EXPECT_EQ(cursor.RecNo(), 3);
    EXPECT_EQ(cursor.FieldAsText("I_Function_ID"), "7");
    // Deleting the last record leaves the cursor on the new last record, function 6 at RecNo 2,
    // rather than past the end.
    cursor.Delete();
    EXPECT_FALSE(cursor.Eof());
    EXPECT_EQ(cursor.RecNo(), 2);
    // Field names are matched without regard to letter case.
    EXPECT_EQ(cursor.FieldAsText("i_function_id"), "6");
    cursor.First();
    cursor.Delete();  // the following record comes under the cursor
    EXPECT_EQ(cursor.FieldAsText("I_Function_ID"), "6");
    cursor.Next();
    // Only function 6 is left, so one Next takes the cursor past the end.
    EXPECT_TRUE(cursor.Eof());

    // Statements change the table behind the cursor; a refresh sees the change.
    db.InsertSelection(8, 1, 1, 4, 1);
    // The refresh reads the table again, and function 6 plus the newly inserted 8 make two rows.
    cursor.Refresh();
    EXPECT_EQ(cursor.RecordCount(), 2);
}

TEST_F(SelectionFixture, BackupThenRestoreGivesTheSameRowsWithLibraryIdZero)
{
    // The sixth argument is the library id. The backed-up and restored rows carry 0 there whatever
    // the table held.
    Fixture.select(20, 1, 9, 1, 1, 77).select(21, 1, 9, 2, 1, 78).select(20, 1, 9, 3, 1, 79);
    // This stale backup row must be gone after BackupSelectTable.
    Fixture.selectOld(99, 9, 9, 9, 9);
    tSqliteTestDatabase db(Station.Path());
    // Backing up also removes the duplicate function 20 at order 3 from tSelect itself, as the
    // size check below shows.
    db.BackupSelectTable();
    const tRows expected{{"20", "1", "9", "1", "1", "0"}, {"21", "1", "9", "2", "1", "0"}};
    EXPECT_EQ(Selection("tSelectOld"), expected);  // duplicates removed first, old backup replaced
    EXPECT_EQ(Selection().size(), 2u);

    db.EmptySelectTable();
    db.InsertSelection(30, 2, 9, 1, 2);
    // The restore replaces the row inserted after the backup with the backed-up rows and leaves
    // tSelectOld as it was.
    db.RestoreSelectTable();
    EXPECT_EQ(Selection(), expected);
    EXPECT_EQ(Selection("tSelectOld"), expected);
}

TEST_F(SelectionFixture, RestoreRemovesDuplicatesOfTheBackup)
{
    // Function 20 appears twice in the backup, and the restore keeps the one at order 1.
    Fixture.selectOld(20, 1, 9, 1, 1).selectOld(20, 1, 9, 2, 1).selectOld(21, 1, 9, 3, 1);
    tSqliteTestDatabase db(Station.Path());
    db.RestoreSelectTable();
    EXPECT_EQ(Selection(), (tRows{{"20", "1", "9", "1", "1", "0"}, {"21", "1", "9", "3", "1", "0"}}));
    // The backup keeps its duplicate; only the restored copy is cleaned.
    EXPECT_EQ(Selection("tSelectOld").size(), 3u);
}

TEST_F(SelectionFixture, FailedRestoreLeavesTheSelectionAsItWas)
{
    // A backup row that this station's tSelect refuses makes the copy fail half-way.
    Fixture.sql("DROP TABLE tSelect; CREATE TABLE tSelect (I_Function_ID INTEGER, I_Column_ID INTEGER, "
                "I_Part_ID INTEGER CHECK (I_Part_ID < 100), I_Selected_U_Order SMALLINT, I_Program_ID INTEGER, "
                "I_Library_ID INTEGER)");
    // The second backup row has part 500, which the CHECK refuses after the first backup row could
    // already be copied.
    Fixture.select(20, 1, 9, 1, 1).selectOld(21, 1, 9, 1, 1).selectOld(22, 1, 500, 2, 1);
    tSqliteTestDatabase db(Station.Path());
    EXPECT_THROW(db.RestoreSelectTable(), tDatabaseError);
    // The original row is still the only one, so the failed restore changed nothing.
    EXPECT_EQ(Selection(), (tRows{{"20", "1", "9", "1", "1", "0"}}));
}

TEST_F(SelectionFixture, DuplicateRemovalOfALargeTableIsOneStatementKeepingEachFunctionsFirstRow)
{
    constexpr int ROWS = 200000;
    constexpr int FUNCTIONS = 1000;
    // Row i gets function 1000 - i % 1000 and order i % 30000. The first 1000 rows therefore carry
    // functions 1000 down to 1 with orders 0 to 999, and every later row repeats one of them.
    Fixture.sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(ROWS - 1) +
                ")\nINSERT INTO tSelect SELECT " + std::to_string(FUNCTIONS) + " - i % " + std::to_string(FUNCTIONS) +
                ", 1, 1, i % 30000, 1, 0 FROM n");
    tSqliteTestDatabase db(Station.Path());
    std::vector<std::string> statements;
    db.SetStatementTrace([&statements](const std::string& sql) { statements.push_back(sql); });
    db.EliminateDuplicatesInSelectTable();

    ASSERT_EQ(statements.size(), 1u);  // one statement: all or nothing, whatever the size
    // The single statement begins with DELETE.
    EXPECT_EQ(statements[0].rfind("DELETE", 0), 0u);
    // The first FUNCTIONS rows, one per function in record order, are the ones left.
    EXPECT_EQ(Fixture.query("SELECT count(*), count(DISTINCT I_Function_ID), max(I_Selected_U_Order), "
                            "min(I_Function_ID), max(I_Function_ID) FROM tSelect"),
              (tRows{{"1000", "1000", "999", "1", "1000"}}));
}
