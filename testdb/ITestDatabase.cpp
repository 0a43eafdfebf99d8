/*
 * Holds the engine-independent part of the test database: the tables and columns the station
 * needs, checked through an adapter's TableColumns, and default bodies for step walking,
 * instruction reading and duplicate removal that an adapter may override. CheckSchema needs only
 * TableColumns and Name; duplicate removal works only through the tblSelect cursor and relies on
 * its Delete rule.
 */
#include "testdb/ITestDatabase.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Names are matched without regard to case, so i_part_ID in the list finds I_Part_ID in the table.
bool SameNameCaseBlind(const std::string& a, const std::string& b)
{
    return UpperCase(a) == UpperCase(b);
}

// ---- The tables and columns the station needs ------------------------------------------------

struct tTableColumns {
    const char* Table;
    std::vector<const char*> Columns;
    bool ExactOrder;  ///< inserted by position: exactly these columns in this order
};

// Each entry names a table and the columns the station uses in it. Only the two selection tables
// are ExactOrder, since rows go into them by position; for them the list order is the required
// column order.
const tTableColumns STATION_TABLES[] = {
    {"tOptions",
     {"I_TestOptions_U_FailDelay",
      "I_TestOptions_U_Duration",
      "F_TestOptions_U_Options",
      "F_TestOptions_U_OnFail",
      "F_TestOptions_U_Inspect",
      "F_TestOptions_U_Debug",
      "I_TestOptions_U_Stamp",
      "F_TestOptions_U_Change",
      "F_TestOptions_U_Beep",
      "TextStartPosition",
      "TextLength",
      "AutoRunTest",
      "RestoreSelection",
      "PulseDuration",
      "TTLAbort",
      "V24Abort",
      "RunTestST",
      "BypassSignatureTest",
      "TTLBit8",
      "TTLBit7",
      "TTLBit6",
      "TTLBit5",
      "TTLBit4",
      "TTLBit3",
      "TTLBit2",
      "TTLBit1",
      "V24Bit8",
      "V24Bit7",
      "V24Bit6",
      "V24Bit5",
      "V24Bit4",
      "V24Bit3",
      "V24Bit2",
      "V24Bit1"},
     false},
    {"tBoard", {"i_Default_ID", "i_default_U_Channel", "n_default_U_default"}, false},
    {"tConnect", {"i_Connector_ID", "i_connector_U_PinNumber"}, false},
    {"tPart", {"i_Part_ID", "i_Connector_ID", "s_Part_U_Name"}, false},
    {"tCavity", {"i_Connector_ID", "i_Cavity_s_Channel", "s_Cavity_u_Name"}, false},
    {"tCircuit", {"i_part_ID", "i_Circuit_U_Channel", "s_Circuit_U_ID", "s_Circuit_U_Notes"}, false},
    {"tColor", {"s_Color_U_Value"}, false},
    {"tTest", {"I_Test_ID", "S_Test_U_Name", "I_Column_ID", "F_Test_U_Deleted"}, false},
    {"tColumn", {"i_Column_ID", "s_Column_U_Name"}, false},
    {"tXTstFnc", {"I_Test_ID", "I_Function_ID"}, false},
    {"tFunc", {"I_Function_ID", "I_FunctionType_ID", "I_Part_ID"}, false},
    {"tFncType", {"I_FunctionType_ID", "I_FunctionType_U_Order", "s_FunctionType_U_Name"}, false},
    {"tCompile",
     {"i_Function_ID", "i_Compiled_U_State", "I_Compiled_U_Type", "S_Compiled_U_Prompt", "S_Compiled_U_Command",
      "I_Compiled_U_Resistance", "I_Compiled_U_Time", "I_Compiled_U_Recon", "I_Compiled_U_DropOut",
      "I_Compiled_U_Percent", "I_Compiled_U_OnPass", "I_Compiled_U_OnFail"},
     false},
    {"tSelect",
     {"I_Function_ID", "I_Column_ID", "I_Part_ID", "I_Selected_U_Order", "I_Program_ID", "I_Library_ID"},
     true},
    {"tSelectOld",
     {"I_Function_ID", "I_Column_ID", "I_Part_ID", "I_Selected_U_Order", "I_Program_ID", "I_Library_ID"},
     true},
};

}  // namespace

// Stops at the first fault, so one message names one table or column. For an ExactOrder table each
// column must sit at its own index: if tSelect begins I_Column_ID, I_Function_ID, then
// I_Function_ID is found at index 1, not 0, and the error asks for it in place 1.
void ITestDatabase::CheckSchema()
{
    for (const tTableColumns& table : STATION_TABLES) {
        const std::vector<std::string> present = TableColumns(table.Table);
        if (present.empty())
            throw tDatabaseError("test database " + Name() + ": table " + table.Table + " is missing");
        for (size_t i = 0; i < table.Columns.size(); ++i) {
            const std::string column = table.Columns[i];
            const auto found = std::find_if(present.begin(), present.end(),
                                            [&](const std::string& p) { return SameNameCaseBlind(p, column); });
            if (found == present.end())
                throw tDatabaseError("test database " + Name() + ": table " + table.Table + " has no column " + column);
            if (table.ExactOrder && static_cast<size_t>(found - present.begin()) != i)
                throw tDatabaseError("test database " + Name() + ": table " + table.Table + " must have column " +
                                     column + " in place " + std::to_string(i + 1));
        }
        // The position checks let extra trailing columns through; this count catches them, e.g. a
        // seventh column in tSelectOld gives "must have exactly 6 columns, it has 7".
        if (table.ExactOrder && present.size() != table.Columns.size())
            throw tDatabaseError("test database " + Name() + ": table " + table.Table + " must have exactly " +
                                 std::to_string(table.Columns.size()) + " columns, it has " +
                                 std::to_string(present.size()));
    }
}

// This default has no tInstruction to read, so every function gets an empty map.
std::map<int, std::string> ITestDatabase::ReadInstructions(int /*functionId*/)
{
    return {};
}

// Reads all steps at once through ReadSteps and hands each row to take by reference, in order; a
// false from take skips the remaining rows.
void ITestDatabase::ForEachStep(int functionId, const std::function<bool(tCompileRow&)>& take)
{
    for (tCompileRow& row : ReadSteps(functionId))
        if (!take(row))
            return;
}

void ITestDatabase::EliminateDuplicatesInSelectTable()
{
    ISelectionCursor& cursor = tblSelect();
    cursor.Refresh();
    cursor.First();
    // Function IDs are compared as the cursor's text, so two records are duplicates only when
    // their texts are identical.
    std::set<std::string> seen;
    while (!cursor.Eof()) {
        const std::string functionId = cursor.FieldAsText("I_Function_ID");
        if (seen.insert(functionId).second) {
            cursor.Next();
            continue;
        }
        // Taken before Delete: deleting the last record leaves the cursor on the new last record,
        // already seen, and without the Next its ID would be found in seen and it would be deleted
        // too. With IDs 5, 7, 5 the third record is RecNo 3 of 3; deletion lands on 7, and Next
        // reaches the end.
        const bool wasLast = cursor.RecNo() == cursor.RecordCount();
        cursor.Delete();
        if (wasLast)
            cursor.Next();
    }
}
