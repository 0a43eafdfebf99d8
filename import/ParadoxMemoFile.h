#pragma once
// A Paradox memo file (.MB), read by the station's own reader of its block layout: pxlib
// 0.6.8 aborts the process when a memo file is opened for a table opened for reading.
#include <cstdint>
#include <string>
#include <vector>

class tParadoxMemoFile {
public:
    /// Reads the whole file; throws tDatabaseError naming it when it cannot be read or is not
    /// made of whole 4 kB blocks.
    explicit tParadoxMemoFile(const std::string& fileName);

    /// The bytes of the memo a memo field points to, as stored (not recoded). `field` is the
    /// field's bytes in the record, `length` its length; the last ten bytes are the pointer:
    /// block offset and index, memo length, modification number. Throws tDatabaseError naming
    /// the file when the pointer leads outside the file or to a block of the wrong kind.
    std::string Read(const uint8_t* field, int length) const;

    const std::string& FileName() const { return FFileName; }

private:
    std::string ReadSingle(size_t block, uint32_t size) const;
    std::string ReadSubAllocated(size_t block, int index, uint32_t size) const;
    [[noreturn]] void Damaged(const std::string& what) const;

    std::string FFileName;
    std::vector<uint8_t> FBytes;
};

/// Where a memo field's text lies: its length, and the block offset in the memo file (0 when the
/// whole text is in the record).
struct tMemoPointer {
    uint32_t Offset = 0;
    uint32_t Size = 0;
};

/// The pointer part (last ten bytes) of a memo field of `length` bytes.
tMemoPointer MemoPointerOf(const uint8_t* field, int length);
