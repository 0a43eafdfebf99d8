#pragma once
// The station's test database as the station sees it: the statements it issues, the check of
// the tables and columns it needs, and the cursor over the selection. The readers return plain
// rows and leave placing them into the station's tables to the caller (channel numbers are
// returned as stored and must be range-checked there). Nothing here names an engine: an adapter
// (SQLite today) writes the statements in its own dialect.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testdb/DatabaseError.h"
#include "testdb/ISelectionCursor.h"

/// tOptions, first row (statement 1 reads every column by name).
struct tOptionsRow {
    bool Found = false;  ///< false: no row, every option 0 or false
    int FailDelaySeconds = 0;
    int DurationMs = 0;
    bool bRepeatOp = false;
    bool bExitOnFail = false;
    bool bInsp = false;
    bool bDebug = false;
    int iStamp = 0;
    bool bChange = false;
    bool bBeep = false;
    int TextStartPosition = 0;
    int TextLength = 0;
    bool bAutoRunTest = false;
    bool bRestoreSelection = false;
    int PulseDuration = 0;
    bool TTLAbortFlag = false;
    bool V24AbortFlag = false;
    bool RunTestStndFlag = false;
    bool NoSignatureTest = false;
    bool TTLBitFlag[9] = {};  ///< index 1..8 = TTLBit1..TTLBit8; 0 unused
    bool V24BitFlag[9] = {};  ///< index 1..8 = V24Bit1..V24Bit8; 0 unused
};

struct tChannelDefault {
    int Channel = 0;
    double Value = 0;
};

struct tConnectorRow {
    bool Found = false;
    int ConnectorId = 0;  ///< 0 when not found
    int PinNumber = 48;   ///< 48 when not found
};

struct tCavityRow {
    int Channel = 0;
    std::string Name;
};

struct tCircuitRow {
    int Channel = 0;
    std::string CircuitId;
    std::string Notes;
};

/// One row of the selection query; the IDs both as the engine's text and as numbers.
struct tSelectedFunctionRow {
    std::string FunctionId;
    std::string FunctionName;
    std::string TestId;
    std::string PartId;
    int FunctionIdNum = 0;
    int TestIdNum = 0;
    int PartIdNum = 0;
};

/// One row of tCompile (fixtures build it with designated initializers, every member has one).
struct tCompileRow {
    int FunctionId = 0;
    int State = 0;
    int Type = 0;
    std::string Prompt{};
    std::string Command{};
    int Resistance = 0;
    int Time = 0;
    int Recon = 0;
    int DropOut = 0;
    int Percent = 0;
    int OnPass = 0;
    int OnFail = 0;
    /// The first integer column whose stored value is not a 32-bit integer (text, NULL, a
    /// fraction, too large), with that value as text; empty when all are sound. The field
    /// then reads 0 and the loader refuses the step.
    std::string BadColumn{};
    std::string BadValue{};
};

struct tTestMatch {
    int TestId = 0;
    int ColumnId = 0;
};

struct tFunctionRow {
    int PartId = 0;
    int FunctionTypeId = 0;
};

/// A test of the database (stationtool's listing).
struct tTestRow {
    int TestId = 0;
    std::string Name;
    int ColumnId = 0;
};

/// Every failure is a tDatabaseError naming the database (Name()) and, where known, the table
/// or column.
class ITestDatabase {
public:
    virtual ~ITestDatabase() = default;

    /// The database as error texts name it (for a file, its path).
    virtual const std::string& Name() const = 0;

    /// The columns of a table in their order; empty when there is no such table.
    virtual std::vector<std::string> TableColumns(const std::string& table) = 0;

    // Start-up.
    virtual tOptionsRow ReadOptions() = 0;                                 // 1
    virtual std::vector<tChannelDefault> ReadChannelDefaults() = 0;        // 2
    virtual tConnectorRow ReadConnector() = 0;                             // 3
    virtual std::vector<tCavityRow> ReadCavityNames(int connectorId) = 0;  // 4
    virtual std::vector<tCircuitRow> ReadCircuits() = 0;                   // 5
    virtual std::vector<std::string> ReadPalette() = 0;                    // 6

    // Loading the selection.
    virtual std::vector<tSelectedFunctionRow> ReadSelectedFunctions() = 0;  // 7
    virtual std::vector<tCompileRow> ReadSteps(int functionId) = 0;         // 8
    /// Statement 8 one row at a time: take gets each step in step order and returns false to
    /// stop the walk. Loading a large test keeps one row in hand instead of all of them; this
    /// default reads them all through ReadSteps.
    virtual void ForEachStep(int functionId, const std::function<bool(tCompileRow&)>& take);
    /// The operator's instruction texts of a function's steps by step state (tInstruction);
    /// none when the database has no such table, as this default says.
    virtual std::map<int, std::string> ReadInstructions(int functionId);
    virtual std::optional<std::string> ReadPartName(int partId) = 0;  // 9
    virtual std::optional<std::string> ReadTestName(int testId) = 0;  // 10
    /// The name of a department (a row of tColumn), for the run journal.
    virtual std::optional<std::string> ReadDepartmentName(int columnId) = 0;
    /// "COLUMN " + test name when testId is not "0", else "PART " + part name; with no row the
    /// name is empty.
    virtual std::string ReadShowString(const std::string& testId, int testIdNum, int partIdNum) = 0;  // 11

    // Selection.
    virtual int GetProgramIDFromSelectTable() = 0;  // 12
    /// The first test whose upper-cased name contains the upper-cased name, within the
    /// department when it is not 0; deleted tests are never found. The name is a bound value.
    virtual std::optional<tTestMatch> FindTest(const std::string& name, int department) = 0;  // 13
    virtual std::vector<int> FunctionsOfTest(int testId) = 0;                                 // 14
    virtual void EmptySelectTable() = 0;                                                      // 15
    virtual std::optional<tFunctionRow> LookupFunction(int functionId) = 0;                   // 16
    virtual std::optional<int> FunctionTypeOrder(int functionTypeId) = 0;                     // 17
    /// Throws when the order does not fit the 16-bit column I_Selected_U_Order.
    virtual void InsertSelection(int functionId, int testId, int partId, int order, int department) = 0;  // 18
    /// Duplicates removed first, then tSelect copied over tSelectOld in one transaction.
    virtual void BackupSelectTable() = 0;  // 19
    /// tSelectOld copied over tSelect in one transaction, then duplicates removed.
    virtual void RestoreSelectTable() = 0;  // 20

    /// Every test that is not deleted, in id order (stationtool; the station does not ask).
    virtual std::vector<tTestRow> ListTests() = 0;

    /// The live cursor over tSelect.
    virtual ISelectionCursor& tblSelect() = 0;

    /// Every table and column the station uses must exist, and the selection tables must have
    /// their six columns in order; otherwise throws tDatabaseError naming the table or column.
    void CheckSchema();
    /// Keeps the first record of each function in record order, deletes later ones. This
    /// walks the selection cursor record by record; an adapter that can do it in one statement
    /// overrides it (a selection may hold a million rows).
    virtual void EliminateDuplicatesInSelectTable();
};
