/*
 * Wraps one SQLite connection: tSqliteDatabase opens it and prepares statements, tSqliteStatement
 * owns one prepared statement and reads its columns, tCachedStatement lends a statement kept in
 * the connection's cache, and tSqliteTransaction brackets work in BEGIN and COMMIT or ROLLBACK.
 * Statements hold a reference to their database for error texts, so they must end before it does.
 * A holder marks its cache entry as held, so a second request for the same text gets a fresh,
 * owned statement.
 */
#include "testdb/SqliteDatabase.h"

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <utility>

namespace {
/// How long a statement waits for a lock held by another process before it fails.
const int BUSY_TIMEOUT_MS = 2000;

bool SameNameCaseBlind(const std::string& a, const std::string& b)
{
    // Equal length first, then byte by byte through unsigned char, so bytes above 127 are valid
    // tolower arguments.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// READ_WRITE lacks SQLITE_OPEN_CREATE, so a missing file fails to open instead of appearing as an
// empty database.
int OpenFlags(tSqliteDatabase::tMode mode)
{
    switch (mode) {
    case tSqliteDatabase::tMode::READ_ONLY:
        return SQLITE_OPEN_READONLY;
    case tSqliteDatabase::tMode::CREATE:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case tSqliteDatabase::tMode::READ_WRITE:
        break;
    }
    return SQLITE_OPEN_READWRITE;
}

/// The first line of a statement, enough to recognise it in an error text.
std::string FirstLine(const std::string& sql)
{
    return sql.substr(0, sql.find('\n'));
}
}  // namespace

tSqliteDatabase::tSqliteDatabase(const std::string& fileName, tMode mode) : FFileName(fileName)
{
    // SQLITE_OPEN_NOMUTEX leaves the connection unserialized, so it must be used from one thread
    // at a time.
    const int rc = sqlite3_open_v2(fileName.c_str(), &FDb, OpenFlags(mode) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still return a handle, whose message is more specific than the code's;
        // that handle must still be closed.
        const std::string message = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
        sqlite3_close(FDb);
        FDb = nullptr;
        throw tDatabaseError("test database " + fileName + ": cannot open: " + message);
    }
    sqlite3_busy_timeout(FDb, BUSY_TIMEOUT_MS);
}

struct tSqliteDatabase::tCacheEntry {
    tSqliteStatement Statement;
    bool Held = false;
};

tSqliteDatabase::~tSqliteDatabase()
{
    FCache.clear();  // a statement left unfinalized would keep the connection open
    sqlite3_close(FDb);
}

std::string tSqliteDatabase::Failure(const std::string& what) const
{
    return "test database " + FFileName + ": " + what + ": " + sqlite3_errmsg(FDb);
}

tSqliteStatement tSqliteDatabase::Prepare(const std::string& sql)
{
    if (Trace)
        Trace(sql);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw tDatabaseError(Failure("statement \"" + FirstLine(sql) + "\""));
    }
    return tSqliteStatement(*this, stmt, sql);
}

// Statements are found by exact text, so the same SQL spelt differently gets its own entry.
// Tracing is switched off around Prepare and restored on both the normal and the throwing path.
// When the entry is held, e.g. the same statement requested while an outer loop still steps it, a
// fresh owned statement is returned so the outer one keeps its row.
tCachedStatement tSqliteDatabase::Cached(const std::string& sql)
{
    auto entry = FCache.find(sql);
    if (entry == FCache.end()) {
        const std::function<void(const std::string&)> trace = std::exchange(Trace, nullptr);
        try {
            entry = FCache.emplace(sql, std::make_unique<tCacheEntry>(tCacheEntry{Prepare(sql), false})).first;
        } catch (...) {
            Trace = trace;
            throw;
        }
        Trace = trace;
    }
    if (entry->second->Held) {
        const std::function<void(const std::string&)> trace = std::exchange(Trace, nullptr);
        try {
            tCachedStatement fresh(Prepare(sql));
            Trace = trace;
            return fresh;
        } catch (...) {
            Trace = trace;
            throw;
        }
    }
    tSqliteStatement& statement = entry->second->Statement;
    // Reset and ClearBindings undo the previous holder's state; that holder's handle reset the
    // statement but left its bindings.
    statement.Reset();
    statement.ClearBindings();
    return tCachedStatement(&statement, &entry->second->Held);
}

