#pragma once
// Board 2102's frames: an 8-byte controller exchange (switch-on/off command and the on
// state) or a 40-byte ClassII frame (send, poll, acknowledge, multiplexer channel), each
// answered with 130 bytes whose byte 1 is the line status.
#include <cstddef>
#include <cstdint>

constexpr size_t LINE_REQUEST_SHORT = 8;  ///< the controller exchange
constexpr size_t LINE_REQUEST_LONG = 40;  ///< ClassII frames
constexpr size_t LINE_REPLY_LENGTH = 130;

// The controller exchange: command at byte 0, the on state (0 or 1) at byte 1, zeros after.
constexpr size_t LINE_REQ_COMMAND = 0;
constexpr size_t LINE_REQ_ON_STATE = 1;
constexpr uint8_t LINE_CMD_NONE = 0;
constexpr uint8_t LINE_CMD_ON = 3;
constexpr uint8_t LINE_CMD_OFF = 4;

/// Reply byte of the line status: bit 0 clear = reset input active, bit 1 set = no part.
constexpr size_t LINE_REPLY_STATUS = 1;
constexpr uint8_t LINE_STATUS_NOT_RESET = 0x01;
constexpr uint8_t LINE_STATUS_NO_PART = 0x02;

// First bytes of the ClassII frames (a multiplexer frame has an odd one).
constexpr uint8_t CLASSII_SEND = 2;
constexpr uint8_t CLASSII_FIRST_POLL = 5;
constexpr uint8_t CLASSII_POLL = 0;
constexpr uint8_t CLASSII_ACK = 6;

// A send frame: 2, 0, then characters from byte 2: the send mark, the count (the line's
// length in decimal read as hexadecimal) and the digits, up to byte 30; zeros after.
constexpr size_t CLASSII_FIRST_CHAR_POS = 2;
constexpr size_t CLASSII_COUNT_POS = 3;
constexpr size_t CLASSII_DIGITS_POS = 4;
constexpr size_t CLASSII_LAST_DIGIT_POS = 30;
/// A poll's reply carries the line's digits from this byte on.
constexpr size_t CLASSII_REPLY_POS = 3;
/// A multiplexer frame's channel byte.
constexpr size_t MUX_CHANNEL_POS = 3;
constexpr int MAX_MUX_CHANNEL = 48;
/// Digits a send frame holds.
constexpr size_t MAX_CLASSII_DIGITS = CLASSII_LAST_DIGIT_POS - CLASSII_DIGITS_POS + 1;

/// A value 0 to 15 as the character the board takes: "0" to "9", "A" to "F" (values past
/// 15 go on past "F").
constexpr uint8_t ClassIIChar(uint8_t v)
{
    const int c = v + 0x30;
    return static_cast<uint8_t>(c > 0x39 ? c + 7 : c);
}
