#pragma once
// What the operator has chosen on the bars: run, skip, the message view, the Debug view.
#include <cstdint>

enum TOperatorMode : uint8_t {
    RUNNING = 0,
    SKIP = 1,
    MESSAGER = 2,
    LOGTEST = 3,
    LOGERROR = 4,
    DEBUG = 5,
    INSPECTION = 6
};