void tSqliteDatabase::Execute(const std::string& sql)
{
    // Any rows are stepped through and discarded; the statement is finalized when it goes out of
    // scope.
    tSqliteStatement statement = Prepare(sql);
    while (statement.Step()) {
    }
}

void tSqliteDatabase::ExecuteScript(const std::string& sql)
{
    char* error = nullptr;
    // sqlite3_exec stops at the first failing statement; the statements before it stay applied
    // unless the script opened its own transaction.
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw tDatabaseError("test database " + FFileName + ": script failed: " + message);
    }
}

tSqliteStatement::tSqliteStatement(tSqliteDatabase& db, sqlite3_stmt* stmt, std::string sql)
        : FDb(db), FStmt(stmt), FSql(std::move(sql))
{}

tSqliteStatement::~tSqliteStatement()
{
    sqlite3_finalize(FStmt);
}

tSqliteStatement::tSqliteStatement(tSqliteStatement&& other) noexcept
        : FDb(other.FDb), FStmt(std::exchange(other.FStmt, nullptr)), FSql(std::move(other.FSql)), FRow(other.FRow)
{}

void tSqliteStatement::Bind(int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes the engine copy the text, so the string may end before the statement
    // runs.
    if (sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw tDatabaseError(FDb.Failure("binding parameter " + std::to_string(index)));
}

void tSqliteStatement::Bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(FStmt, index, value) != SQLITE_OK)
        throw tDatabaseError(FDb.Failure("binding parameter " + std::to_string(index)));
}

void tSqliteStatement::Bind(int index, double value)
{
    if (sqlite3_bind_double(FStmt, index, value) != SQLITE_OK)
        throw tDatabaseError(FDb.Failure("binding parameter " + std::to_string(index)));
}

bool tSqliteStatement::Step()
{
    // FRow counts the rows returned since the last Reset; Where falls back to it when no rowid can
    // be found.
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) {
        ++FRow;
        return true;
    }
    if (rc == SQLITE_DONE)
        return false;
    throw tDatabaseError(FDb.Failure("statement \"" + FirstLine(FSql) + "\""));
}

void tSqliteStatement::Reset()
{
    sqlite3_reset(FStmt);
    FRow = 0;
}

void tSqliteStatement::ClearBindings()
{
    sqlite3_clear_bindings(FStmt);
}

// Lends the cached statement and marks its entry held until this handle ends.
tCachedStatement::tCachedStatement(tSqliteStatement* cached, bool* held) : FStatement(cached), FHeld(held)
{
    *FHeld = true;
}

// A fresh statement is owned here and has no held mark; it is finalized with FOwn instead of being
// reset.
tCachedStatement::tCachedStatement(tSqliteStatement&& own)
        : FOwn(std::make_unique<tSqliteStatement>(std::move(own))), FStatement(FOwn.get())
{}

// The moved-from handle keeps neither pointer, so only the new one resets the statement and clears
// the mark.
tCachedStatement::tCachedStatement(tCachedStatement&& other) noexcept
        : FOwn(std::move(other.FOwn)), FStatement(std::exchange(other.FStatement, nullptr)),
          FHeld(std::exchange(other.FHeld, nullptr))
{}

tCachedStatement::~tCachedStatement()
{
    // Reset at once: a statement left part-read would keep the database's read lock.
    if (FStatement != nullptr && FOwn == nullptr)
        FStatement->Reset();
    if (FHeld != nullptr)
        *FHeld = false;
}

int tSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}

std::string tSqliteStatement::ColumnName(int column) const
{
    const char* name = sqlite3_column_name(FStmt, column);
    return name ? name : "";
}

int tSqliteStatement::ColumnIndex(const std::string& name) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (SameNameCaseBlind(ColumnName(i), name))
            return i;
    throw tDatabaseError("test database " + FDb.FileName() + ": no column " + name + " in the result of \"" +
                         FirstLine(FSql) + "\"");
}

bool tSqliteStatement::IsNull(int column) const
{
    return sqlite3_column_type(FStmt, column) == SQLITE_NULL;
}

