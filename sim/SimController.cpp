/*
 * Answers the station's frames to controller boards 2101 and 2102 and records what the station
 * sent, for the control channel and tests to read. A 2101 frame carries Hs with its bits
 * rearranged, plus the power and outputs bytes. Its reply carries the pending key and a four-wire
 * reading computed from the part model's resistance for the frame's selection. A 2102 frame is
 * either a short controller frame (switch on or off) or a long ClassII frame (poll,
 * acknowledgement, sent line or multiplexer channel), and every reply carries the status byte.
 * Malformed frames are logged and still answered.
 */
#include "sim/SimController.h"

#include "platform/StationLog.h"
#include "sim/ChannelSources.h"
#include "sim/SimBiasBoard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

/// Board 2101 does not sense the part itself: its connection byte reads "board failure"
/// unless board 2102's status replaces it, as it does after every good 2102 exchange.
constexpr uint8_t CONN_UNKNOWN = 2;
constexpr int ACKS_TO_RELEASE = 2;

constexpr double SIR_PULL_OHMS = 249.0;
constexpr double PULL_OHMS = 2490.0;
constexpr double FULL_SCALE_VOLTS = 15.99;
constexpr uint8_t MAX_PGA = 3;

void PutWord(std::vector<uint8_t>& frame, size_t pos, uint16_t word)
{
    // High byte first: 0x1234 goes out as 0x12, 0x34.
    frame[pos] = static_cast<uint8_t>(word >> 8);
    frame[pos + 1] = static_cast<uint8_t>(word & 0xFF);
}

bool AllZero(const uint8_t* bytes, size_t from, size_t to)
{
    // Covers bytes from `from` up to but not including `to`.
    return std::all_of(bytes + from, bytes + to, [](uint8_t b) { return b == 0; });
}

std::string Hex(const uint8_t* bytes, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

/// The value of a character as the station encodes values: add "0", and 7 more past "9"
/// (so 0 to 15 are "0" to "F" and the count 0x27 is "^"); -1 for any other character.
int DigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 0x7E)
        return c - '0' - 7;
    return -1;
}

}  // namespace

tControllerHs DecodeControllerHs(uint8_t b)
{
    auto bit = [b](int n) { return static_cast<uint8_t>(b >> n & 1); };
    // Frame bits 1 to 4 become Hs bits 7 to 4, and frame bits 7, 6, 5 become Hs bits 3, 2, 1. A
    // frame byte of 0x02 gives Hs 0x80 and selection 0x80; 0x10 gives selection 0x10 and also sets
    // Acknowledge.
    const uint8_t hs = static_cast<uint8_t>(bit(1) << 7 | bit(2) << 6 | bit(3) << 5 | bit(4) << 4 | bit(7) << 3 |
                                            bit(6) << 2 | bit(5) << 1);
    return {hs, static_cast<uint8_t>(hs & 0xF0), bit(4) != 0};
}

double PullOhms(uint8_t selection)
{
    return selection == 0x10 ? SIR_PULL_OHMS : PULL_OHMS;
}

tFourWireReading FourWireReading(uint8_t selection, double ohms)
{
    tFourWireReading r;
    if (ohms < 0.0)
        return r;  // open circuit: no current, pullV 0
    const double pull = PullOhms(selection);
    const double amps = FEED_VOLTS / (pull + ohms);
    const double unknownVolts = amps * ohms;
    // The gain is the highest exponent, up to 3, that keeps the scaled voltage within full scale.
    // With 0.5 V across the unknown, a gain of 10 (5 V) fits but 100 (50 V) does not, so Pga is 1
    // and UnkV is the word of 5 V, 20480.
    while (r.Pga < MAX_PGA && unknownVolts * std::pow(10.0, r.Pga + 1) <= FULL_SCALE_VOLTS)
        ++r.Pga;
    r.UnkV = VoltageWord(unknownVolts * std::pow(10.0, r.Pga));
    r.PullV = VoltageWord(amps * pull);
    return r;
}

void tSimController::PressKey(uint8_t code)
{
    FKey = code;
    FKeyAcks = 0;
}

