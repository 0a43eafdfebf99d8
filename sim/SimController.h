#pragma once
// The fixture controller as the simulator plays it: board 2101 (operator key, power and
// outputs bytes, inputs, supply readings for the four-wire selection) and board 2102 (reset
// input, part sensing, switch-on/off, multiplexer channel and the ClassII line).
#include "boards/WireController.h"
#include "boards/WireLine.h"
#include "sim/PartModel.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

/// Keeps the last lines of a log-like list in the status bounded.
constexpr size_t KEPT_LINES = 50;

/// What the controller takes from byte 0 of a 2101 request (Hs with its bits rearranged).
struct tControllerHs {
    uint8_t Hs;         ///< Hs as the station had it (bit 0 reads as 0: it shares bit 4)
    uint8_t Selection;  ///< the high nibble: the resistance selection
    bool Acknowledge;   ///< bit 4 of the frame: the key acknowledgement (or selection 0x10)
};

/// Undoes the station's rearrangement of Hs for board 2101.
tControllerHs DecodeControllerHs(uint8_t frameByte);

/// The controller's four-wire reading of a resistance for a selection.
struct tFourWireReading {
    uint8_t Pga = 0;    ///< gain exponent: unkV carries the unknown's voltage times 10^pga
    uint16_t UnkV = 0;  ///< voltage words
    uint16_t PullV = 0;
};

/// Pull resistor of a selection: 249 R for 0x10 (SIR), 2.49 k for the others.
double PullOhms(uint8_t selection);
/// The reading of `ohms` (negative: open circuit) behind the selection's pull resistor.
tFourWireReading FourWireReading(uint8_t selection, double ohms);

class tSimController {
public:
    /// Board 2101's reply to a 10-byte request: the standalone layout when the first byte
    /// is 2, otherwise the controller-exchange layout.
    std::vector<uint8_t> Reply2101(const uint8_t* request);
    /// Board 2102's reply to an 8-byte or 40-byte request. Unknown frames are logged and
    /// still answered with the status byte, since the station waits for every reply.
    std::vector<uint8_t> Reply2102(const uint8_t* request, size_t length);

    /// Board 2102's status byte: bit 0 clear = reset input active, bit 1 set = no part.
    uint8_t LineStatus() const;

    // What the fixture and the operator set (control channel).
    const tPartModel* Part = nullptr;  ///< the model on the fixture; its four-wire values
    bool PartConnected = true;
    bool ResetActive = false;
    uint8_t Inputs = 0xFF;  ///< active low; the same byte is the TTL status
    uint8_t V24Status = 0;
    /// Presses a key: it is answered until two acknowledging frames have seen it.
    void PressKey(uint8_t code);
    uint8_t PendingKey() const { return FKey; }

    // What the station sent.
    uint8_t Power = 0;
    uint8_t Modbus = 0xFF;
    uint8_t Selection = 0;  ///< the last controller exchange's selection nibble
    /// Each change of the power and outputs bytes, oldest first (the last KEPT_LINES), so a
    /// pulse between two looks at the status is still seen.
    std::deque<std::pair<uint8_t, uint8_t>> OutputHistory;
    bool On2102 = false;  ///< switched on by command 3, off by command 4
    int SwitchCommands = 0;
    int MuxChannel = -1;                ///< the multiplexer channel, -1 before the first selection
    std::deque<std::string> SentLines;  ///< ClassII lines the station sent
    std::string ReplyLine;              ///< what a receive poll answers (hex digits)
    int ReceivePolls = 0;
    int ReceiveAcks = 0;

private:
    std::vector<uint8_t> ControllerReply(const uint8_t* request);
    std::vector<uint8_t> StandaloneReply() const;
    void TakeClassIIFrame(const uint8_t* request);
    void TakeSendLine(const uint8_t* request);
    tFourWireReading CurrentReading() const;

    uint8_t FKey = 0;
    int FKeyAcks = 0;
};
