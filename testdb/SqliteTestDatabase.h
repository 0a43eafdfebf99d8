#pragma once
// The station's test database on SQLite: one file, DataBase/station.db in the program folder.
// Every statement the station issues is written here as the station's own text lines.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testdb/ITestDatabase.h"
#include "testdb/SqliteDatabase.h"
#include "testdb/SqliteTableCursor.h"

class tSqliteTestDatabase : public ITestDatabase {
public:
    static constexpr const char* DATABASE_FOLDER = "DataBase";
    static constexpr const char* DATABASE_FILE = "station.db";

    /// The DataBase folder of the program folder, its name matched without regard to case;
    /// "" when there is none.
    static std::string FindDatabaseFolder(const std::string& programFolder);

    /// Opens DataBase/station.db of the program folder. Never creates a file: a missing or
    /// unreadable database throws tDatabaseError naming the file.
    explicit tSqliteTestDatabase(const std::string& programFolder, bool readOnly = false);

    const std::string& Name() const override { return FDb.FileName(); }
    /// The columns as PRAGMA table_info lists them.
    std::vector<std::string> TableColumns(const std::string& table) override;

    // Start-up.
    tOptionsRow ReadOptions() override;                                 // 1
    std::vector<tChannelDefault> ReadChannelDefaults() override;        // 2
    tConnectorRow ReadConnector() override;                             // 3
    std::vector<tCavityRow> ReadCavityNames(int connectorId) override;  // 4
    std::vector<tCircuitRow> ReadCircuits() override;                   // 5
    std::vector<std::string> ReadPalette() override;                    // 6

    // Loading the selection.
    std::vector<tSelectedFunctionRow> ReadSelectedFunctions() override;  // 7
    std::vector<tCompileRow> ReadSteps(int functionId) override;         // 8
    void ForEachStep(int functionId, const std::function<bool(tCompileRow&)>& take) override;
    std::map<int, std::string> ReadInstructions(int functionId) override;
    std::optional<std::string> ReadPartName(int partId) override;  // 9
    std::optional<std::string> ReadTestName(int testId) override;  // 10
    std::optional<std::string> ReadDepartmentName(int columnId) override;
    std::string ReadShowString(const std::string& testId, int testIdNum, int partIdNum) override;  // 11

    // Selection.
    int GetProgramIDFromSelectTable() override;                                                        // 12
    std::optional<tTestMatch> FindTest(const std::string& name, int department) override;              // 13
    std::vector<int> FunctionsOfTest(int testId) override;                                             // 14
    void EmptySelectTable() override;                                                                  // 15
    std::optional<tFunctionRow> LookupFunction(int functionId) override;                               // 16
    std::optional<int> FunctionTypeOrder(int functionTypeId) override;                                 // 17
    void InsertSelection(int functionId, int testId, int partId, int order, int department) override;  // 18
    void BackupSelectTable() override;                                                                 // 19
    void RestoreSelectTable() override;                                                                // 20
    std::vector<tTestRow> ListTests() override;
    /// One DELETE statement: the first row of each function (by rowid) stays.
    void EliminateDuplicatesInSelectTable() override;

    const std::string& FileName() const { return FDb.FileName(); }
    /// For a private scratch copy only: writes are never synced, the rollback journal stays in
    /// memory and the connection keeps the file locked, since no other process opens the copy
    /// and nothing written to it has to outlive the process.
    void WriteAsScratch();
    /// For a private scratch copy only: indexes on the columns the tools look rows up by, so
    /// that checking thousands of tests neither scans nor indexes a table for each one. They
    /// give every statement the rows it read before, in the same order; a table that is missing
    /// is left to the schema check to report.
    void IndexForLookups();
    /// Called with the text of every statement before it runs (debug log, tests).
    void SetStatementTrace(std::function<void(const std::string&)> trace) { FDb.Trace = std::move(trace); }
    ISelectionCursor& tblSelect() override { return FSelectCursor; }

private:
    /// The statement's lines as a kept statement of the connection; with a value, bound where
    /// the station's text has it.
    template <size_t N>
    tCachedStatement Kept(const char* const (&lines)[N]);
    template <size_t N>
    tCachedStatement Kept(const char* const (&lines)[N], size_t valueLine, int value);
    void CopySelectionRows(const std::string& fromSql, const std::string& intoTable);

    tSqliteDatabase FDb;
    tSqliteTableCursor FSelectCursor;
    std::optional<bool> FHasInstructions;  ///< whether tInstruction exists, asked once
};
