/*
 * Keeps the rowids of one table in ascending order and steps through them as records. Each field
 * read and each delete goes to the database by the current rowid. Refresh must run first to load
 * the rowids; until then the cursor is at Eof with no record.
 */
#include "testdb/SqliteTableCursor.h"

#include <algorithm>
#include <utility>

#include "testdb/SqliteDatabase.h"

tSqliteTableCursor::tSqliteTableCursor(tSqliteDatabase& db, std::string table) : FDb(db), FTable(std::move(table)) {}

void tSqliteTableCursor::Refresh()
{
    // Keeps the cursor on the same record across a reload. For example, rows 3, 5, 9 at index 1
    // reload as 3, 5, 7, 9 and the index stays 1; if the rowid is gone, the cursor returns to the
    // first row.
    const int64_t current = HasRecord() ? FRows[FIndex] : -1;
    FRows.clear();
    tSqliteStatement rows = FDb.Prepare("SELECT rowid FROM " + QuotedName(FTable) + " ORDER BY rowid");
    while (rows.Step())
        FRows.push_back(rows.Int64(0));
    const auto at = std::find(FRows.begin(), FRows.end(), current);
    FIndex = at == FRows.end() ? 0 : static_cast<size_t>(at - FRows.begin());
    FEof = FRows.empty();
}

void tSqliteTableCursor::First()
{
    FIndex = 0;
    FEof = FRows.empty();
}

void tSqliteTableCursor::Next()
{
    // On the last row, Next sets Eof but leaves the index there.
    if (FIndex + 1 < FRows.size())
        ++FIndex;
    else
        FEof = true;
}

int tSqliteTableCursor::RecNo() const
{
    return HasRecord() ? static_cast<int>(FIndex) + 1 : 0;
}

std::string tSqliteTableCursor::FieldAsText(const std::string& field) const
{
    if (!HasRecord())
        throw tDatabaseError("test database " + FDb.FileName() + ": table " + FTable + " has no current record");
    tSqliteStatement row =
        FDb.Prepare("SELECT " + QuotedName(field) + " FROM " + QuotedName(FTable) + " WHERE rowid=?");
    row.Bind(1, FRows[FIndex]);
    if (!row.Step())
        throw tDatabaseError("test database " + FDb.FileName() + ": the current record of " + FTable +
                             " was removed by another statement");
    return row.Text(0);
}

void tSqliteTableCursor::Delete()
{
    if (!HasRecord())
        throw tDatabaseError("test database " + FDb.FileName() + ": table " + FTable + " has no record to delete");
    tSqliteStatement remove = FDb.Prepare("DELETE FROM " + QuotedName(FTable) + " WHERE rowid=?");
    remove.Bind(1, FRows[FIndex]);
    remove.Step();
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(FIndex));
    // The index now points at the row after the deleted one. Deleting the last of 3, 5, 9 moves it
    // back to 5; Eof is set only when no rows remain.
    if (FRows.empty()) {
        FIndex = 0;
        FEof = true;
    } else if (FIndex >= FRows.size()) {
        FIndex = FRows.size() - 1;
    }
}
