#pragma once
// The ClassII line: a multiplexer channel chosen through boards 2101 and 2102, and lines of
// hexadecimal digits exchanged with the unit under test through board 2102. The two buffers
// are shared by every ClassII routine for the life of the station: CmdOutArray holds the frame
// to send, DataInArray the last reply.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "boards/BoardLink.h"
#include "boards/WireLine.h"

constexpr size_t CLASSII_BUFFER_SIZE = LINE_REPLY_LENGTH;
constexpr uint8_t CLASSII_LINE_MATCHED = 4;  ///< ReceiveLine's answer for the expected line

class tClassIILine {
public:
    /// The status line: a text and its colour.
    using tStatusLine = std::function<void(const std::string&, uint32_t)>;
    /// The stop check of a waiting turn: 0 to go on, otherwise the result that ends the wait.
    using tStopCheck = std::function<uint8_t()>;

    tClassIILine(tBoardLink& link, tStatusLine status);

    /// True when every character of line is a hexadecimal digit.
    static bool IsHexLine(const std::string& line);

    /// Selects multiplexer channel chnl; false for a channel above 48 (shown on the status
    /// line) or a refused board 2101, and then no 2102 frame is sent.
    bool ActivateMultiplexorChannel(int chnl);
    /// Sends sOut (hexadecimal digits, at most 27) as a ClassII line; false when the line is
    /// refused (nothing sent) or the exchange met a socket error.
    bool SendLine(const std::string& sOut);
    /// Polls board 2102 until the line sIn arrives (acknowledged, CLASSII_LINE_MATCHED) or
    /// stop ends the wait with its result. sIn must be hexadecimal digits.
    uint8_t ReceiveLine(const std::string& sIn, const tStopCheck& stop);
    /// One exchange with board 2102: CmdOutArray bytes 0 to 39 out, 130 bytes back. False
    /// after a socket error.
    bool OutputTo2102();
    /// The same exchange with DataInArray bytes 1 to 129 cleared first.
    void InputFrom2102();
    /// One standalone read of board 2101 into DataInArray.
    void InputFrom2101();
    /// A socket error of a 2102 exchange as a status line, when its text holds a known code.
    void ErrorRoutineProcessor(const std::string& Msg, const std::string& Proc, const std::string& CLName,
                               const std::string& IPAddr);

    std::array<uint8_t, CLASSII_BUFFER_SIZE> CmdOutArray{};
    std::array<uint8_t, CLASSII_BUFFER_SIZE> DataInArray{};

private:
    /// The 2102 exchange; false after a socket error (reported under routine proc).
    bool Exchange2102(const char* proc);
    /// The 2101 exchange of the multiplexer; false when the board refused it.
    bool Exchange2101();

    tBoardLink& FLink;
    tStatusLine FStatus;
};
