#include "import/ParadoxMemoFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "testdb/DatabaseError.h"

namespace {

constexpr size_t MEMO_BLOCK = 4096;
constexpr int POINTER_BYTES = 10;     // offset (4), length (4), modification number (2)
constexpr uint8_t SINGLE_BLOCK = 2;   // one memo in one or more whole blocks
constexpr uint8_t SUB_ALLOCATED = 3;  // several short memos sharing a block
constexpr int SINGLE_HEADER = 9;      // type, block count (2), length (4), modification (2)
constexpr int SUB_TABLE_AT = 12;      // the slot table of a sub-allocated block
constexpr int SUB_SLOT = 5;           // data offset / 16, length in 16-byte units, modification (2), length % 16
constexpr int SUB_SLOTS = 64;
constexpr uint8_t SINGLE_INDEX = 0xFF;

uint32_t Long(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

tMemoPointer MemoPointerOf(const uint8_t* field, int length)
{
    const uint8_t* pointer = field + length - POINTER_BYTES;
    return {Long(pointer), Long(pointer + 4)};
}

tParadoxMemoFile::tParadoxMemoFile(const std::string& fileName) : FFileName(fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw tDatabaseError(fileName + ": cannot be opened");
    FBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (FBytes.size() < MEMO_BLOCK || FBytes[0] != 0)
        Damaged("no header block (" + std::to_string(FBytes.size()) + " bytes)");
}

void tParadoxMemoFile::Damaged(const std::string& what) const
{
    throw tDatabaseError(FFileName + ": damaged Paradox memo file: " + what);
}

std::string tParadoxMemoFile::Read(const uint8_t* field, int length) const
{
    if (length < POINTER_BYTES)
        Damaged("memo field of " + std::to_string(length) + " bytes");
    const tMemoPointer pointer = MemoPointerOf(field, length);
    const size_t block = pointer.Offset & ~0xFFu;
    const int index = static_cast<int>(pointer.Offset & 0xFFu);
    if (block == 0 || block + SUB_TABLE_AT + SUB_SLOTS * SUB_SLOT > FBytes.size())
        Damaged("memo pointer to offset " + std::to_string(block) + " outside the file");
    if (index == SINGLE_INDEX)
        return ReadSingle(block, pointer.Size);
    return ReadSubAllocated(block, index, pointer.Size);
}

std::string tParadoxMemoFile::ReadSingle(size_t block, uint32_t size) const
{
    const uint8_t* head = &FBytes[block];
    const size_t blocks = static_cast<size_t>(head[1]) | (static_cast<size_t>(head[2]) << 8);
    if (head[0] != SINGLE_BLOCK)
        Damaged("block at " + std::to_string(block) + " is of type " + std::to_string(head[0]) + ", not a memo block");
    if (Long(head + 3) != size || SINGLE_HEADER + size > blocks * MEMO_BLOCK ||
        block + SINGLE_HEADER + size > FBytes.size())
        Damaged("memo of " + std::to_string(size) + " bytes at " + std::to_string(block) + " does not fit its blocks");
    const auto begin = FBytes.begin() + static_cast<std::ptrdiff_t>(block + SINGLE_HEADER);
    return std::string(begin, begin + size);
}

std::string tParadoxMemoFile::ReadSubAllocated(size_t block, int index, uint32_t size) const
{
    if (FBytes[block] != SUB_ALLOCATED || index >= SUB_SLOTS)
        Damaged("block at " + std::to_string(block) + " (type " + std::to_string(FBytes[block]) +
                ") has no memo slot " + std::to_string(index));
    const uint8_t* slot = &FBytes[block + SUB_TABLE_AT + static_cast<size_t>(index) * SUB_SLOT];
    const size_t at = block + static_cast<size_t>(slot[0]) * 16;
    const size_t units = slot[1];
    if (slot[0] == 0 || units == 0 || size > units * 16 || size + 16 <= units * 16 ||
        at + size > std::min(block + MEMO_BLOCK, FBytes.size()))
        Damaged("memo slot " + std::to_string(index) + " at " + std::to_string(block) + " does not hold " +
                std::to_string(size) + " bytes");
    const auto begin = FBytes.begin() + static_cast<std::ptrdiff_t>(at);
    return std::string(begin, begin + size);
}
