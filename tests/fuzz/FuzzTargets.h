#pragma once
// The entry points the fuzz driver feeds: each takes any bytes, must never crash, hang or
// trip a sanitizer, and may only fail through the errors its interface documents.
#include <cstddef>
#include <cstdint>
#include <vector>

struct tFuzzTarget {
    const char* Name;  ///< also the seed corpus folder's name
    void (*Run)(const uint8_t* data, size_t size);
};

const std::vector<tFuzzTarget>& FuzzTargets();

// The targets, by the unit that holds them.
void FuzzCircuitCondition(const uint8_t* data, size_t size);
void FuzzStepLoad(const uint8_t* data, size_t size);
void FuzzGpibReply(const uint8_t* data, size_t size);
void FuzzSimFrames(const uint8_t* data, size_t size);
void FuzzSimControl(const uint8_t* data, size_t size);
