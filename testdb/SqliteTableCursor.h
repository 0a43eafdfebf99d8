/*
 * Declares a cursor that walks a snapshot of one table's rowids.
 */
#pragma once
// The selection cursor on SQLite: one table's records in rowid order.
#include <cstdint>
#include <string>
#include <vector>

#include "testdb/ISelectionCursor.h"

class tSqliteDatabase;

class tSqliteTableCursor : public ISelectionCursor {
public:
    tSqliteTableCursor(tSqliteDatabase& db, std::string table);

    void Refresh() override;
    void First() override;
    void Next() override;
    bool Eof() const override { return FEof; }
    int RecNo() const override;
    int RecordCount() const override { return static_cast<int>(FRows.size()); }
    std::string FieldAsText(const std::string& field) const override;
    void Delete() override;

private:
    // Stays true after Next reaches Eof on a non-empty table, since the index stays on the last
    // row.
    bool HasRecord() const { return FIndex < FRows.size(); }

    tSqliteDatabase& FDb;
    std::string FTable;
    std::vector<int64_t> FRows;  ///< rowids in record order
    size_t FIndex = 0;
    // Starts at Eof with no rows until Refresh loads them.
    bool FEof = true;
};
