#include "import/ParadoxTable.h"

#include "import/ParadoxLib.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iconv.h>

#include "import/ParadoxLayout.h"
#include "import/ParadoxMemoFile.h"
#include "testdb/DatabaseError.h"

namespace fs = std::filesystem;

namespace {

const char* const UTF8 = "UTF-8";
constexpr long SDN_OF_PARADOX_DAY_0 = 1721425;  // Paradox counts days from 1 January of year 1
constexpr long MS_PER_DAY = 86400000;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// A code page number given as "850" or "CP850"; 0 when the text is neither.
int CodepageNumber(std::string text)
{
    if (Lower(text.substr(0, 2)) == "cp")
        text = text.substr(2);
    const bool number = !text.empty() && text.size() < 6 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    return number ? std::stoi(text) : 0;
}

void CollectError(pxdoc_t* /*doc*/, int level, const char* message, void* data)
{
    if (level != PX_Warning)
        *static_cast<std::string*>(data) = message ? message : "";
}

std::string TwoDigits(long value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02ld", value % 100);
    return text;
}

std::string IsoDate(long days)
{
    int year = 0, month = 0, day = 0;
    PX_SdnToGregorian(days + SDN_OF_PARADOX_DAY_0, &year, &month, &day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::string IsoTime(long ms)
{
    const long seconds = ms / 1000;
    return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60);
}

tParadoxValue Integer(int64_t value)
{
    return {tParadoxValue::tKind::INTEGER, value, 0, {}};
}

tParadoxValue Real(double value)
{
    return {tParadoxValue::tKind::REAL, 0, value, {}};
}

tParadoxValue Text(std::string value)
{
    return {tParadoxValue::tKind::TEXT, 0, 0, std::move(value)};
}

/// The numeric and date fields pxlib decodes; EMPTY for an empty field.
tParadoxValue ReadNumber(pxdoc_t* doc, int type, char* data, int length)
{
    long l = 0;
    double d = 0;
    short s = 0;
    char b = 0;
    switch (type) {
    case pxfShort:
        return PX_get_data_short(doc, data, length, &s) > 0 ? Integer(s) : tParadoxValue{};
    case pxfLong:
    case pxfAutoInc:
        return PX_get_data_long(doc, data, length, &l) > 0 ? Integer(l) : tParadoxValue{};
    case pxfNumber:
    case pxfCurrency:
        return PX_get_data_double(doc, data, length, &d) > 0 ? Real(d) : tParadoxValue{};
    case pxfLogical:
        return PX_get_data_byte(doc, data, length, &b) > 0 ? Integer(b != 0 ? 1 : 0) : tParadoxValue{};
    case pxfDate:
        return PX_get_data_long(doc, data, length, &l) > 0 ? Text(IsoDate(l)) : tParadoxValue{};
    case pxfTime:
        return PX_get_data_long(doc, data, length, &l) > 0 ? Text(IsoTime(l)) : tParadoxValue{};
    case pxfTimestamp:
        if (PX_get_data_double(doc, data, length, &d) <= 0)
            return {};
        l = static_cast<long>(d);
        return Text(IsoDate(l / MS_PER_DAY) + " " + IsoTime(l % MS_PER_DAY));
    default:
        return {};
    }
}

constexpr int MEMO_POINTER = 10;  // block offset and index, length, modification number
constexpr int MAX_MEMO_LEADER = 240;
constexpr int MAX_ALPHA = 255;

/// What the import knows of a field type: what a message calls it, the lengths a field of it
/// may have, and whether pxlib turns it into a value.
struct tFieldTypeRule {
    int Type;
    const char* Kind;
    int Min;
    int Max;
    bool Readable;
    std::string Expected() const
    {
        return Min == Max ? "it takes " + std::to_string(Min)
                          : "it takes " + std::to_string(Min) + " to " + std::to_string(Max);
    }
};

const tFieldTypeRule FIELD_TYPE_RULES[] = {
    {pxfAlpha, "an alpha field", 1, MAX_ALPHA, true},
    {pxfBytes, "a bytes field", 1, MAX_ALPHA, false},
    {pxfShort, "a short", 2, 2, true},
    {pxfLong, "a long", 4, 4, true},
    {pxfAutoInc, "an autoincrement", 4, 4, true},
    {pxfDate, "a date", 4, 4, true},
    {pxfTime, "a time", 4, 4, true},
    {pxfNumber, "a number", 8, 8, true},
    {pxfCurrency, "a currency", 8, 8, true},
    {pxfTimestamp, "a timestamp", 8, 8, true},
    {pxfLogical, "a logical", 1, 1, true},
    {pxfBCD, "a BCD number", 17, 17, true},
    {pxfMemoBLOb, "a memo", MEMO_POINTER, MEMO_POINTER + MAX_MEMO_LEADER, true},
    {pxfFmtMemoBLOb, "a memo", MEMO_POINTER, MEMO_POINTER + MAX_MEMO_LEADER, true},
    {pxfBLOb, "a binary large object", MEMO_POINTER, MEMO_POINTER + MAX_MEMO_LEADER, false},
    {pxfOLE, "a binary large object", MEMO_POINTER, MEMO_POINTER + MAX_MEMO_LEADER, false},
    {pxfGraphic, "a binary large object", MEMO_POINTER, MEMO_POINTER + MAX_MEMO_LEADER, false},
};

const tFieldTypeRule UNKNOWN_TYPE_RULE{0, "a field of an unknown type", 1, MAX_ALPHA, false};

const tFieldTypeRule& RuleOf(int type)
{
    for (const tFieldTypeRule& rule : FIELD_TYPE_RULES)
        if (rule.Type == type)
            return rule;
    return UNKNOWN_TYPE_RULE;
}

}  // namespace

/// Text from one encoding to UTF-8 through iconv; a byte that does not convert is an error.
class tParadoxRecoder {
public:
    explicit tParadoxRecoder(const std::string& from) : FCd(iconv_open(UTF8, from.c_str())) {}
    ~tParadoxRecoder()
    {
        if (Valid())
            iconv_close(FCd);
    }
    tParadoxRecoder(const tParadoxRecoder&) = delete;
    tParadoxRecoder& operator=(const tParadoxRecoder&) = delete;
    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }

