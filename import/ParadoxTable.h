#pragma once
// One Paradox table file (.DB) opened for reading with pxlib, its layout checked first, its memo
// fields read from the .MB file beside it, its texts recoded to UTF-8 from the table's code
// page. pxlib 0.6.8 stores an alpha value that fails to convert as empty without a word, so
// every conversion is checked here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/ParadoxLayout.h"

struct px_doc;
class tParadoxMemoFile;
class tParadoxRecoder;

/// A field of the table as its header lists it (type: pxlib's pxf... codes).
struct tParadoxField {
    std::string Name;
    int Type = 0;
    int Length = 0;
};

/// One value read from a record.
struct tParadoxValue {
    enum class tKind { EMPTY, INTEGER, REAL, TEXT };
    tKind Kind = tKind::EMPTY;
    int64_t Integer = 0;
    double Real = 0;
    std::string Text;
};

class tParadoxTable {
public:
    /// Opens the file. `codepage` overrides the header's code page ("" keeps it; "1252" or
    /// "CP1252"). Throws tDatabaseError naming the file when it is damaged, password-protected,
    /// cannot be opened, its code page is unknown, or a field's length does not fit its type or
    /// the fields do not fill the record exactly.
    tParadoxTable(const std::string& fileName, const std::string& codepage);
    ~tParadoxTable();
    tParadoxTable(const tParadoxTable&) = delete;
    tParadoxTable& operator=(const tParadoxTable&) = delete;

    const std::string& FileName() const { return FFileName; }
    /// The iconv name the texts are recoded from.
    const std::string& Encoding() const { return FEncoding; }
    const std::vector<tParadoxField>& Fields() const { return FFields; }
    int RecordCount() const { return FRecordCount; }
    /// Whether pxlib can turn the field into a value (alpha, numbers, logical, dates, memos).
    static bool IsReadable(int type);

    /// Record `recno` (0 first), one value per field; an empty field is EMPTY. Throws
    /// tDatabaseError naming the file, record and field when a value cannot be read.
    std::vector<tParadoxValue> ReadRecord(int recno);

private:
    tParadoxValue ReadValue(const tParadoxField& field, char* data, int recno);
    tParadoxValue ReadAlpha(const tParadoxField& field, char* data, int recno);
    tParadoxValue ReadMemo(const tParadoxField& field, const uint8_t* data, int recno);
    std::string Where(const tParadoxField& field, int recno) const;
    const uint8_t* RecordBytes(int recno) const;
    void OpenMemoFile();
    void CheckFields(int recordSize) const;

    /// pxlib's document, closed and freed however the table ends (also when opening it fails).
    struct tDoc {
        px_doc* Doc = nullptr;
        bool Open = false;
        ~tDoc();
    };

    std::string FFileName;
    std::string FEncoding;
    std::string FLastError;  ///< pxlib's last error message
    tDoc FPx;
    px_doc* FDoc = nullptr;  ///< FPx.Doc
    std::vector<tParadoxField> FFields;
    int FRecordCount = 0;
    std::unique_ptr<tParadoxMemoFile> FMemo;
    std::unique_ptr<tParadoxRecoder> FRecoder;  ///< from FEncoding, opened once for every text
    std::vector<char> FRecord;
    /// The file as read for the layout check; records are taken from here, block by block of
    /// the chain, rather than through pxlib, which walks the chain from its start for each one.
    std::vector<uint8_t> FBytes;
    std::vector<tParadoxBlock> FBlocks;
    std::vector<int64_t> FBlockStarts;  ///< the number of the first record of each block
};

/// The file in `folder` whose name is `name` (letter case ignored); "" when there is none.
/// Throws tDatabaseError when two files match.
std::string FindFileIgnoringCase(const std::string& folder, const std::string& name);
