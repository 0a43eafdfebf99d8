#include "import/ParadoxLayout.h"

#include <fstream>
#include <iterator>
#include <set>

#include "testdb/DatabaseError.h"

namespace {

// Offsets of the header fields of a Paradox table file.
constexpr size_t HEADER_MIN = 0x58;  // the fixed header, without the data header of later versions
constexpr size_t RECORD_SIZE_AT = 0x00;
constexpr size_t HEADER_SIZE_AT = 0x02;
constexpr size_t FILE_TYPE_AT = 0x04;
constexpr size_t BLOCK_KB_AT = 0x05;
constexpr size_t RECORD_COUNT_AT = 0x06;
constexpr size_t FILE_BLOCKS_AT = 0x0C;
constexpr size_t FIRST_BLOCK_AT = 0x0E;
constexpr size_t FIELD_COUNT_AT = 0x21;
constexpr size_t ENCRYPTION_AT = 0x25;          // the password's key, in version 3 tables
constexpr uint32_t NO_ENCRYPTION = 0xFF00FF00;  // what version 4 on writes there, keeping its key below
constexpr size_t FILE_VERSION_AT = 0x39;
constexpr size_t DATA_ENCRYPTION_AT = 0x5C;  // the key in the data header of version 4 on
constexpr uint8_t FIRST_DATA_HEADER_VERSION = 5;

constexpr uint8_t INDEXED_TABLE = 0;
constexpr uint8_t PLAIN_TABLE = 2;
constexpr int MAX_BLOCK_KB = 32;
constexpr int BLOCK_HEADER = 6;  // next block, previous block, offset of the last record

uint16_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Long(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(Word(b, at)) | (static_cast<uint32_t>(Word(b, at + 2)) << 16);
}

/// pxlib decrypts every block of a password-protected table with the key it finds, then follows
/// a block chain it made garbage and never returns: such a table never reaches it.
void RefuseEncrypted(const std::string& fileName, const std::vector<uint8_t>& b)
{
    const bool dataHeader = b[FILE_VERSION_AT] >= FIRST_DATA_HEADER_VERSION && b.size() >= DATA_ENCRYPTION_AT + 4;
    const uint32_t key = Long(b, ENCRYPTION_AT);
    if ((key != 0 && key != NO_ENCRYPTION) || (dataHeader && Long(b, DATA_ENCRYPTION_AT) != 0))
        throw tDatabaseError(fileName + ": password-protected: remove the password in the old station first");
}

[[noreturn]] void Damaged(const std::string& fileName, const std::string& what)
{
    throw tDatabaseError(fileName + ": damaged Paradox table: " + what);
}

tParadoxLayout ReadHeader(const std::string& fileName, const std::vector<uint8_t>& b)
{
    if (b.size() < HEADER_MIN)
        Damaged(fileName, "the file is shorter than a table header (" + std::to_string(b.size()) + " bytes)");
    RefuseEncrypted(fileName, b);
    tParadoxLayout layout;
    layout.RecordSize = Word(b, RECORD_SIZE_AT);
    layout.HeaderSize = Word(b, HEADER_SIZE_AT);
    layout.BlockSize = b[BLOCK_KB_AT] * 1024;
    layout.FileBlocks = Word(b, FILE_BLOCKS_AT);
    layout.RecordCount = Long(b, RECORD_COUNT_AT);
    const int fields = Word(b, FIELD_COUNT_AT);
    if (b[FILE_TYPE_AT] != INDEXED_TABLE && b[FILE_TYPE_AT] != PLAIN_TABLE)
        Damaged(fileName, "file type " + std::to_string(b[FILE_TYPE_AT]) + " is not a data table");
    if (b[BLOCK_KB_AT] < 1 || b[BLOCK_KB_AT] > MAX_BLOCK_KB)
        Damaged(fileName, "block size " + std::to_string(b[BLOCK_KB_AT]) + " kB");
    if (static_cast<size_t>(layout.HeaderSize) < HEADER_MIN || static_cast<size_t>(layout.HeaderSize) > b.size())
        Damaged(fileName, "header size " + std::to_string(layout.HeaderSize) + " outside the file");
    if (fields < 1 || layout.RecordSize < 1 || layout.RecordSize > layout.BlockSize - BLOCK_HEADER)
        Damaged(fileName,
                std::to_string(fields) + " fields in records of " + std::to_string(layout.RecordSize) + " bytes");
    if (HEADER_MIN + 2 * static_cast<size_t>(fields) > static_cast<size_t>(layout.HeaderSize))
        Damaged(fileName, "the field list does not fit the header");
    return layout;
}

/// Records of one block; the block must lie whole inside the file.
int64_t RecordsOfBlock(const std::string& fileName, const std::vector<uint8_t>& b, const tParadoxLayout& layout,
                       int block, int& next)
{
    const size_t at = layout.HeaderSize + static_cast<size_t>(block - 1) * layout.BlockSize;
    if (block < 1 || block > layout.FileBlocks)
        Damaged(fileName, "block " + std::to_string(block) + " outside the " + std::to_string(layout.FileBlocks) +
                              " blocks of the header");
    if (at + layout.BlockSize > b.size())
        Damaged(fileName, "truncated: block " + std::to_string(block) + " lies beyond the end of the file (" +
                              std::to_string(b.size()) + " bytes)");
    next = Word(b, at);
    const int lastRecord = static_cast<int16_t>(Word(b, at + 4));
    if (lastRecord < 0)
        return 0;
    if (lastRecord % layout.RecordSize != 0 || lastRecord + layout.RecordSize > layout.BlockSize - BLOCK_HEADER)
        Damaged(fileName, "block " + std::to_string(block) + " holds a record beyond its end");
    return lastRecord / layout.RecordSize + 1;
}

}  // namespace

tParadoxLayout CheckParadoxLayout(const std::string& fileName, const std::vector<uint8_t>& bytes)
{
    tParadoxLayout layout = ReadHeader(fileName, bytes);
    std::set<int> seen;
    int64_t records = 0;
    for (int block = Word(bytes, FIRST_BLOCK_AT); block != 0;) {
        if (!seen.insert(block).second)
            Damaged(fileName, "the block chain loops back to block " + std::to_string(block));
        int next = 0;
        const int64_t held = RecordsOfBlock(fileName, bytes, layout, block, next);
        const size_t at = layout.HeaderSize + static_cast<size_t>(block - 1) * layout.BlockSize;
        if (held > 0)
            layout.Blocks.push_back({at + BLOCK_HEADER, held});
        records += held;
        block = next;
    }
    if (records != layout.RecordCount)
        Damaged(fileName, "the header counts " + std::to_string(layout.RecordCount) + " records, the blocks hold " +
                              std::to_string(records));
    return layout;
}

std::vector<uint8_t> ReadParadoxFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw tDatabaseError(fileName + ": cannot be opened");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

tParadoxLayout CheckParadoxLayout(const std::string& fileName)
{
    return CheckParadoxLayout(fileName, ReadParadoxFile(fileName));
}
