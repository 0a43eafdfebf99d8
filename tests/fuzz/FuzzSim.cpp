// Fuzz targets in the fixture simulator: its board frames and control lines.
#include "tests/fuzz/FuzzTargets.h"

#include <string>

#include "sim/ControlChannel.h"
#include "sim/FixtureSim.h"

namespace {
std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}
}  // namespace

/// The simulator's board frames: first byte picks the endpoint, the rest is the frame.
void FuzzSimFrames(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    tFixtureSim fixture;
    fixture.SetPartConnected(true);
    const uint8_t* frame = data + 1;
    const size_t length = size - 1;
    std::string error;
    switch (data[0] % 3) {
    case 0:
        if (length >= 10)
            fixture.Reply2101(frame);
        break;
    case 1:
        fixture.Reply2102(frame, length);
        break;
    default:
        if (length >= 3 && tFixtureSim::BiasFrameLength(frame, error) == length)
            fixture.ReplyBias(tBoardEndpoint::Bias2133, frame, length, error);
        break;
    }
}

/// The simulator's control lines, one per input line.
void FuzzSimControl(const uint8_t* data, size_t size)
{
    tFixtureSim fixture;
    tControlChannel control(fixture);
    const std::string text = Text(data, size);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.rfind("load", 0) != 0 && line.rfind("shutdown", 0) != 0)  // no file reads
            control.Handle(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}
