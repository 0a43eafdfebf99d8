#pragma once
// The station's test database: one SQLite file, DataBase/station.db in the program folder.
// Every statement the station issues lives here, written as the station's own text lines; the
// readers return plain rows and leave placing them into the station's tables to the caller
// (channel numbers are returned as stored and must be range-checked there).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/SqliteDatabase.h"
#include "model/SqliteTableCursor.h"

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
};

struct tTestMatch {
    int TestId = 0;
    int ColumnId = 0;
};

struct tFunctionRow {
    int PartId = 0;
    int FunctionTypeId = 0;
};

class tTestDatabase {
public:
    static constexpr const char* DATABASE_FOLDER = "DataBase";
    static constexpr const char* DATABASE_FILE = "station.db";

    /// The DataBase folder of the program folder, its name matched without regard to case;
    /// "" when there is none.
    static std::string FindDatabaseFolder(const std::string& programFolder);

    /// Opens DataBase/station.db of the program folder. Never creates a file: a missing or
    /// unreadable database throws tDatabaseError naming the file.
    explicit tTestDatabase(const std::string& programFolder, bool readOnly = false);

    /// Every table and column the station uses must exist, and the selection tables must have
    /// their six columns in order; otherwise throws tDatabaseError naming the table or column.
    void CheckSchema();

    // Start-up.
    tOptionsRow ReadOptions();                                // 1
    std::vector<tChannelDefault> ReadChannelDefaults();       // 2
    tConnectorRow ReadConnector();                            // 3
    std::vector<tCavityRow> ReadCavityNames(int connectorId); // 4
    std::vector<tCircuitRow> ReadCircuits();                  // 5
    std::vector<std::string> ReadPalette();                   // 6

    // Loading the selection.
    std::vector<tSelectedFunctionRow> ReadSelectedFunctions(); // 7
    std::vector<tCompileRow> ReadSteps(int functionId);        // 8
    std::optional<std::string> ReadPartName(int partId);       // 9
    std::optional<std::string> ReadTestName(int testId);       // 10
    /// "COLUMN " + test name when testId is not "0", else "PART " + part name; with no row the
    /// name is empty.
    std::string ReadShowString(const std::string& testId, int testIdNum, int partIdNum); // 11

    // Selection.
    int GetProgramIDFromSelectTable();                                     // 12
    /// The first test whose upper-cased name contains the upper-cased name, within the
    /// department when it is not 0; deleted tests are never found. The name is a bound value.
    std::optional<tTestMatch> FindTest(const std::string& name, int department); // 13
    std::vector<int> FunctionsOfTest(int testId);                         // 14
    void EmptySelectTable();                                              // 15
    std::optional<tFunctionRow> LookupFunction(int functionId);           // 16
    std::optional<int> FunctionTypeOrder(int functionTypeId);             // 17
    /// Throws when the order does not fit the 16-bit column I_Selected_U_Order.
    void InsertSelection(int functionId, int testId, int partId, int order, int department); // 18
    void BackupSelectTable();  // 19, duplicates removed first
    void RestoreSelectTable(); // 20, duplicates removed after
    /// Keeps the first record of each function in record order, deletes later ones.
    void EliminateDuplicatesInSelectTable();

    const std::string& FileName() const { return FDb.FileName(); }
    /// Called with the text of every statement before it runs (debug log, tests).
    void SetStatementTrace(std::function<void(const std::string&)> trace) { FDb.Trace = std::move(trace); }
    /// The live cursor over tSelect.
    tSqliteTableCursor& tblSelect() { return FSelectCursor; }

private:
    void CopySelectionRows(const std::string& fromSql, const std::string& intoTable);

    tSqliteDatabase FDb;
    tSqliteTableCursor FSelectCursor;
};
