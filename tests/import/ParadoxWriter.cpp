/*
 * Writes Paradox table files through pxlib from an in-memory tPxTable, and builds such tables from
 * SQLite test databases. ParadoxCopyOf maps each column's declared type to long, number or alpha,
 * reads every row in rowid order, then sizes each field from the data and turns long texts into
 * memo fields. WriteParadoxTable creates the file, sets its code page, adds a .MB blob file when
 * any field is a memo, and appends the rows one by one. CopyToParadox does this for every table of
 * the database, or writes a caller's replacement table instead.
 */
#include "tests/import/ParadoxWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "import/ParadoxLib.h"
#include "testdb/SqliteDatabase.h"

namespace {

constexpr int MEMO_FIELD = 20;  // ten bytes of leading text, ten of pointer
constexpr int MAX_ALPHA = 255;

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool HasMemo(const tPxTable& table)
{
    return std::any_of(table.Fields.begin(), table.Fields.end(),
                       [](const tPxField& f) { return f.Type == pxfMemoBLOb || f.Type == pxfFmtMemoBLOb; });
}

/// pxlib takes the field list over and frees it with the document.
pxfield_t* FieldList(pxdoc_t* doc, const tPxTable& table)
{
    auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, table.Fields.size() * sizeof(pxfield_t), "fields"));
    for (size_t k = 0; k < table.Fields.size(); ++k) {
        fields[k].px_fname = PX_strdup(doc, table.Fields[k].Name.c_str());
        fields[k].px_ftype = static_cast<char>(table.Fields[k].Type);
        fields[k].px_flen = table.Fields[k].Length;
        fields[k].px_fdc = 0;
    }
    return fields;
}

/// One value into its field's bytes as pxlib's record insertion writes it; an empty value stays
/// all zero bytes.
void PutValue(pxdoc_t* doc, const tPxField& field, const tPxValue& value, char* data)
{
    // A value whose kind does not match the field reads as zero or empty text, so a double given
    // to a long field writes 0.
    const int64_t i = std::holds_alternative<int64_t>(value) ? std::get<int64_t>(value) : 0;
    const double d = std::holds_alternative<double>(value) ? std::get<double>(value) : 0;
    std::string s = std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : std::string();
    if (std::holds_alternative<std::monostate>(value))
        return;
    switch (field.Type) {
    case pxfAlpha:
        PX_put_data_alpha(doc, data, field.Length, s.data());
        break;
    case pxfShort:
        PX_put_data_short(doc, data, field.Length, static_cast<short>(i));
        break;
    case pxfLogical:
        PX_put_data_byte(doc, data, field.Length, static_cast<char>(i));
        break;
    case pxfLong:
    case pxfAutoInc:
    case pxfDate:
    case pxfTime:
        PX_put_data_long(doc, data, field.Length, static_cast<int>(i));
        break;
    case pxfNumber:
    case pxfCurrency:
    case pxfTimestamp:
        PX_put_data_double(doc, data, field.Length, d);
        break;
    case pxfMemoBLOb:
    case pxfFmtMemoBLOb:
        PX_put_data_blob(doc, data, field.Length, s.data(), static_cast<int>(s.size()));
        break;
    default:
        throw std::runtime_error("the writer cannot write Paradox field type " + std::to_string(field.Type));
    }
}

/// Appends the row after the last record: pxlib's own insertion looks for a free slot from the
/// first block on, which makes a table of a hundred thousand records take hours.
void AppendRow(pxdoc_t* doc, const tPxTable& table, const std::vector<tPxValue>& row, std::vector<char>& record)
{
    // The buffer is reused for every row, so it is cleared first; otherwise an empty value would
    // keep the previous row's bytes.
    std::fill(record.begin(), record.end(), '\0');
    size_t offset = 0;
    // Fields lie back to back in declaration order: lengths 4, 8 and 10 start at offsets 0, 4 and
    // 12. The row needs at least one value per field.
    for (size_t k = 0; k < table.Fields.size(); ++k) {
        PutValue(doc, table.Fields[k], row[k], record.data() + offset);
        offset += static_cast<size_t>(table.Fields[k].Length);
    }
    if (PX_put_record(doc, record.data()) < 0)
        throw std::runtime_error("pxlib cannot write a record");
}

// A declared type containing INT, such as INTEGER or BIGINT, becomes long, and only an exact REAL
// becomes number. Anything else, including an empty type or DOUBLE, becomes alpha.
int ParadoxType(const std::string& declared)
{
    const std::string type = Upper(declared);
    if (type.find("INT") != std::string::npos)
        return pxfLong;
    return type == "REAL" ? pxfNumber : pxfAlpha;
}

