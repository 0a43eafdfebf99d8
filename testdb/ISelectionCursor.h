#pragma once
// A live cursor over the selection table (tSelect), walking its records in the order they
// were written, the way a desktop-database table cursor does. How a record is identified is
// the adapter's business.
#include <string>

class ISelectionCursor {
public:
    virtual ~ISelectionCursor() = default;

    /// Re-reads the list of records; statements may have changed the table behind the cursor.
    /// The cursor stays on its record when that still exists, else it goes to the first one.
    virtual void Refresh() = 0;
    virtual void First() = 0;
    /// Moves to the following record; past the last one the cursor is at the end.
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    /// 1 for the first record; 0 when the table is empty.
    virtual int RecNo() const = 0;
    virtual int RecordCount() const = 0;
    /// A field of the current record as text (NULL reads as ""), read from the table now.
    virtual std::string FieldAsText(const std::string& field) const = 0;
    /// Deletes the current record. The following record comes under the cursor; when the last
    /// record was deleted, the cursor stands on the new last record (not at the end).
    virtual void Delete() = 0;
};