uint8_t tSimController::LineStatus() const
{
    return static_cast<uint8_t>((ResetActive ? 0 : LINE_STATUS_NOT_RESET) | (PartConnected ? 0 : LINE_STATUS_NO_PART));
}

tFourWireReading tSimController::CurrentReading() const
{
    // No selection, no part, no model, or a selection the model lacks: each reads as an open
    // circuit.
    if (Selection == 0 || !PartConnected || !Part)
        return FourWireReading(Selection, -1.0);
    const auto found = Part->FourWire.find(Selection);
    return FourWireReading(Selection, found == Part->FourWire.end() ? -1.0 : found->second);
}

std::vector<uint8_t> tSimController::Reply2101(const uint8_t* request)
{
    if (request[0] == CONTROLLER_STANDALONE_READ) {
        if (!AllZero(request, 1, CONTROLLER_REQUEST_LENGTH))
            LogLine("fixture-sim: 2101 standalone read with unexpected bytes: " +
                    Hex(request, CONTROLLER_REQUEST_LENGTH));
        return StandaloneReply();
    }
    // Bytes from the unused position on should be zero; other bytes are logged, but the frame is
    // still answered.
    if (!AllZero(request, CONTROLLER_REQ_UNUSED, CONTROLLER_REQUEST_LENGTH))
        LogLine("fixture-sim: 2101 request with unexpected bytes 5 to 9: " + Hex(request, CONTROLLER_REQUEST_LENGTH));
    return ControllerReply(request);
}

std::vector<uint8_t> tSimController::ControllerReply(const uint8_t* request)
{
    const tControllerHs hs = DecodeControllerHs(request[0]);
    // Only changes are recorded, compared against the previous bytes before they are overwritten.
    if (request[CONTROLLER_REQ_POWER] != Power || request[CONTROLLER_REQ_MODBUS] != Modbus) {
        OutputHistory.emplace_back(request[CONTROLLER_REQ_POWER], request[CONTROLLER_REQ_MODBUS]);
        if (OutputHistory.size() > KEPT_LINES)
            OutputHistory.pop_front();
    }
    Power = request[CONTROLLER_REQ_POWER];
    Modbus = request[CONTROLLER_REQ_MODBUS];
    // Set before CurrentReading so this reply reports the selection this frame asked for.
    Selection = hs.Selection;

    std::vector<uint8_t> r(CONTROLLER_REPLY_LENGTH, 0);
    r[CONTROLLER_REPLY_KEY] = FKey;
    // Acknowledging frames are counted only while a key is pending. The key goes into this reply
    // before it is released, so the second acknowledgement still sees it and the frame after reads
    // 0.
    if (FKey != 0 && hs.Acknowledge && ++FKeyAcks >= ACKS_TO_RELEASE)
        FKey = 0;  // released after this answer
    const tFourWireReading reading = CurrentReading();
    r[CONTROLLER_REPLY_PGA] = reading.Pga;
    r[CONTROLLER_REPLY_MODBUS] = Modbus;
    r[CONTROLLER_REPLY_INPUTS] = Inputs;
    r[CONTROLLER_REPLY_CONN] = CONN_UNKNOWN;
    PutWord(r, CONTROLLER_REPLY_UNKV, reading.UnkV);
    PutWord(r, CONTROLLER_REPLY_PULLV, reading.PullV);
    r[CONTROLLER_REPLY_TTL] = Inputs;
    r[CONTROLLER_REPLY_V24] = V24Status;
    return r;
}

std::vector<uint8_t> tSimController::StandaloneReply() const
{
    // Changes no state: the reading uses the selection of the last controller exchange.
    std::vector<uint8_t> r(CONTROLLER_REPLY_LENGTH, 0);
    const tFourWireReading reading = CurrentReading();
    r[STANDALONE_REPLY_PGA] = reading.Pga;
    r[STANDALONE_REPLY_MODBUS] = Modbus;
    r[STANDALONE_REPLY_INPUTS] = Inputs;
    r[STANDALONE_REPLY_CONN] = CONN_UNKNOWN;
    PutWord(r, STANDALONE_REPLY_UNKV, reading.UnkV);
    PutWord(r, STANDALONE_REPLY_PULLV, reading.PullV);
    return r;
}

