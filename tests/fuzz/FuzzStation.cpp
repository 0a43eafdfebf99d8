// Fuzz targets in the station: the circuit-condition readers, the step loader and the
// instrument answers read through the GPIB gateway. The
// simulator's targets live in their own unit: station and simulator never share one.
#include "tests/fuzz/FuzzTargets.h"

#include <string>

#include "engine/CircuitText.h"
#include "engine/StepKinds.h"
#include "model/StepText.h"
#include "model/tStep.h"
#include "platform/LanGpibGateway.h"
#include "platform/ScriptedTcpClient.h"

namespace {

constexpr int CHANNELS = 24;
constexpr int BOARDS = 3;

std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

/// The circuit-condition readers the bias phases use at run time.
void FuzzCircuitCondition(const uint8_t* data, size_t size)
{
    const std::string condition = Text(data, size);
    std::string rest = condition;
    for (int guard = 0; guard < 4096 && TakeCircuitChannel(rest) != 0; ++guard) {
    }
    rest = condition;
    for (int guard = 0; guard < 4096 && !rest.empty(); ++guard)
        TakeAlternative(rest);
    HasExplicitWindows(condition);
    ReadExplicitWindows(condition);
    SplitCommas(condition);
    ToInt(condition);
    NumberBeforeColon(condition);
}

/// A step as the loader makes it: first byte the type, second the percentage, the rest the
/// condition text. A malformed step is refused with tStepError, nothing else.
void FuzzStepLoad(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    tStep step(CHANNELS, BOARDS);
    step.iType = static_cast<int>(data[0] % 40);
    step.iPer = static_cast<int>(data[1]) - 1;
    step.sCnd = Text(data + 2, size - 2);
    tBiasList failOn(FAILON_ENTRIES);
    try {
        step.BuildStep({CHANNELS, BOARDS, nullptr, &failOn, FindStepLoad});
    } catch (const tStepError&) {
    }
}

/// An instrument's answer through the GPIB gateway: first byte the caller's buffer size, the
/// rest what the gateway sends back to a read. The answer fits the buffer or is cut, never more.
void FuzzGpibReply(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    constexpr uint16_t SUPPLY = 6;
    tScriptedNetwork network;
    const tTcpBytes answer(data + 1, data + size);
    network.Listen("127.0.0.1", GPIB_GATEWAY_PORT, [&answer](const tTcpBytes& request) {
        const std::string line(request.begin(), request.end());
        return line.rfind("++read", 0) == 0 ? tPeerAnswer::Reply(answer) : tPeerAnswer::Reply({});
    });
    tLanGpibGateway gateway(std::make_unique<tScriptedTcpClient>(network), "127.0.0.1", GPIB_GATEWAY_PORT,
                            GPIB_READ_TIMEOUT_MS);
    std::vector<char> buffer(data[0]);
    uint16_t len = 0;
    gateway.Enter(buffer.data(), static_cast<uint16_t>(buffer.size()), len, SUPPLY);
    if (len > buffer.size())
        std::abort();
}

const std::vector<tFuzzTarget>& FuzzTargets()
{
    static const std::vector<tFuzzTarget> TARGETS = {
        {"circuit", FuzzCircuitCondition}, {"step", FuzzStepLoad},         {"gpibreply", FuzzGpibReply},
        {"simframe", FuzzSimFrames},       {"simcontrol", FuzzSimControl},
    };
    return TARGETS;
}