    /// false when the text does not convert.
    bool Recode(const std::string& in, std::string& out)
    {
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        out.assign(in.size() * 4 + 4, '\0');
        char* from = const_cast<char*>(in.data());
        size_t fromLeft = in.size();
        char* to = out.data();
        size_t toLeft = out.size();
        if (iconv(FCd, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1) ||
            iconv(FCd, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1))
            return false;
        out.resize(out.size() - toLeft);
        return true;
    }

private:
    iconv_t FCd;
};

std::string FindFileIgnoringCase(const std::string& folder, const std::string& name)
{
    std::string found;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        // A link that leads nowhere (or round in a loop) still counts: opening it names it.
        std::error_code status;
        if (Lower(entry.path().filename().string()) != Lower(name) || entry.is_directory(status))
            continue;
        if (!found.empty())
            throw tDatabaseError(folder + ": two files for " + name + ": " + fs::path(found).filename().string() +
                                 " and " + entry.path().filename().string());
        found = entry.path().string();
    }
    return found;
}

bool tParadoxTable::IsReadable(int type)
{
    return RuleOf(type).Readable;
}

tParadoxTable::tParadoxTable(const std::string& fileName, const std::string& codepage) : FFileName(fileName)
{
    FBytes = ReadParadoxFile(fileName);
    const tParadoxLayout layout = CheckParadoxLayout(fileName, FBytes);
    FBlocks = layout.Blocks;
    int64_t first = 0;
    for (const tParadoxBlock& block : FBlocks) {
        FBlockStarts.push_back(first);
        first += block.Records;
    }
    FDoc = FPx.Doc = PX_new3(CollectError, nullptr, nullptr, nullptr, &FLastError);
    FPx.Open = FDoc != nullptr && PX_open_file(FDoc, fileName.c_str()) >= 0;
    if (!FPx.Open)
        throw tDatabaseError(fileName + ": cannot be read as a Paradox table: " + FLastError);
    pxhead_t* head = FDoc->px_head;
    FRecordCount = static_cast<int>(layout.RecordCount);
    if (head->px_numrecords != FRecordCount || head->px_recordsize != layout.RecordSize)
        throw tDatabaseError(fileName + ": pxlib reads another layout than the file's header");
    // pxlib recodes alpha fields from the header's code page, whatever its input encoding says.
    if (!codepage.empty() && CodepageNumber(codepage) == 0)
        throw tDatabaseError("unknown code page " + codepage + " (give a number such as 1252 or CP850)");
    if (!codepage.empty())
        FDoc->px_head->px_doscodepage = CodepageNumber(codepage);
    if (head->px_doscodepage <= 0)
        throw tDatabaseError(fileName + ": the table names no code page; give --codepage");
    FEncoding = "CP" + std::to_string(head->px_doscodepage);
    FRecoder = std::make_unique<tParadoxRecoder>(FEncoding);
    if (!FRecoder->Valid() || PX_set_parameter(FDoc, "inputencoding", FEncoding.c_str()) < 0 ||
        PX_set_parameter(FDoc, "targetencoding", UTF8) < 0)
        throw tDatabaseError(fileName + ": unknown code page " + FEncoding);
    for (int i = 0; i < PX_get_num_fields(FDoc); ++i) {
        const pxfield_t* field = PX_get_field(FDoc, i);
        FFields.push_back(
            {field->px_fname ? field->px_fname : "", static_cast<unsigned char>(field->px_ftype), field->px_flen});
    }
    CheckFields(layout.RecordSize);
    FRecord.assign(static_cast<size_t>(layout.RecordSize), '\0');
    OpenMemoFile();
}

