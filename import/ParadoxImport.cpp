/*
 * Fills a new SQLite database from a folder of Paradox .DB tables. The schema script runs first,
 * and each schema table, in creation order, is then read from the file of the same name, matched
 * without regard to case. Each schema column takes the file field of the same name, also matched
 * without regard to case. Every value is converted to the column's kind, empty fields taking the
 * column default, and inserted row by row through one prepared statement. All the work runs in one
 * transaction that is committed only after every table is read, so a missing file or column, a
 * value that does not fit, or a stop request throws before anything is committed. File fields no
 * column uses are reported per table, and .DB files no table uses as skipped.
 */
#include "import/ParadoxImport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "import/ParadoxTable.h"
#include "testdb/SqliteDatabase.h"

namespace fs = std::filesystem;

namespace {

/// A column of the station's schema and what an empty field becomes in it.
struct tTargetColumn {
    enum class tKind { INTEGER, REAL, TEXT };
    std::string Name;
    tKind Kind = tKind::TEXT;
    // Integer columns default to the 32-bit range; only a column declared exactly SMALLINT is
    // narrowed to 16 bits.
    int64_t Min = std::numeric_limits<int32_t>::min();  ///< integer columns: the station's range
    int64_t Max = std::numeric_limits<int32_t>::max();
    tParadoxValue Default;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

tTargetColumn::tKind KindOf(const std::string& declared)
{
    const std::string type = Upper(declared);
    // Substring tests in this order: "BIGINT" and "INTEGER" are integer, "FLOAT" and "DOUBLE
    // PRECISION" are real, and anything else, such as "VARCHAR", is text.
    if (type.find("INT") != std::string::npos)
        return tTargetColumn::tKind::INTEGER;
    if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
        type.find("DOUB") != std::string::npos)
        return tTargetColumn::tKind::REAL;
    return tTargetColumn::tKind::TEXT;
}

/// A column default as SQLite lists it ('text' or a number); none gives the kind's zero.
tParadoxValue DefaultOf(const std::string& literal, tTargetColumn::tKind kind)
{
    // A quoted literal loses its first and last character: 'abc' gives abc. Unquoted literals in
    // number columns go through strtod and are truncated for integer columns, so 2.7 gives 2; an
    // empty literal gives 0.
    if (literal.size() >= 2 && literal.front() == '\'')
        return {tParadoxValue::tKind::TEXT, 0, 0, literal.substr(1, literal.size() - 2)};
    if (kind == tTargetColumn::tKind::TEXT)
        return {tParadoxValue::tKind::TEXT, 0, 0, literal};
    const double value = literal.empty() ? 0 : std::strtod(literal.c_str(), nullptr);
    if (kind == tTargetColumn::tKind::INTEGER)
        return {tParadoxValue::tKind::INTEGER, static_cast<int64_t>(value), 0, {}};
    return {tParadoxValue::tKind::REAL, 0, value, {}};
}

std::vector<tTargetColumn> TargetColumns(tSqliteDatabase& db, const std::string& table)
{
    // One row per column in declared order; that order fixes the placeholders of the insert and
    // the value positions.
    tSqliteStatement info = db.Prepare("PRAGMA table_info(" + QuotedName(table) + ")");
    std::vector<tTargetColumn> columns;
    while (info.Step()) {
        tTargetColumn column;
        column.Name = info.Text("name");
        const std::string type = info.Text("type");
        column.Kind = KindOf(type);
        if (Upper(type) == "SMALLINT") {
            column.Min = std::numeric_limits<int16_t>::min();
            column.Max = std::numeric_limits<int16_t>::max();
        }
        column.Default = DefaultOf(info.Text("dflt_value"), column.Kind);
        columns.push_back(column);
    }
    return columns;
}

std::vector<std::string> SchemaTables(tSqliteDatabase& db)
{
    // Ordering by rowid keeps the tables in the order the schema script created them.
    tSqliteStatement tables = db.Prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid");
    std::vector<std::string> names;
    while (tables.Step())
        names.push_back(tables.Text(0));
    return names;
}

/// A text as a number of the column's kind; false when it is not one.
bool ParseNumber(const std::string& text, tTargetColumn::tKind kind, tParadoxValue& value)
{
    // errno is cleared so an out-of-range number (ERANGE) counts as not fitting. Leading spaces
    // are taken by strtoll and strtod, and trailing spaces by the loop. " 12 " fits, while "12a"
    // and "" do not.
    errno = 0;
    char* end = nullptr;
    const char* begin = text.c_str();
    if (kind == tTargetColumn::tKind::INTEGER)
        value = {tParadoxValue::tKind::INTEGER, std::strtoll(begin, &end, 10), 0, {}};
    else
        value = {tParadoxValue::tKind::REAL, 0, std::strtod(begin, &end), {}};
    while (end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    return errno == 0 && end != begin && end && *end == '\0';
}

/// The value converted to the column's kind; throws naming the place when it does not fit.
tParadoxValue Converted(const tParadoxValue& value, const tTargetColumn& column,
                        const std::function<std::string()>& where)
{
    using tKind = tParadoxValue::tKind;
    tParadoxValue out = value;
    bool fits = true;
    // An empty field takes the column default, which is range-checked like any value. Numbers
    // written into text columns use to_string for integers and 15 significant digits for reals.
    // Text in number columns is parsed, and integers widen to reals.
    if (value.Kind == tKind::EMPTY)
        out = column.Default;
    else if (column.Kind == tTargetColumn::tKind::TEXT && value.Kind != tKind::TEXT)
        out = {tKind::TEXT, 0, 0, value.Kind == tKind::INTEGER ? std::to_string(value.Integer) : [&] {
                   char text[40];
                   std::snprintf(text, sizeof text, "%.15g", value.Real);
                   return std::string(text);
               }()};
    else if (column.Kind != tTargetColumn::tKind::TEXT && value.Kind == tKind::TEXT)
        fits = ParseNumber(value.Text, column.Kind, out);
    else if (column.Kind == tTargetColumn::tKind::INTEGER && value.Kind == tKind::REAL) {
        // A real goes into an integer column only when it is whole and below 1e15 in size: 3.0
        // fits, 3.5 throws. The bound keeps the cast inside the int64 range.
        fits = std::nearbyint(value.Real) == value.Real && std::fabs(value.Real) < 1e15;
        out = {tKind::INTEGER, static_cast<int64_t>(value.Real), 0, {}};
    } else if (column.Kind == tTargetColumn::tKind::REAL && value.Kind == tKind::INTEGER)
        out = {tKind::REAL, 0, static_cast<double>(value.Integer), {}};
    // The range check covers every integer result, parsed text and defaults included: 40000 in a
    // SMALLINT column throws.
    if (out.Kind == tKind::INTEGER)
        fits = fits && out.Integer >= column.Min && out.Integer <= column.Max;
    if (!fits)
        throw tDatabaseError(where() + ": the value does not fit column " + column.Name);
    return out;
}

void Bind(tSqliteStatement& insert, int index, const tParadoxValue& value)
{
    if (value.Kind == tParadoxValue::tKind::INTEGER)
        insert.Bind(index, value.Integer);
    else if (value.Kind == tParadoxValue::tKind::REAL)
        insert.Bind(index, value.Real);
    else
        insert.Bind(index, value.Text);
}

/// For each column of the schema, the position of the file's field of that name; throws
/// naming table and column when the file lacks one or cannot read its type.
std::vector<size_t> MatchColumns(const tParadoxTable& source, const std::string& table,
                                 const std::vector<tTargetColumn>& columns, std::vector<std::string>& ignored)
{
    const std::vector<tParadoxField>& fields = source.Fields();
    std::vector<size_t> positions;
    // The first field whose name matches without regard to case wins. Every schema column must be
    // present in the file, but the file may carry more.
    for (const tTargetColumn& column : columns) {
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const tParadoxField& f) { return Lower(f.Name) == Lower(column.Name); });
        if (field == fields.end())
            throw tDatabaseError(source.FileName() + ": table " + table + " lacks column " + column.Name);
        if (!tParadoxTable::IsReadable(field->Type))
            throw tDatabaseError(source.FileName() + ": column " + column.Name + " of table " + table +
                                 " has Paradox field type " + std::to_string(field->Type) + ", which cannot be read");
        positions.push_back(static_cast<size_t>(field - fields.begin()));
    }
    // Fields matched by no column are collected in field order for the report.
    for (size_t k = 0; k < fields.size(); ++k)
        if (std::find(positions.begin(), positions.end(), k) == positions.end())
            ignored.push_back(fields[k].Name);
    return positions;
}

