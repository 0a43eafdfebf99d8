#pragma once
// The fixture controller: board 2101 together with the reset and part-connected signals of
// board 2102. Polls the operator key, learns whether a part is connected, drives eight
// outputs and the power byte, and reads eight inputs and two supply voltages. Its Address
// is 0, so every SwapDS on it is the controller exchange.
#include <cstdint>

#include "boards/tMem129.h"

// Image positions.
constexpr size_t POWER_POS = 1;  ///< power byte on the way out, SonA12/pga on the way in
constexpr size_t MODBUS_POS = 2;
constexpr size_t INPUTS_POS = 3;
constexpr size_t CONNLS_POS = 4;
constexpr size_t UNKV_POS = 18;
constexpr size_t PULLV_POS = 20;

constexpr uint8_t KEY_HELD = 0x5A;  ///< getKey's answer while a key is still held ("Z")
constexpr uint8_t PART_CONNECTED = 0;
constexpr uint8_t NO_PART = 1;
constexpr int CONNLS_CONFIRM_READS = 3;

class tPE2014 : public tMem129 {
public:
    explicit tPE2014(tBoardLink& link) : tMem129(link) {}

    uint8_t GetSonA12() const { return DataBytes[POWER_POS]; }
    uint8_t GetPga() const { return DataBytes[POWER_POS]; }
    /// modbus and image byte 2 := iVal.
    void SetModbusOut(uint8_t iVal);
    /// Output iVal (1 to 8; 0 all) on or off in modbus (active low), then into image byte 2.
    /// Values above 8 change nothing.
    void SetOutputs(uint8_t iVal, bool bVal);
    /// True when input iVal (1 to 8) is on (its bit of byte 3 is 0); false for 0 and above 8.
    bool GetInputs(uint8_t iVal) const;
    /// The part-connected byte: 0 connected, 1 no part, other values board failure. Outside
    /// collector mode a "connected" is confirmed by up to three standalone reads.
    uint8_t GetConnLS();
    /// Supply voltages at bytes 18, 19 and 20, 21.
    float GetunkV() const;
    float GetPullV() const;
    /// One key poll sending Hs = nibble (low eight bits): the key's code once, KEY_HELD while
    /// it is held, 0 without a key or when the part-connected byte shows a board failure.
    uint8_t getKey(int nibble) { return KeyPoll(nibble, true); }
    /// A running wait's key poll: with the timed pacing the part-connected byte is the
    /// exchange's own, without the confirmation reads (the part is believed already; the
    /// wait looks for it going away, which the exchange reports); as written, getKey.
    uint8_t PollKey(int nibble) { return KeyPoll(nibble, FLink.Pacing == tPacing::AS_WRITTEN); }
    /// Whether a wait's turn should poll (getKey) now: always with the as-written pacing,
    /// otherwise once POLL_INTERVAL_MS have passed since the last poll.
    bool PollDue() const { return MsUntilPoll() < 1; }
    /// Milliseconds until a wait's next poll is due; below 1: due now.
    double MsUntilPoll() const;

    bool GetKeyState = false;  ///< a key was seen and has not been released yet
    uint8_t power = 0;         ///< sent as image byte 1 with every key poll
    uint8_t modbus = 0;        ///< outputs, sent as image byte 2 with every key poll; 0 = on

private:
    uint8_t KeyPoll(int nibble, bool confirm);

    double FLastPoll = 0;  ///< clock time of the last key poll
};