tParadoxTable::~tParadoxTable() = default;

tParadoxTable::tDoc::~tDoc()
{
    if (Open)
        PX_close(Doc);
    if (Doc != nullptr)
        PX_delete(Doc);
}

/// Every field's length must be its type's, and the fields must fill the record exactly: pxlib
/// takes the lengths as they come and would read each value from the wrong bytes.
void tParadoxTable::CheckFields(int recordSize) const
{
    int end = 0;
    for (const tParadoxField& field : FFields) {
        const tFieldTypeRule& rule = RuleOf(field.Type);
        if (field.Length < rule.Min || field.Length > rule.Max)
            throw tDatabaseError(FFileName + ": field " + field.Name + ": " + rule.Kind + " of " +
                                 std::to_string(field.Length) + " bytes (" + rule.Expected() + ")");
        end += field.Length;
        if (end > recordSize)
            throw tDatabaseError(FFileName + ": field " + field.Name + " ends at byte " + std::to_string(end) +
                                 ", beyond the records of " + std::to_string(recordSize) + " bytes");
    }
    if (end != recordSize)
        throw tDatabaseError(FFileName + ": the fields end at byte " + std::to_string(end) + " (field " +
                             (FFields.empty() ? std::string() : FFields.back().Name) + "), the records hold " +
                             std::to_string(recordSize) + " bytes");
}

void tParadoxTable::OpenMemoFile()
{
    const bool memos = std::any_of(FFields.begin(), FFields.end(), [](const tParadoxField& f) {
        return f.Type == pxfMemoBLOb || f.Type == pxfFmtMemoBLOb;
    });
    if (!memos)
        return;
    const fs::path path(FFileName);
    const std::string memoFile = FindFileIgnoringCase(path.parent_path().string(), path.stem().string() + ".mb");
    if (!memoFile.empty())
        FMemo = std::make_unique<tParadoxMemoFile>(memoFile);
}

std::string tParadoxTable::Where(const tParadoxField& field, int recno) const
{
    return FFileName + ": record " + std::to_string(recno + 1) + ", field " + field.Name;
}