int64_t tSqliteStatement::Int64(int column) const
{
    return sqlite3_column_int64(FStmt, column);
}

// A stored 3000000000 is read whole as a 64-bit value and then refused, with Where naming the
// table, column and row.
int tSqliteStatement::Int(int column) const
{
    const int64_t value = Int64(column);
    if (value < INT_MIN || value > INT_MAX)
        throw tDatabaseError(Where(column) + " holds " + std::to_string(value) + ", outside the 32-bit range");
    return static_cast<int>(value);
}

std::optional<int> tSqliteStatement::StrictInt(int column) const
{
    // Only INTEGER storage passes: a REAL such as 2.0, text such as "5" and NULL all give nothing,
    // where Int64 would convert them.
    if (sqlite3_column_type(FStmt, column) != SQLITE_INTEGER)
        return std::nullopt;
    const int64_t value = Int64(column);
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

namespace {
/// The rowid of the one row of table whose column holds value; none when no row or several do
/// (or the table has no rowid). Run on the bare connection: it is no statement of the station's.
std::optional<int64_t> RowidHolding(sqlite3* db, const char* table, const char* column, int64_t value)
{
    // LIMIT 2 is enough to tell one holding row from several. A prepare, bind or step failure
    // leaves rowid empty, which sends Where to its row-of-result fallback.
    const std::string sql = "SELECT rowid FROM " + QuotedName(table) + " WHERE " + QuotedName(column) + " = ?1 LIMIT 2";
    sqlite3_stmt* stmt = nullptr;
    std::optional<int64_t> rowid;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) == SQLITE_OK &&
        sqlite3_bind_int64(stmt, 1, value) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        rowid = sqlite3_column_int64(stmt, 0);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            rowid.reset();
    }
    sqlite3_finalize(stmt);
    return rowid;
}
}  // namespace

std::string tSqliteStatement::Where(int column) const
{
    // The table the column comes from (an expression column has none). The row is named by its
    // rowid, which a person finds in the table; a statement's own row count is not, since the
    // statement filters and orders the rows.
    const char* table = sqlite3_column_table_name(FStmt, column);
    const char* origin = sqlite3_column_origin_name(FStmt, column);
    std::optional<int64_t> rowid;
    // Without a table (an expression column) or an origin column no lookup is made, and the text
    // names the statement's own row, e.g. "row 3 of the result".
    if (table != nullptr && origin != nullptr)
        rowid = RowidHolding(sqlite3_db_handle(FStmt), table, origin, Int64(column));
    const std::string row =
        rowid ? "rowid " + std::to_string(*rowid) : "row " + std::to_string(FRow) + " of the result";
    return "test database " + FDb.FileName() + ": table " + (table ? table : "(expression)") + ", column " +
           ColumnName(column) + ", " + row;
}

double tSqliteStatement::Real(int column) const
{
    return sqlite3_column_double(FStmt, column);
}

std::string tSqliteStatement::Text(int column) const
{
    // NULL gives a null pointer, read as empty. The length comes from sqlite3_column_bytes after
    // sqlite3_column_text, so embedded zero bytes are kept.
    const unsigned char* text = sqlite3_column_text(FStmt, column);
    if (!text)
        return "";
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(FStmt, column)));
}

tSqliteTransaction::tSqliteTransaction(tSqliteDatabase& db) : FDb(db)
{
    // If BEGIN throws, the constructor fails, no object exists and no ROLLBACK follows.
    FDb.Execute("BEGIN");
}

tSqliteTransaction::~tSqliteTransaction()
{
    if (!FOpen)
        return;
    try {
        FDb.Execute("ROLLBACK");
    } catch (const tDatabaseError&) {
        // A failed statement may already have ended the transaction; nothing is left to undo.
    }
}

void tSqliteTransaction::Commit()
{
    // FOpen is cleared only after COMMIT succeeds; a failed COMMIT leaves the destructor to try
    // ROLLBACK.
    FDb.Execute("COMMIT");
    FOpen = false;
}

// Wraps the name in double quotes and doubles each embedded one: a"b becomes "a""b".
std::string QuotedName(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}
