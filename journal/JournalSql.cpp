// The journal's statements over the SQLite C API.
#include "journal/JournalSql.h"

#include <sqlite3.h>

#include <cstring>

std::string JournalFailure(sqlite3* db, const std::string& what)
{
    // A null handle gets "out of memory", since SQLite leaves no handle only when it cannot
    // allocate one; the file part is empty when SQLite names no file.
    const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    const char* message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    return "journal " + std::string(file != nullptr ? file : "") + ": " + what + ": " + message;
}

void JournalExecute(sqlite3* db, const std::string& sql)
{
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw tJournalError(JournalFailure(db, sql.substr(0, sql.find(' '))));
}

tJournalStatement::tJournalStatement(sqlite3* db, const std::string& sql) : FDb(db)
{
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &FStmt, nullptr) != SQLITE_OK) {
        // A throwing constructor never reaches the destructor, so any statement SQLite made is
        // finalized here; finalizing a null statement does nothing.
        sqlite3_finalize(FStmt);
        throw tJournalError(JournalFailure(db, "prepare"));
    }
}

tJournalStatement::~tJournalStatement()
{
    sqlite3_finalize(FStmt);
}

tJournalStatement& tJournalStatement::Reset()
{
    // Resetting and clearing together means a parameter left unbound in this use reads as NULL,
    // not as the last use's value.
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
    return *this;
}

tJournalStatement& tJournalStatement::Bind(int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may be gone once Bind returns.
    if (sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw tJournalError(JournalFailure(FDb, "bind"));
    return *this;
}

tJournalStatement& tJournalStatement::Bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(FStmt, index, value) != SQLITE_OK)
        throw tJournalError(JournalFailure(FDb, "bind"));
    return *this;
}

tJournalStatement& tJournalStatement::Bind(int index, double value)
{
    if (sqlite3_bind_double(FStmt, index, value) != SQLITE_OK)
        throw tJournalError(JournalFailure(FDb, "bind"));
    return *this;
}

tJournalStatement& tJournalStatement::BindNull(int index)
{
    sqlite3_bind_null(FStmt, index);
    return *this;
}

bool tJournalStatement::Step()
{
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message is taken before the reset, and the reset lets the statement be used again after
    // the throw.
    const std::string failure = JournalFailure(FDb, "step");
    sqlite3_reset(FStmt);
    throw tJournalError(failure);
}

void tJournalStatement::Run()
{
    while (Step()) {
    }
}

bool tJournalStatement::IsNull(int column) const
{
    return sqlite3_column_type(FStmt, column) == SQLITE_NULL;
}

int64_t tJournalStatement::Int(int column) const
{
    // The column readers hold only while the last Step returned true; a NULL reads as 0.
    return sqlite3_column_int64(FStmt, column);
}

double tJournalStatement::Real(int column) const
{
    return sqlite3_column_double(FStmt, column);
}

std::string tJournalStatement::Text(int column) const
{
    const unsigned char* text = sqlite3_column_text(FStmt, column);
    // The text is read before its byte count, in the order SQLite asks for these two calls; a NULL
    // column gives an empty string.
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(sqlite3_column_bytes(FStmt, column)))
                           : std::string();
}

int tJournalStatement::Parameter(const char* name) const
{
    const int index = sqlite3_bind_parameter_index(FStmt, (std::string(":") + name).c_str());
    if (index == 0)
        throw tJournalError(std::string("journal: the statement has no parameter :") + name);
    return index;
}

int tJournalStatement::Column(const char* name) const
{
    // Names are compared exactly, with a scan on every call.
    for (int c = 0, n = sqlite3_column_count(FStmt); c < n; ++c)
        if (std::strcmp(sqlite3_column_name(FStmt, c), name) == 0)
            return c;
    throw tJournalError(std::string("journal: the statement reads no column ") + name);
}
