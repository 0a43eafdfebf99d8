/*
 * Mirrors the modbus and power fields into the controller image, reads inputs, supply voltages and
 * the part-connected byte from it, and polls the operator key. The key poll exchanges Hs with the
 * controller and carries a held key across polls in GetKeyState.
 */
#include "boards/tPE2014.h"

#include "boards/tPE2013.h"

void tPE2014::SetModbusOut(uint8_t iVal)
{
    modbus = iVal;
    DataBytes[MODBUS_POS] = iVal;
}

void tPE2014::SetOutputs(uint8_t iVal, bool bVal)
{
    if (iVal > 8)
        return;
    // Output n is bit n-1, and 0 selects all eight bits. Example: output 3 on turns modbus 0xFF
    // into 0xFB.
    const uint8_t bit = iVal == 0 ? 0xFF : static_cast<uint8_t>(1u << (iVal - 1u));
    // Active low: on clears the output's bit, off sets it.
    modbus = static_cast<uint8_t>(bVal ? (modbus & ~bit) : (modbus | bit));
    DataBytes[MODBUS_POS] = modbus;
}

bool tPE2014::GetInputs(uint8_t iVal) const
{
    if (iVal < 1 || iVal > 8)
        return false;
    return (DataBytes[INPUTS_POS] & (1u << (iVal - 1u))) == 0;
}

uint8_t tPE2014::GetConnLS()
{
    if (DataBytes[CONNLS_POS] != PART_CONNECTED)
        return DataBytes[CONNLS_POS];
    if (FLink.TCPProtocol)
        return PART_CONNECTED;
    // Re-reads stop early once NO_PART appears; the result is whatever the last read left.
    for (int read = 0; read < CONNLS_CONFIRM_READS && DataBytes[CONNLS_POS] != NO_PART; ++read)
        Read2014();
    return DataBytes[CONNLS_POS];
}

double tPE2014::MsUntilPoll() const
{
    if (FLink.Pacing == tPacing::AS_WRITTEN)
        return 0;
    // Clock values are in days, so the difference times MILLIPERDAY gives milliseconds.
    return POLL_INTERVAL_MS - (FLink.Clock.Now() - FLastPoll) * MILLIPERDAY;
}

float tPE2014::GetunkV() const
{
    return VoltsOfWord(DataBytes[UNKV_POS], DataBytes[UNKV_POS + 1]);
}

float tPE2014::GetPullV() const
{
    return VoltsOfWord(DataBytes[PULLV_POS], DataBytes[PULLV_POS + 1]);
}

uint8_t tPE2014::KeyPoll(int nibble, bool confirm)
{
    FLastPoll = FLink.Clock.Now();
    const uint8_t hs = static_cast<uint8_t>(nibble & 0xFF);
    const uint8_t acknowledge = static_cast<uint8_t>(hs | 1);
    DataBytes[POWER_POS] = power;
    DataBytes[MODBUS_POS] = modbus;
    uint8_t result = 0;
    // A nonzero answer starts the held state and is acknowledged at once with Hs | 1. While held,
    // each poll sends the acknowledgement and returns KEY_HELD until the board answers 0.
    if (!GetKeyState) {
        if (SwapDS(hs) != 0) {
            GetKeyState = true;
            SwapDS(acknowledge);
        }
        result = GetHs();
    } else {
        result = KEY_HELD;
        if (SwapDS(acknowledge) == 0)
            GetKeyState = false;
    }
    // A part-connected byte above NO_PART, which signals a board failure, turns the result into 0.
    if ((confirm ? GetConnLS() : DataBytes[CONNLS_POS]) > NO_PART)
        result = 0;
    return result;
}
