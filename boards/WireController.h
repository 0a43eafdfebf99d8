#pragma once
// Board 2101's frames, as the station sends them and the fixture answers them: a 10-byte
// request, a 40-byte reply. Two layouts share the frame lengths: the controller exchange
// (Hs rearranged, power, outputs, inputs, 24 V) and the standalone read (first byte 2,
// zeros after it), whose reply the image takes as it comes.
#include <cstddef>
#include <cstdint>

constexpr size_t CONTROLLER_REQUEST_LENGTH = 10;
constexpr size_t CONTROLLER_REPLY_LENGTH = 40;

// Request positions of the controller exchange.
constexpr size_t CONTROLLER_REQ_HS = 0;  ///< Hs with its bits rearranged for the board
constexpr size_t CONTROLLER_REQ_POWER = 1;
constexpr size_t CONTROLLER_REQ_MODBUS = 2;
constexpr size_t CONTROLLER_REQ_INPUTS = 3;  ///< with the 5 V bit
constexpr size_t CONTROLLER_REQ_V24 = 4;
constexpr size_t CONTROLLER_REQ_UNUSED = 5;  ///< bytes from here on are zero

/// First byte of the standalone read.
constexpr uint8_t CONTROLLER_STANDALONE_READ = 2;

// Reply positions of the controller exchange (the station moves them into its image).
constexpr size_t CONTROLLER_REPLY_KEY = 0;
constexpr size_t CONTROLLER_REPLY_PGA = 1;
constexpr size_t CONTROLLER_REPLY_MODBUS = 2;
constexpr size_t CONTROLLER_REPLY_INPUTS = 3;
constexpr size_t CONTROLLER_REPLY_CONN = 4;
constexpr size_t CONTROLLER_REPLY_UNKV = 14;   ///< a word, high byte first
constexpr size_t CONTROLLER_REPLY_PULLV = 16;  ///< a word, high byte first
constexpr size_t CONTROLLER_REPLY_TTL = 18;
constexpr size_t CONTROLLER_REPLY_V24 = 19;

// Reply positions of the standalone read: the controller image's own.
constexpr size_t STANDALONE_REPLY_PGA = 1;
constexpr size_t STANDALONE_REPLY_MODBUS = 2;
constexpr size_t STANDALONE_REPLY_INPUTS = 3;
constexpr size_t STANDALONE_REPLY_CONN = 4;
constexpr size_t STANDALONE_REPLY_UNKV = 18;
constexpr size_t STANDALONE_REPLY_PULLV = 20;

/// Hs as board 2101 expects it: bits 1,2,3 to 5,6,7; bit 0 or 4 to 4; bits 5,6,7 to 3,2,1.
constexpr uint8_t RearrangeHsFor2101(uint8_t hs)
{
    constexpr uint8_t TO_BIT[8] = {4, 5, 6, 7, 4, 3, 2, 1};
    uint8_t out = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
        if (hs & (1u << bit))
            out = static_cast<uint8_t>(out | (1u << TO_BIT[bit]));
    return out;
}
