#include "sim/SimController.h"

#include "sim/ChannelSources.h"
#include "sim/SimBiasBoard.h"
#include "platform/StationLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Reply positions of board 2101, controller-exchange layout (the station moves them into
// its image: unkV to bytes 18-19, pullV to 20-21, inputs to byte 3).
constexpr size_t C_KEY = 0;
constexpr size_t C_PGA = 1;
constexpr size_t C_MODBUS = 2;
constexpr size_t C_INPUTS_COPY = 3;
constexpr size_t C_CONN = 4;
constexpr size_t C_UNKV = 14;
constexpr size_t C_PULLV = 16;
constexpr size_t C_TTL = 18;
constexpr size_t C_V24 = 19;
// Standalone layout: the image takes the reply as it comes.
constexpr size_t S_PGA = 1;
constexpr size_t S_MODBUS = 2;
constexpr size_t S_INPUTS = 3;
constexpr size_t S_CONN = 4;
constexpr size_t S_UNKV = 18;
constexpr size_t S_PULLV = 20;
// Request positions of the controller exchange.
constexpr size_t R_POWER = 1;
constexpr size_t R_MODBUS = 2;
constexpr size_t FIRST_UNUSED_2101 = 5;

/// Board 2101 does not sense the part itself: its connection byte reads "board failure"
/// unless board 2102's status replaces it, as it does after every good 2102 exchange.
constexpr uint8_t CONN_UNKNOWN = 2;
constexpr int ACKS_TO_RELEASE = 2;

constexpr double SIR_PULL_OHMS = 249.0;
constexpr double PULL_OHMS = 2490.0;
constexpr double FULL_SCALE_VOLTS = 15.99;
constexpr uint8_t MAX_PGA = 3;

// ClassII frames.
constexpr size_t CLASSII_COUNT_POS = 3;
constexpr size_t CLASSII_DIGITS_POS = 4;
constexpr size_t CLASSII_LAST_DIGIT_POS = 30;
constexpr size_t CLASSII_REPLY_POS = 3;
constexpr size_t MUX_CHANNEL_POS = 3;
constexpr uint8_t MAX_MUX_CHANNEL = 48;

void PutWord(std::vector<uint8_t>& frame, size_t pos, uint16_t word)
{
    frame[pos] = static_cast<uint8_t>(word >> 8);
    frame[pos + 1] = static_cast<uint8_t>(word & 0xFF);
}

bool AllZero(const uint8_t* bytes, size_t from, size_t to)
{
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

} // namespace

tControllerHs DecodeControllerHs(uint8_t b)
{
    auto bit = [b](int n) { return static_cast<uint8_t>(b >> n & 1); };
    const uint8_t hs = static_cast<uint8_t>(bit(1) << 7 | bit(2) << 6 | bit(3) << 5 | bit(4) << 4 |
                                            bit(7) << 3 | bit(6) << 2 | bit(5) << 1);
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
    return static_cast<uint8_t>((ResetActive ? 0 : 1) | (PartConnected ? 0 : 2));
}

tFourWireReading tSimController::CurrentReading() const
{
    if (Selection == 0 || !PartConnected || !Part)
        return FourWireReading(Selection, -1.0);
    const auto found = Part->FourWire.find(Selection);
    return FourWireReading(Selection, found == Part->FourWire.end() ? -1.0 : found->second);
}

std::vector<uint8_t> tSimController::Reply2101(const uint8_t* request)
{
    if (request[0] == STANDALONE_READ_MARK) {
        if (!AllZero(request, 1, REQUEST_2101_LENGTH))
            LogLine("fixture-sim: 2101 standalone read with unexpected bytes: " + Hex(request, REQUEST_2101_LENGTH));
        return StandaloneReply();
    }
    if (!AllZero(request, FIRST_UNUSED_2101, REQUEST_2101_LENGTH))
        LogLine("fixture-sim: 2101 request with unexpected bytes 5 to 9: " + Hex(request, REQUEST_2101_LENGTH));
    return ControllerReply(request);
}