std::vector<uint8_t> tSimController::Reply2102(const uint8_t* request, size_t length)
{
    // Any length other than the short one is taken as a ClassII frame.
    if (length == LINE_REQUEST_SHORT) {
        const uint8_t command = request[LINE_REQ_COMMAND];
        if (command == LINE_CMD_ON || command == LINE_CMD_OFF) {
            On2102 = command == LINE_CMD_ON;
            ++SwitchCommands;
        } else if (command != LINE_CMD_NONE || request[LINE_REQ_ON_STATE] > 1 ||
                   !AllZero(request, 2, LINE_REQUEST_SHORT)) {
            LogLine("fixture-sim: malformed 2102 controller frame: " + Hex(request, length));
        }
    } else {
        TakeClassIIFrame(request);
    }
    std::vector<uint8_t> r(LINE_REPLY_LENGTH, 0);
    r[LINE_REPLY_STATUS] = LineStatus();
    // Only a clean receive poll gets ReplyLine; every other reply leaves those bytes zero.
    if (length == LINE_REQUEST_LONG && (request[0] == CLASSII_FIRST_POLL || request[0] == CLASSII_POLL) &&
        AllZero(request, 1, LINE_REQUEST_LONG))
        std::copy(ReplyLine.begin(), ReplyLine.end(), r.begin() + CLASSII_REPLY_POS);
    return r;
}

void tSimController::TakeClassIIFrame(const uint8_t* request)
{
    const uint8_t first = request[0];
    // Tested in this order, and the first match wins; a multiplexer selection is any odd first
    // byte with two zero bytes after it and zeros past the channel.
    if ((first == CLASSII_FIRST_POLL || first == CLASSII_POLL) && AllZero(request, 1, LINE_REQUEST_LONG)) {
        ++ReceivePolls;
    } else if (first == CLASSII_ACK && AllZero(request, 1, LINE_REQUEST_LONG)) {
        ++ReceiveAcks;
    } else if (first == CLASSII_SEND && request[1] == 0 &&
               request[CLASSII_FIRST_CHAR_POS] == ClassIIChar(CLASSII_SEND)) {
        TakeSendLine(request);
    } else if ((first & 1) && request[1] == 0 && request[2] == 0 && request[MUX_CHANNEL_POS] <= MAX_MUX_CHANNEL &&
               AllZero(request, MUX_CHANNEL_POS + 1, LINE_REQUEST_LONG)) {
        MuxChannel = request[MUX_CHANNEL_POS];
    } else {
        LogLine("fixture-sim: malformed 2102 ClassII frame: " + Hex(request, LINE_REQUEST_LONG));
    }
}

void tSimController::TakeSendLine(const uint8_t* request)
{
    // The count is the line's length in decimal, written as if it were hexadecimal.
    const int count = DigitValue(request[CLASSII_COUNT_POS]);
    // A 12-digit line has count byte 'I': DigitValue gives 0x12, and 1 * 10 + 2 = 12. A low nibble
    // above 9 is not a decimal digit and refuses the frame.
    const int length = count < 0 ? -1 : (count >> 4) * 10 + (count & 0xF);
    const int room = static_cast<int>(CLASSII_LAST_DIGIT_POS - CLASSII_DIGITS_POS + 1);
    bool good = (count & 0xF) <= 9 && length >= 0 && length <= room;
    std::string line;
    // Every position of the digit area must hold a hex digit, padding included, but only the first
    // `length` digits form the line.
    for (size_t pos = CLASSII_DIGITS_POS; good && pos <= CLASSII_LAST_DIGIT_POS; ++pos) {
        const int v = DigitValue(request[pos]);
        good = v >= 0 && v <= 15;
        if (good && static_cast<int>(pos - CLASSII_DIGITS_POS) < length)
            line += static_cast<char>(request[pos]);
    }
    // A bad frame is logged and dropped, and SentLines gains nothing.
    if (!good || !AllZero(request, CLASSII_LAST_DIGIT_POS + 1, LINE_REQUEST_LONG)) {
        LogLine("fixture-sim: malformed ClassII send frame: " + Hex(request, LINE_REQUEST_LONG));
        return;
    }
    SentLines.push_back(line);
    if (SentLines.size() > KEPT_LINES)
        SentLines.pop_front();
}
