#pragma once
// A small RAII layer over the SQLite C API for the journal's writer and readers: prepared
// statements that are reset and re-bound, and errors as std::runtime_error naming the file.
#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class tJournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The engine's message for the last failure on db, with what was being done.
std::string JournalFailure(sqlite3* db, const std::string& what);

/// Runs SQL without parameters or rows (pragmas, schema, BEGIN/COMMIT).
void JournalExecute(sqlite3* db, const std::string& sql);

/// One prepared statement, kept for the journal's life and reset before each use.
class tJournalStatement {
public:
    tJournalStatement(sqlite3* db, const std::string& sql);
    ~tJournalStatement();
    tJournalStatement(const tJournalStatement&) = delete;
    tJournalStatement& operator=(const tJournalStatement&) = delete;

    /// Clears the last use's state and bindings.
    tJournalStatement& Reset();
    tJournalStatement& Bind(int index, const std::string& text);
    tJournalStatement& Bind(int index, int64_t value);
    tJournalStatement& Bind(int index, double value);
    tJournalStatement& BindNull(int index);
    /// Binds a named parameter (":name" in the statement, as JournalInsertSql writes them).
    template <typename T>
    tJournalStatement& Set(const char* name, const T& value)
    {
        return Bind(Parameter(name), value);
    }
    /// The index of the parameter ":name"; throws when the statement has none.
    int Parameter(const char* name) const;
    /// Advances to the next row; false when done.
    bool Step();
    /// Steps a statement without rows to its end.
    void Run();

    bool IsNull(int column) const;
    int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    /// The index of the result column called name; throws when the statement reads none.
    int Column(const char* name) const;
    int64_t Int(const char* name) const { return Int(Column(name)); }
    std::string Text(const char* name) const { return Text(Column(name)); }
    bool IsNull(const char* name) const { return IsNull(Column(name)); }
    double Real(const char* name) const { return Real(Column(name)); }

private:
    sqlite3* FDb;
    sqlite3_stmt* FStmt = nullptr;
};
