#pragma once
// SHA-256 (FIPS 180-4), small and self-contained: the station hashes a loaded program to name
// its revision, and no library it links offers a digest. Not used for anything secret.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class tSha256 {
public:
    tSha256();
    void Add(std::string_view bytes);
    /// The digest of everything added, as 64 lower-case hex digits; the hash can go on.
    std::string Hex() const;

private:
    std::array<uint32_t, 8> FState;
    std::array<uint8_t, 64> FBlock{};
    size_t FFill = 0;      ///< bytes waiting in FBlock
    uint64_t FLength = 0;  ///< bytes added in all

    void Compress(const uint8_t* block);
};
