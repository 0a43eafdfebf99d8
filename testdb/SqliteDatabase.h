#pragma once
// A thin RAII layer over the SQLite C API: one connection, its prepared statements and its
// transactions. Every failure becomes a tDatabaseError whose text names the database file.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "testdb/DatabaseError.h"

struct sqlite3;
struct sqlite3_stmt;

class tSqliteStatement;
class tCachedStatement;

/// A table or column name as a quoted SQL identifier.
std::string QuotedName(const std::string& name);

class tSqliteDatabase {
public:
    enum class tMode { READ_WRITE, READ_ONLY, CREATE };

    /// Opens the file. READ_WRITE and READ_ONLY never create it; only CREATE (the tools and the
    /// test builders) makes a new file.
    tSqliteDatabase(const std::string& fileName, tMode mode);
    ~tSqliteDatabase();
    tSqliteDatabase(const tSqliteDatabase&) = delete;
    tSqliteDatabase& operator=(const tSqliteDatabase&) = delete;

    tSqliteStatement Prepare(const std::string& sql);
    /// The statement prepared once and kept for the life of the connection, found by its text;
    /// values are bound to it, never spliced in. Handed out reset with no values bound; the
    /// handle resets it again when it ends. Not traced: the caller traces what it stands for.
    /// A statement still held is prepared afresh for a second holder.
    tCachedStatement Cached(const std::string& sql);
    /// Runs one statement that returns no rows.
    void Execute(const std::string& sql);
    /// Runs a script of several statements (schema and data files).
    void ExecuteScript(const std::string& sql);

    const std::string& FileName() const { return FFileName; }
    /// The error text for a failed call: file name, what was being done, the engine's message.
    std::string Failure(const std::string& what) const;

    /// Called with the text of every statement prepared, before it runs.
    std::function<void(const std::string&)> Trace;

private:
    friend class tCachedStatement;
    struct tCacheEntry;

    sqlite3* FDb = nullptr;
    std::string FFileName;
    std::map<std::string, std::unique_ptr<tCacheEntry>> FCache;  ///< finalized before the connection closes
};

/// One prepared statement; released when it goes out of scope, on every path.
class tSqliteStatement {
public:
    tSqliteStatement(tSqliteDatabase& db, sqlite3_stmt* stmt, std::string sql);
    ~tSqliteStatement();
    tSqliteStatement(tSqliteStatement&& other) noexcept;
    tSqliteStatement& operator=(tSqliteStatement&&) = delete;
    tSqliteStatement(const tSqliteStatement&) = delete;
    tSqliteStatement& operator=(const tSqliteStatement&) = delete;

    void Bind(int index, const std::string& text);
    void Bind(int index, int64_t value);
    void Bind(int index, double value);

    /// Advances to the next row; false at the end (and for statements without rows).
    bool Step();
    /// Back to before the first row, bindings kept, so the statement runs again.
    void Reset();
    /// Every bound value back to NULL.
    void ClearBindings();
    /// The text error messages quote from here on (a kept statement shows the values of its use).
    void ShowAs(const std::string& sql) { FSql = sql; }

    int ColumnCount() const;
    std::string ColumnName(int column) const;
    /// Position of a column of the result, names compared without regard to case; throws when
    /// the result has no such column.
    int ColumnIndex(const std::string& name) const;

    bool IsNull(int column) const;
    /// A 32-bit integer column; a value that does not fit is an error, not a silent cut.
    int Int(int column) const;
    int Int(const std::string& name) const { return Int(ColumnIndex(name)); }
    int64_t Int64(int column) const;
    /// The column when it holds a whole number within 32 bits; nothing for text, NULL, a
    /// fraction or a number that does not fit.
    std::optional<int> StrictInt(int column) const;
    bool Logical(const std::string& name) const { return Int64(ColumnIndex(name)) != 0; }
    double Real(int column) const;
    /// The column as text; NULL reads as the empty text, numbers as their decimal digits.
    std::string Text(int column) const;
    std::string Text(const std::string& name) const { return Text(ColumnIndex(name)); }

private:
    tSqliteDatabase& FDb;
    /// "test database F: table T, column C, rowid N": where a bad value sits (the statement's
    /// own row number, "row N of the result", when no one row of the table holds the value).
    std::string Where(int column) const;

    sqlite3_stmt* FStmt;
    std::string FSql;
    int FRow = 0;  ///< rows stepped so far: the current row's number from 1
};

/// A statement of the connection's cache while one caller holds it; reset when it ends.
class tCachedStatement {
public:
    tCachedStatement(tCachedStatement&& other) noexcept;
    ~tCachedStatement();
    tCachedStatement& operator=(tCachedStatement&&) = delete;
    tCachedStatement(const tCachedStatement&) = delete;
    tCachedStatement& operator=(const tCachedStatement&) = delete;

    tSqliteStatement& operator*() const { return *FStatement; }
    tSqliteStatement* operator->() const { return FStatement; }

private:
    friend class tSqliteDatabase;
    tCachedStatement(tSqliteStatement* cached, bool* held);
    explicit tCachedStatement(tSqliteStatement&& own);

    std::unique_ptr<tSqliteStatement> FOwn;  ///< a fresh statement when the cached one was held
    tSqliteStatement* FStatement;
    bool* FHeld = nullptr;  ///< the cache entry's mark, cleared when this ends
};

/// BEGIN on construction; ROLLBACK on destruction unless Commit was called.
class tSqliteTransaction {
public:
    explicit tSqliteTransaction(tSqliteDatabase& db);
    ~tSqliteTransaction();
    tSqliteTransaction(const tSqliteTransaction&) = delete;
    tSqliteTransaction& operator=(const tSqliteTransaction&) = delete;
    void Commit();

private:
    tSqliteDatabase& FDb;
    bool FOpen = true;
};