std::vector<uint8_t> tSimController::ControllerReply(const uint8_t* request)
{
    const tControllerHs hs = DecodeControllerHs(request[0]);
    if (request[R_POWER] != Power || request[R_MODBUS] != Modbus) {
        OutputHistory.emplace_back(request[R_POWER], request[R_MODBUS]);
        if (OutputHistory.size() > KEPT_LINES)
            OutputHistory.pop_front();
    }
    Power = request[R_POWER];
    Modbus = request[R_MODBUS];
    Selection = hs.Selection;

    std::vector<uint8_t> r(REPLY_2101_LENGTH, 0);
    r[C_KEY] = FKey;
    if (FKey != 0 && hs.Acknowledge && ++FKeyAcks >= ACKS_TO_RELEASE)
        FKey = 0;  // released after this answer
    const tFourWireReading reading = CurrentReading();
    r[C_PGA] = reading.Pga;
    r[C_MODBUS] = Modbus;
    r[C_INPUTS_COPY] = Inputs;
    r[C_CONN] = CONN_UNKNOWN;
    PutWord(r, C_UNKV, reading.UnkV);
    PutWord(r, C_PULLV, reading.PullV);
    r[C_TTL] = Inputs;
    r[C_V24] = V24Status;
    return r;
}

std::vector<uint8_t> tSimController::StandaloneReply() const
{
    std::vector<uint8_t> r(REPLY_2101_LENGTH, 0);
    const tFourWireReading reading = CurrentReading();
    r[S_PGA] = reading.Pga;
    r[S_MODBUS] = Modbus;
    r[S_INPUTS] = Inputs;
    r[S_CONN] = CONN_UNKNOWN;
    PutWord(r, S_UNKV, reading.UnkV);
    PutWord(r, S_PULLV, reading.PullV);
    return r;
}

std::vector<uint8_t> tSimController::Reply2102(const uint8_t* request, size_t length)
{
    if (length == REQUEST_2102_SHORT) {
        const uint8_t command = request[0];
        if (command == CMD_2102_ON || command == CMD_2102_OFF) {
            On2102 = command == CMD_2102_ON;
            ++SwitchCommands;
        } else if (command != CMD_2102_NONE || request[1] > 1 || !AllZero(request, 2, REQUEST_2102_SHORT)) {
            LogLine("fixture-sim: malformed 2102 controller frame: " + Hex(request, length));
        }
    } else {
        TakeClassIIFrame(request);
    }
    std::vector<uint8_t> r(REPLY_2102_LENGTH, 0);
    r[1] = LineStatus();
    if (length == REQUEST_2102_LONG && (request[0] == CLASSII_FIRST_POLL || request[0] == CLASSII_POLL) &&
        AllZero(request, 1, REQUEST_2102_LONG))
        std::copy(ReplyLine.begin(), ReplyLine.end(), r.begin() + CLASSII_REPLY_POS);
    return r;
}

void tSimController::TakeClassIIFrame(const uint8_t* request)
{
    const uint8_t first = request[0];
    if ((first == CLASSII_FIRST_POLL || first == CLASSII_POLL) && AllZero(request, 1, REQUEST_2102_LONG)) {
        ++ReceivePolls;
    } else if (first == CLASSII_ACK && AllZero(request, 1, REQUEST_2102_LONG)) {
        ++ReceiveAcks;
    } else if (first == CLASSII_SEND && request[1] == 0 && request[2] == '2') {
        TakeSendLine(request);
    } else if ((first & 1) && request[1] == 0 && request[2] == 0 && request[4] == 0 && request[5] == 0 &&
               request[MUX_CHANNEL_POS] <= MAX_MUX_CHANNEL && AllZero(request, 6, REQUEST_2102_LONG)) {
        MuxChannel = request[MUX_CHANNEL_POS];
    } else {
        LogLine("fixture-sim: malformed 2102 ClassII frame: " + Hex(request, REQUEST_2102_LONG));
    }
}

void tSimController::TakeSendLine(const uint8_t* request)
{
    // The count is the line's length in decimal, written as if it were hexadecimal.
    const int count = DigitValue(request[CLASSII_COUNT_POS]);
    const int length = count < 0 ? -1 : (count >> 4) * 10 + (count & 0xF);
    const int room = static_cast<int>(CLASSII_LAST_DIGIT_POS - CLASSII_DIGITS_POS + 1);
    bool good = (count & 0xF) <= 9 && length >= 0 && length <= room;
    std::string line;
    for (size_t pos = CLASSII_DIGITS_POS; good && pos <= CLASSII_LAST_DIGIT_POS; ++pos) {
        const int v = DigitValue(request[pos]);
        good = v >= 0 && v <= 15;
        if (good && static_cast<int>(pos - CLASSII_DIGITS_POS) < length)
            line += static_cast<char>(request[pos]);
    }
    if (!good || !AllZero(request, CLASSII_LAST_DIGIT_POS + 1, REQUEST_2102_LONG)) {
        LogLine("fixture-sim: malformed ClassII send frame: " + Hex(request, REQUEST_2102_LONG));
        return;
    }
    SentLines.push_back(line);
    if (SentLines.size() > KEPT_LINES)
        SentLines.pop_front();
}
