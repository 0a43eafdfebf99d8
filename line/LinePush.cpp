#include "line/LinePush.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "line/LineHistory.h"
#include "line/LineSchema.h"
#include "testdb/SqliteDatabase.h"
#include "testdb/SqliteTestDatabase.h"

namespace fs = std::filesystem;

namespace {
using tRow = std::vector<std::optional<std::string>>;

struct tTableRows {
    std::vector<std::string> Columns;
    std::vector<tRow> Rows;
};

/// Which rows of a table a push replaces: all of them, or those whose key column holds one of
/// the given ids.
struct tScope {
    std::string KeyColumn;  ///< empty: the whole table
    std::vector<std::string> Ids;
};

std::string StationFile(const std::string& stationDir)
{
    const std::string folder = tSqliteTestDatabase::FindDatabaseFolder(stationDir);
    const fs::path file = fs::path(folder) / tSqliteTestDatabase::DATABASE_FILE;
    std::error_code error;
    if (folder.empty() || !fs::is_regular_file(file, error))
        throw tDatabaseError("station " + stationDir + ": no DataBase/station.db");
    return file.string();
}

/// The ids as a JSON array, for SQLite's json_each.
std::string JsonList(const std::vector<std::string>& ids)
{
    std::string list = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        list += (i ? "," : "") + ids[i];
    return list + "]";
}

/// The ids as a PostgreSQL array literal, bound as integer[].
std::string IdList(const std::vector<std::string>& ids)
{
    std::string list = "{";
    for (size_t i = 0; i < ids.size(); ++i)
        list += (i ? "," : "") + ids[i];
    return list + "}";
}

/// The columns of a table whose declared type is REAL.
std::vector<bool> RealColumns(tSqliteDatabase& station, const std::string& table,
                              const std::vector<std::string>& columns)
{
    tSqliteStatement info = station.Prepare("SELECT name, upper(type) FROM pragma_table_info(?)");
    info.Bind(1, table);
    std::vector<std::string> reals;
    while (info.Step())
        if (info.Text(1) == "REAL")
            reals.push_back(info.Text(0));
    std::vector<bool> real;
    for (const std::string& c : columns)
        real.push_back(std::find(reals.begin(), reals.end(), c) != reals.end());
    return real;
}

/// A value as the server gets it. A number of a REAL column goes with every digit it has
/// (SQLite's own text keeps 15); anything else as SQLite gives it, for the server to judge.
std::optional<std::string> LocalValue(const tSqliteStatement& rows, int column, bool real)
{
    if (rows.IsNull(column))
        return std::nullopt;
    const std::string text = rows.Text(column);
    if (!real || rows.StrictInt(column))
        return text;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        return text;
    char digits[64];
    const auto written = std::to_chars(digits, digits + sizeof digits, rows.Real(column));
    return std::string(digits, written.ptr);
}

tTableRows ReadLocal(tSqliteDatabase& station, const std::string& table, const tScope& scope)
{
    std::string sql = "SELECT * FROM " + table;
    if (!scope.KeyColumn.empty())
        sql += " WHERE " + scope.KeyColumn + " IN (SELECT value FROM json_each(?))";
    tSqliteStatement rows = station.Prepare(sql);
    if (!scope.KeyColumn.empty())
        rows.Bind(1, JsonList(scope.Ids));
    tTableRows result;
    for (int c = 0; c < rows.ColumnCount(); ++c)
        result.Columns.push_back(rows.ColumnName(c));
    const std::vector<bool> real = RealColumns(station, table, result.Columns);
    while (rows.Step()) {
        tRow row;
        for (int c = 0; c < rows.ColumnCount(); ++c)
            row.push_back(LocalValue(rows, c, real[static_cast<size_t>(c)]));
        result.Rows.push_back(std::move(row));
    }
    return result;
}

std::string ScopeWhere(const tScope& scope)
{
    return scope.KeyColumn.empty() ? std::string() : " WHERE " + scope.KeyColumn + " = ANY($1::integer[])";
}

tPgParams ScopeParams(const tScope& scope)
{
    return scope.KeyColumn.empty() ? tPgParams{} : tPgParams{IdList(scope.Ids)};
}

/// A row as one text, to tell rows apart for the listing of what changed.
std::string RowKey(const tRow& row)
{
    std::string key;
    for (const auto& value : row)
        key += (value ? "v" + *value : std::string("n")) + '\x1f';
    return key;
}

std::vector<std::string> SortedKeys(const std::vector<tRow>& rows)
{
    std::vector<std::string> keys;
    for (const tRow& row : rows)
        keys.push_back(RowKey(row));
    std::sort(keys.begin(), keys.end());
    return keys;
}

/// The rows in statements of up to INSERT_BATCH_ROWS rows each, every value bound.
void InsertRows(tPgConnection& server, const std::string& table, const tTableRows& local)
{
    constexpr size_t INSERT_BATCH_ROWS = 500;  // 500 rows of tCompile bind 6000 values, far below 65535
    std::string head = "INSERT INTO " + table + " (";
    for (size_t c = 0; c < local.Columns.size(); ++c)
        head += (c ? "," : "") + local.Columns[c];
    head += ") VALUES ";
    for (size_t first = 0; first < local.Rows.size(); first += INSERT_BATCH_ROWS) {
        const size_t last = std::min(local.Rows.size(), first + INSERT_BATCH_ROWS);
        std::string sql = head;
        tPgParams params;
        for (size_t r = first; r < last; ++r) {
            sql += r > first ? ",(" : "(";
            for (size_t c = 0; c < local.Columns.size(); ++c) {
                params.push_back(local.Rows[r][c]);
                sql += (c ? ",$" : "$") + std::to_string(params.size());
            }
            sql += ")";
        }
        server.Exec(sql, params);
    }
}

/// Replaces the table's rows in scope; returns "table: +added -removed" or "" when none changed.
std::string ReplaceRows(tPgConnection& server, const std::string& table, const tTableRows& local, const tScope& scope)
{
    const tPgRows before = server.Exec("SELECT * FROM " + table + ScopeWhere(scope), ScopeParams(scope));
    server.Exec("DELETE FROM " + table + ScopeWhere(scope), ScopeParams(scope));
    InsertRows(server, table, local);
    // Compared as the server writes them back: SQLite's "1.0" and the server's "1" are one value.
    const tPgRows after = server.Exec("SELECT * FROM " + table + ScopeWhere(scope), ScopeParams(scope));
    const std::vector<std::string> old = SortedKeys(before.Rows), now = SortedKeys(after.Rows);
    std::vector<std::string> added, removed;
    std::set_difference(now.begin(), now.end(), old.begin(), old.end(), std::back_inserter(added));
    std::set_difference(old.begin(), old.end(), now.begin(), now.end(), std::back_inserter(removed));
    if (added.empty() && removed.empty())
        return "";
    return table + ": +" + std::to_string(added.size()) + " -" + std::to_string(removed.size());
}

std::vector<std::string> Column(tSqliteDatabase& station, const std::string& sql, const std::string& bound)
{
    tSqliteStatement rows = station.Prepare(sql);
    rows.Bind(1, bound);
    std::vector<std::string> values;
    while (rows.Step())
        values.push_back(std::to_string(rows.Int64(0)));
    return values;
}

/// Per table, the rows a push of one test replaces: the test by id, its functions by id.
std::vector<std::pair<std::string, tScope>> TestScopes(tSqliteDatabase& station, const std::string& testName)
{
    const std::vector<std::string> tests =
        Column(station, "SELECT I_Test_ID FROM tTest WHERE S_Test_U_Name = ?", testName);
    if (tests.empty())
        throw tDatabaseError("station database " + station.FileName() + ": no test named " + testName);
    const std::vector<std::string> functions = Column(
        station, "SELECT DISTINCT I_Function_ID FROM tXTstFnc WHERE I_Test_ID IN (SELECT value FROM json_each(?))",
        JsonList(tests));
    return {{"tTest", {"I_Test_ID", tests}},
            {"tXTstFnc", {"I_Test_ID", tests}},
            {"tFunc", {"I_Function_ID", functions}},
            {"tCompile", {"i_Function_ID", functions}}};
}

/// The station folder as the history names it: absolute, without a trailing "/".
std::string FolderText(const std::string& stationDir)
{
    std::string folder = fs::absolute(stationDir).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

/// What the version changed, for the history: each test's changes, then one line for the
/// tables outside the tests' own rows that changed (every changed table when no test did).
std::vector<tHistoryChange> HistoryChanges(tPgConnection& server, const tProgramSnapshot& before,
                                           const std::vector<std::string>& tableChanges)
{
    const tProgramSnapshot after(server);
    std::vector<tHistoryChange> changes = ProgramChanges(before, after);
    const bool anyTest = !changes.empty();
    std::string others;
    for (const std::string& change : tableChanges) {
        const std::string table = change.substr(0, change.find(':'));
        if (!anyTest || (table != "tTest" && table != "tXTstFnc" && table != "tFunc" && table != "tCompile"))
            others += (others.empty() ? "" : "; ") + change;
    }
    if (!others.empty())
        changes.push_back({"", others});
    return changes;
}
}  // namespace

std::vector<std::string> PushPrograms(tPgConnection& server, const std::string& stationDir, const std::string& testName,
                                      const std::string& pushedBy)
{
    tSqliteDatabase station(StationFile(stationDir), tSqliteDatabase::tMode::READ_ONLY);
    std::vector<std::pair<std::string, tScope>> scopes;
    if (testName.empty()) {
        for (const std::string& table : LineProgramTables())
            scopes.push_back({table, {}});
    } else {
        scopes = TestScopes(station, testName);
    }
    tPgTransaction transaction(server);
    // The version row is locked first: pushes follow one another, and a reader's snapshot sees
    // a push whole or not at all.
    ReadLineVersion(server);
    const tPgRows locked = server.Exec("SELECT program_version FROM line_meta FOR UPDATE");
    // The line's programs before the push, for the history's comparison.
    std::unique_ptr<tProgramSnapshot> before;
    if (LineKeepsHistory(server))
        before = std::make_unique<tProgramSnapshot>(server);
    std::vector<std::string> changes;
    for (const auto& [table, scope] : scopes) {
        const std::string change = ReplaceRows(server, table, ReadLocal(station, table, scope), scope);
        if (!change.empty())
            changes.push_back(change);
    }
    const std::string from = locked.Rows.at(0).at(0).value_or("?");
    if (changes.empty())
        return {"no rows changed; program version stays " + from};  // the transaction rolls back
    const tPgRows bumped = server.Exec("UPDATE line_meta SET program_version = program_version + 1, changed_at = now() "
                                       "RETURNING program_version");
    const std::string to = bumped.Rows.at(0).at(0).value_or("0");
    if (before)
        RecordHistory(server, std::stoi(to), FolderText(stationDir), pushedBy.empty() ? OsUserName() : pushedBy,
                      HistoryChanges(server, *before, changes));
    transaction.Commit();
    changes.push_back("program version " + from + " -> " + to);
    return changes;
}

std::vector<tLineStation> LineStations(tPgConnection& server)
{
    // A line of the first schema version has no backlog column: its stations forward nothing.
    const bool backlog = ReadLineVersion(server).SchemaVersion >= 2;
    const tPgRows rows = server.Exec(std::string("SELECT station, to_char(last_contact AT TIME ZONE 'UTC', "
                                                 "'YYYY-MM-DD HH24:MI:SS') || ' UTC', program_version, ") +
                                     (backlog ? "backlog" : "0") + " FROM line_station ORDER BY station");
    std::vector<tLineStation> stations;
    for (const auto& row : rows.Rows)
        stations.push_back({row[0].value_or(""), row[1].value_or(""), std::stoi(row[2].value_or("0")),
                            std::stoi(row[3].value_or("0"))});
    return stations;
}
