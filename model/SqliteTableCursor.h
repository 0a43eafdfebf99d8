#pragma once
// A live cursor over one table, walking its records in rowid order the way a desktop-database
// table cursor does: refresh, first, next, end test, record number and count, delete.
#include <cstdint>
#include <string>
#include <vector>

class tSqliteDatabase;

class tSqliteTableCursor {
public:
    tSqliteTableCursor(tSqliteDatabase& db, std::string table);

    /// Re-reads the list of records; statements may have changed the table behind the cursor.
    /// The cursor stays on its record when that still exists, else it goes to the first one.
    void Refresh();
    void First();
    /// Moves to the following record; past the last one the cursor is at the end.
    void Next();
    bool Eof() const { return FEof; }
    /// 1 for the first record; 0 when the table is empty.
    int RecNo() const;
    int RecordCount() const { return static_cast<int>(FRows.size()); }
    /// A field of the current record as text (NULL reads as ""), read from the table now.
    std::string FieldAsText(const std::string& field) const;
    /// Deletes the current record. The following record comes under the cursor; when the last
    /// record was deleted, the cursor stands on the new last record (not at the end).
    void Delete();

private:
    bool HasRecord() const { return FIndex < FRows.size(); }

    tSqliteDatabase& FDb;
    std::string FTable;
    std::vector<int64_t> FRows;  ///< rowids in record order
    size_t FIndex = 0;
    bool FEof = true;
};