std::string InsertSql(const std::string& table, const std::vector<tTargetColumn>& columns)
{
    std::string names;
    std::string marks;
    for (const tTargetColumn& column : columns) {
        names += (names.empty() ? "" : ", ") + QuotedName(column.Name);
        marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO " + QuotedName(table) + " (" + names + ") VALUES (" + marks + ")";
}

void ThrowWhenStopped(const std::function<bool()>& stopped)
{
    if (stopped && stopped())
        throw tImportStopped();
}

tImportedTable ImportTable(tSqliteDatabase& db, const std::string& table, const std::string& file,
                           const tParadoxImportRequest& request)
{
    // The file is opened with the requested codepage. The encoding it reports is recorded for the
    // result.
    tParadoxTable source(file, request.Codepage);
    tImportedTable imported{table, file, source.Encoding(), 0, {}};
    const std::vector<tTargetColumn> columns = TargetColumns(db, table);
    const std::vector<size_t> positions = MatchColumns(source, table, columns, imported.IgnoredColumns);
    tSqliteStatement insert = db.Prepare(InsertSql(table, columns));
    // The stop request is checked before each record. The statement is bound, stepped and reset
    // for each record, so one prepared insert serves the whole table. The place text is built only
    // when a value fails, with records counted from 1.
    for (int recno = 0; recno < source.RecordCount(); ++recno) {
        ThrowWhenStopped(request.Stopped);
        const std::vector<tParadoxValue> values = source.ReadRecord(recno);
        for (size_t k = 0; k < columns.size(); ++k) {
            const auto where = [&] {
                return file + ": record " + std::to_string(recno + 1) + ", field " + source.Fields()[positions[k]].Name;
            };
            Bind(insert, static_cast<int>(k + 1), Converted(values[positions[k]], columns[k], where));
        }
        insert.Step();
        insert.Reset();
        ++imported.Rows;
    }
    return imported;
}

/// The folder's table files (.DB) by lower-cased table name.
std::vector<std::pair<std::string, std::string>> TableFiles(const std::string& folder)
{
    if (!fs::is_directory(folder))
        throw tDatabaseError(folder + ": no such folder");
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // A link that leads nowhere (or round in a loop) is listed too rather than stopping the
        // import; only the tables the schema reads are opened.
        std::error_code status;
        // The extension is compared in lower case, so .DB and .db both count. Passing an
        // error_code keeps a failed status check from throwing.
        if (Lower(entry.path().extension().string()) == ".db" && !entry.is_directory(status))
            files.emplace_back(Lower(entry.path().stem().string()), entry.path().string());
    }
    // Sorting by lower-cased name keeps the skipped-file list in a fixed order.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

tParadoxImport ImportParadoxTables(const tParadoxImportRequest& request)
{
    // The folder is listed before the database is created, so a missing folder fails before any
    // file is written.
    const std::vector<std::pair<std::string, std::string>> files = TableFiles(request.ParadoxDir);
    tSqliteDatabase db(request.DatabaseFile, tSqliteDatabase::tMode::CREATE);
    tSqliteTransaction transaction(db);
    db.ExecuteScript(request.SchemaSql);
    tParadoxImport import;
    std::vector<std::string> used;
    for (const std::string& table : SchemaTables(db)) {
        const std::string file = FindFileIgnoringCase(request.ParadoxDir, table + ".db");
        if (file.empty())
            throw tDatabaseError(request.ParadoxDir + ": no table file " + table + ".DB");
        ThrowWhenStopped(request.Stopped);
        import.Tables.push_back(ImportTable(db, table, file, request));
        used.push_back(Lower(table));
    }
    // Every .DB file whose lower-cased stem names no schema table is reported as skipped.
    for (const auto& [name, file] : files)
        if (std::find(used.begin(), used.end(), name) == used.end())
            import.SkippedFiles.push_back(fs::path(file).filename().string());
    // A stop after the last table still throws before the commit, so nothing imported is kept.
    ThrowWhenStopped(request.Stopped);
    transaction.Commit();
    return import;
}
