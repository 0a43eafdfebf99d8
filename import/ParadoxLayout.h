#pragma once
// The block layout of a Paradox table file (.DB), checked from its own bytes before the file is
// handed to pxlib: pxlib reads a truncated file without complaint (the missing records come
// back as zeros) and trusts the header's counts and the block chain.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// A data block of the chain: where its first record lies in the file and how many it holds.
struct tParadoxBlock {
    size_t FirstRecordAt = 0;
    int64_t Records = 0;
};

struct tParadoxLayout {
    int RecordSize = 0;
    int HeaderSize = 0;
    int BlockSize = 0;
    int FileBlocks = 0;
    int64_t RecordCount = 0;            ///< as the header says, and as the block chain holds
    std::vector<tParadoxBlock> Blocks;  ///< in chain order, as pxlib numbers the records
};

/// Reads the header of a Paradox table file and walks its block chain: the header must be a
/// data table's without a password, every block of the chain must lie whole inside the file, the chain must not
/// loop, and its blocks must hold exactly the header's record count. Throws tDatabaseError
/// naming the file and what is wrong.
tParadoxLayout CheckParadoxLayout(const std::string& fileName);

/// The whole file; throws tDatabaseError naming it when it cannot be opened.
std::vector<uint8_t> ReadParadoxFile(const std::string& fileName);

/// The same over bytes already read (tests and the check above).
tParadoxLayout CheckParadoxLayout(const std::string& fileName, const std::vector<uint8_t>& bytes);
