#pragma once
// The GPIB wrapper the supply steps call: initialise the bus, send a text to an instrument,
// enter an instrument's answer. It keeps the vendor library's call shapes (out-status, a
// buffer of spaces for the answer) over whatever bus the station was given. A call whose wait
// the operator ended (GPIB_ABORTED) throws EIdAborted, so that it ends the run as a wait on a
// board does.
#include <cstdint>
#include <string>

#include "platform/GpibBus.h"

constexpr int GPIB_CONTROLLER_ADDRESS = 21;  ///< the station's own bus address
constexpr int GPIB_LEVEL = 0;
constexpr int SORENSON = 6;  ///< bus address of the supply

class tGpib {
public:
    /// Without a bus every call reports GPIB_NO_BUS.
    explicit tGpib(IGpibBus* bus = nullptr) : FBus(bus) {}
    void SetBus(IGpibBus* bus) { FBus = bus; }

    int32_t initialize(int addr, int level);
    /// Sends s unchanged to the instrument at addr.
    void send(int addr, const std::string& s, int32_t& status);
    /// Reads at most maxlen characters from addr into s (len of them).
    void enter(std::string& s, uint16_t maxlen, uint16_t& len, int addr, int32_t& status);

private:
    IGpibBus* FBus;
};
