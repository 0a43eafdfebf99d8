#pragma once
// Paradox fixtures written with pxlib's own writer: one table file (with its .MB file when it
// has memo fields), or a whole station copied from an SQLite test database.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

/// A field: name, pxlib type code (pxfAlpha, pxfLong, pxfMemoBLOb, ...), length in bytes.
struct tPxField {
    std::string Name;
    int Type = 0;
    int Length = 0;
};

/// A value as written: empty, an integer (short, long, logical, date, time), a real (number,
/// timestamp) or text bytes in the table's code page (alpha, memo).
using tPxValue = std::variant<std::monostate, int64_t, double, std::string>;

struct tPxTable {
    std::vector<tPxField> Fields;
    std::vector<std::vector<tPxValue>> Rows;
};

/// Writes fileName (and fileName with .MB for memo fields) with the code page in its header.
void WriteParadoxTable(const std::string& fileName, const tPxTable& table, int codepage = 1252);

/// Every table of an SQLite test database as a Paradox file TABLENAME.DB (upper case, as old
/// stations name them) in `folder`: integers as long, reals as number, texts as alpha, or as
/// memo when longer than `memoOver` bytes. A table in `replaced` is written as given instead.
void CopyToParadox(const std::string& sqliteFile, const std::string& folder,
                   const std::map<std::string, tPxTable>& replaced = {}, size_t memoOver = 64);

/// The fields an SQLite table's copy gets, in column order (for tests that change a copy).
tPxTable ParadoxCopyOf(const std::string& sqliteFile, const std::string& table, size_t memoOver = 64);
