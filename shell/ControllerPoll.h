#pragma once
// The one exchange with the fixture controller that the shell's parts may make outside a run.
#include <cstdint>

class IControllerPoll {
public:
    virtual ~IControllerPoll() = default;
    /// One key poll; a board link failure is logged once and reads as no key (false).
    virtual bool SafeExchange(uint8_t nibble, uint8_t* key = nullptr) = 0;
};
