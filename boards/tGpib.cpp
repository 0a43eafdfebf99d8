#include "boards/tGpib.h"

#include <algorithm>

namespace {

/// A wait on the bus the operator ended ends the run as a wait on a board does.
int32_t EndRunIfAborted(int32_t status)
{
    if (status == GPIB_ABORTED)
        throw EIdAborted();
    return status;
}

}  // namespace

int32_t tGpib::initialize(int addr, int level)
{
    return FBus != nullptr ? EndRunIfAborted(FBus->Initialize(addr, level)) : GPIB_NO_BUS;
}

void tGpib::send(int addr, const std::string& s, int32_t& status)
{
    status = FBus != nullptr ? EndRunIfAborted(FBus->Send(addr, s)) : GPIB_NO_BUS;
}

void tGpib::enter(std::string& s, uint16_t maxlen, uint16_t& len, int addr, int32_t& status)
{
    // The library fills a buffer of spaces a little larger than maxlen.
    std::string buffer(10u * (maxlen / 10u + 2u), ' ');
    len = 0;
    status = FBus != nullptr ? FBus->Enter(buffer.data(), maxlen, len, addr) : GPIB_NO_BUS;
    len = std::min<uint16_t>(len, maxlen);
    s = buffer.substr(0, len);
    EndRunIfAborted(status);
}