/// Record recno's bytes in the file as read; none when the chain holds no such record.
const uint8_t* tParadoxTable::RecordBytes(int recno) const
{
    if (recno < 0 || recno >= FRecordCount)
        return nullptr;
    const size_t block =
        static_cast<size_t>(std::upper_bound(FBlockStarts.begin(), FBlockStarts.end(), int64_t{recno}) -
                            FBlockStarts.begin()) -
        1;
    const size_t at = FBlocks[block].FirstRecordAt +
                      static_cast<size_t>(recno - FBlockStarts[block]) * static_cast<size_t>(FRecord.size());
    return at + FRecord.size() <= FBytes.size() ? FBytes.data() + at : nullptr;
}

std::vector<tParadoxValue> tParadoxTable::ReadRecord(int recno)
{
    const uint8_t* bytes = RecordBytes(recno);
    if (bytes == nullptr)
        throw tDatabaseError(FFileName + ": record " + std::to_string(recno + 1) + " cannot be read: " + FLastError);
    std::memcpy(FRecord.data(), bytes, FRecord.size());
    std::vector<tParadoxValue> values;
    int offset = 0;
    for (const tParadoxField& field : FFields) {
        if (offset + field.Length > static_cast<int>(FRecord.size()))
            throw tDatabaseError(Where(field, recno) + ": the fields are longer than the record");
        values.push_back(ReadValue(field, FRecord.data() + offset, recno));
        offset += field.Length;
    }
    return values;
}

tParadoxValue tParadoxTable::ReadValue(const tParadoxField& field, char* data, int recno)
{
    // An empty field is all zero bytes; pxlib 0.6.8 reads such a long as -2147483648.
    if (std::all_of(data, data + field.Length, [](char c) { return c == 0; }))
        return {};
    switch (field.Type) {
    case pxfAlpha:
        return ReadAlpha(field, data, recno);
    case pxfMemoBLOb:
    case pxfFmtMemoBLOb:
        return ReadMemo(field, reinterpret_cast<const uint8_t*>(data), recno);
    case pxfBCD: {
        char* text = nullptr;
        if (PX_get_data_bcd(FDoc, reinterpret_cast<unsigned char*>(data), field.Length, &text) <= 0 || !text)
            return {};
        const double value = std::strtod(text, nullptr);
        FDoc->free(FDoc, text);
        return Real(value);
    }
    default:
        return ReadNumber(FDoc, field.Type, data, field.Length);
    }
}

tParadoxValue tParadoxTable::ReadAlpha(const tParadoxField& field, char* data, int recno)
{
    const std::string raw(data, strnlen(data, static_cast<size_t>(field.Length)));
    char* converted = nullptr;
    const int rc = PX_get_data_alpha(FDoc, data, field.Length, &converted);
    const std::string byPxlib = rc > 0 && converted ? converted : "";
    if (converted)
        FDoc->free(FDoc, converted);
    if (raw.empty())
        return {};
    std::string expected;
    if (!FRecoder->Recode(raw, expected) || byPxlib != expected)
        throw tDatabaseError(Where(field, recno) + ": the text does not convert from " + FEncoding + " to UTF-8");
    return Text(expected);
}

tParadoxValue tParadoxTable::ReadMemo(const tParadoxField& field, const uint8_t* data, int recno)
{
    const int leader = field.Length - MEMO_POINTER;
    if (leader < 0)
        throw tDatabaseError(Where(field, recno) + ": a memo field of " + std::to_string(field.Length) +
                             " bytes holds no memo pointer");
    const tMemoPointer pointer = MemoPointerOf(data, field.Length);
    if (pointer.Size == 0)
        return {};
    std::string raw;
    if (pointer.Offset == 0 && pointer.Size <= static_cast<uint32_t>(leader))
        raw.assign(reinterpret_cast<const char*>(data), pointer.Size);
    else if (!FMemo)
        throw tDatabaseError(Where(field, recno) + ": the memo file (.MB) is missing");
    else
        raw = FMemo->Read(data, field.Length);
    raw.resize(strnlen(raw.c_str(), raw.size()));
    std::string text;
    if (!FRecoder->Recode(raw, text))
        throw tDatabaseError(Where(field, recno) + ": the memo does not convert from " + FEncoding + " to UTF-8");
    return Text(text);
}
