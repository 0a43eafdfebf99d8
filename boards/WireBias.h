#pragma once
// The frames of a bias endpoint. A request is 2, the board's address, then the head of the
// board's image from Hs on: 4 bytes for a read (Hs 0), 80 for a command. The reply is 2, the
// address and image bytes 0 to 101 with the board's answer in Hs. The zero-bias frame
// (0, 1, 1, zeros; 80 bytes) sets both boards of the endpoint to no bias and is not answered.
#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t BIAS_READ_LENGTH = 4;
constexpr size_t BIAS_COMMAND_LENGTH = 80;
constexpr size_t BIAS_REPLY_LENGTH = 104;
constexpr size_t ZERO_BIAS_LENGTH = 80;

constexpr size_t BIAS_ADDRESS_POS = 1;  ///< the board's number, in requests and replies
constexpr size_t BIAS_IMAGE_POS = 2;    ///< image byte 0 (Hs) in requests and replies
constexpr size_t BIAS_REPLY_IMAGE_BYTES = BIAS_REPLY_LENGTH - BIAS_IMAGE_POS;      ///< bytes 0 to 101
constexpr size_t BIAS_COMMAND_IMAGE_BYTES = BIAS_COMMAND_LENGTH - BIAS_IMAGE_POS;  ///< bytes 0 to 77
constexpr uint8_t BIAS_REQUEST_MARK = 2;  ///< first byte of a read, a command and a reply
constexpr uint8_t ZERO_BIAS_MARK = 0;     ///< first byte of the zero-bias frame

// The handshake in Hs: the board's answers, and the command bits the station sends.
constexpr uint8_t HS_IDLE = 0;  ///< idle (and, sent, the read)
constexpr uint8_t HS_BUSY = 1;
constexpr uint8_t HS_TAKEN = 2;  ///< the command was taken
constexpr uint8_t CMD_NEWBIASCONDS = 1;
constexpr uint8_t CMD_NEWLIMITS = 2;
constexpr uint8_t CMD_RESETTIMERS = 4;

/// Length of the request whose Hs is this: a read for 0, a command otherwise.
constexpr size_t BiasRequestLength(uint8_t hs)
{
    return hs == HS_IDLE ? BIAS_READ_LENGTH : BIAS_COMMAND_LENGTH;
}

using tZeroBiasFrame = std::array<uint8_t, ZERO_BIAS_LENGTH>;

constexpr tZeroBiasFrame MakeZeroBiasFrame()
{
    tZeroBiasFrame frame{};
    frame[0] = ZERO_BIAS_MARK;
    frame[1] = 1;
    frame[2] = 1;
    return frame;
}