tPxValue ValueOf(tSqliteStatement& row, int column, int type)
{
    // A NULL becomes the empty value, which leaves the field's bytes zero.
    if (row.IsNull(column))
        return std::monostate{};
    if (type == pxfLong)
        return static_cast<int64_t>(row.Int64(column));
    if (type == pxfNumber)
        return row.Real(column);
    return row.Text(column);
}

}  // namespace

void WriteParadoxTable(const std::string& fileName, const tPxTable& table, int codepage)
{
    pxdoc_t* doc = PX_new();
    if (PX_create_file(doc, FieldList(doc, table), static_cast<int>(table.Fields.size()), fileName.c_str(),
                       pxfFileTypNonIndexDB) < 0)
        throw std::runtime_error("pxlib cannot create " + fileName);
    // PX_set_value takes its value as a float.
    PX_set_value(doc, "codepage", static_cast<float>(codepage));
    if (HasMemo(table)) {
        // The memo file shares the table's name with a .MB extension, so /x/T.DB gets /x/T.MB.
        const std::string memo = std::filesystem::path(fileName).replace_extension(".MB").string();
        PX_set_blob_file(doc, memo.c_str());
    }
    // pxlib computes the record size from the field lengths when the file is created.
    std::vector<char> record(static_cast<size_t>(doc->px_head->px_recordsize));
    for (const std::vector<tPxValue>& row : table.Rows)
        AppendRow(doc, table, row, record);
    PX_close(doc);
    PX_delete(doc);
}

tPxTable ParadoxCopyOf(const std::string& sqliteFile, const std::string& table, size_t memoOver)
{
    tSqliteDatabase db(sqliteFile, tSqliteDatabase::tMode::READ_ONLY);
    tPxTable copy;
    tSqliteStatement info = db.Prepare("PRAGMA table_info(" + QuotedName(table) + ")");
    while (info.Step())
        copy.Fields.push_back({info.Text("name"), ParadoxType(info.Text("type")), 0});
    // SELECT * returns columns in the same order as table_info lists them, so index k matches
    // field k.
    tSqliteStatement rows = db.Prepare("SELECT * FROM " + QuotedName(table) + " ORDER BY rowid");
    while (rows.Step()) {
        std::vector<tPxValue> values;
        for (size_t k = 0; k < copy.Fields.size(); ++k)
            values.push_back(ValueOf(rows, static_cast<int>(k), copy.Fields[k].Type));
        copy.Rows.push_back(values);
    }
    for (size_t k = 0; k < copy.Fields.size(); ++k) {
        tPxField& field = copy.Fields[k];
        // Starting at 1 gives a column with no non-empty text a one-byte alpha field.
        size_t longest = 1;
        for (const auto& row : copy.Rows)
            if (const auto* s = std::get_if<std::string>(&row[k]))
                longest = std::max(longest, s->size());
        field.Length = field.Type == pxfLong ? 4 : field.Type == pxfNumber ? 8 : static_cast<int>(longest);
        // With memoOver 64, a longest text of 100 bytes makes a 20-byte memo field. A longest text
        // of 300 bytes also makes a memo even with a larger memoOver, because alpha cannot exceed
        // 255.
        if (field.Type == pxfAlpha && (longest > memoOver || longest > MAX_ALPHA)) {
            field.Type = pxfMemoBLOb;
            field.Length = MEMO_FIELD;
        }
    }
    return copy;
}

void CopyToParadox(const std::string& sqliteFile, const std::string& folder,
                   const std::map<std::string, tPxTable>& replaced, size_t memoOver)
{
    std::vector<std::string> tables;
    {
        tSqliteDatabase db(sqliteFile, tSqliteDatabase::tMode::READ_ONLY);
        tSqliteStatement names = db.Prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid");
        while (names.Step())
            tables.push_back(names.Text(0));
    }
    for (const std::string& table : tables) {
        const auto given = replaced.find(table);
        // The lookup uses the SQLite name exactly as stored, so the case must match.
        const tPxTable copy = given != replaced.end() ? given->second : ParadoxCopyOf(sqliteFile, table, memoOver);
        // The table parts becomes folder/PARTS.DB, written with the default code page.
        WriteParadoxTable(folder + "/" + Upper(table) + ".DB", copy);
    }
}
