#pragma once
// The one error type of the test database, whatever engine is behind it.
#include <stdexcept>
#include <string>

/// A failure of the test database: missing or unreadable file, missing table or column, or an
/// engine error. The text names the file and, where known, the table or column.
class tDatabaseError : public std::runtime_error {
public:
    explicit tDatabaseError(const std::string& what) : std::runtime_error(what) {}
};
