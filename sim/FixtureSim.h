#pragma once
// The whole simulated fixture without its sockets: the controller boards 2101 and 2102, the
// six bias-and-limit boards behind three endpoints, the GPIB supply, the part model and the
// faults to inject. Every frame of every endpoint comes here; the server only moves bytes.
#include "boards/Endpoints.h"
#include "sim/GpibGateway.h"
#include "sim/PartModel.h"
#include "sim/SimBiasBoard.h"
#include "sim/SimController.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What the simulator serves: the station's TCP endpoints, each at its place in the station's
/// table, and after them its own control channel. The relay port (an I/O port) is not served.
enum class tSimEndpoint : uint8_t {};
constexpr size_t SIM_ENDPOINT_COUNT = ENDPOINT_COUNT + 1;
constexpr tSimEndpoint SIM_CONTROL = static_cast<tSimEndpoint>(ENDPOINT_COUNT);

constexpr tSimEndpoint SimEndpoint(tBoardEndpoint e)
{
    return static_cast<tSimEndpoint>(EndpointIndex(e));
}
constexpr size_t SimIndex(tSimEndpoint e)
{
    return static_cast<size_t>(e);
}

/// Faults an endpoint can be given: refuse connections, stall (take requests, never
/// answer), drop (close the connection half-way through a reply), reset (abort the
/// connection when a request arrives).
enum class tFault : uint8_t { None, Refuse, Stall, Drop, Reset };

struct tSimEndpointInfo {
    tSimEndpoint Id;
    const char* Name;  ///< as the control channel and the status name it
    const char* Host;  ///< default address
    uint16_t Port;
    std::string Option;  ///< command-line option that moves it
    /// How its bytes are cut and answered; none for the control channel (lines).
    std::optional<tFrameKind> Kind;
    std::optional<tBoardEndpoint> Station;  ///< its row in the station's table; none for control
};

/// The endpoints served: the station's TCP rows in table order, then the control channel.
const std::vector<tSimEndpointInfo>& SimEndpoints();
/// A served endpoint's row (the relay port's index has none: std::out_of_range).
const tSimEndpointInfo& SimEndpointInfo(tSimEndpoint e);
/// A served endpoint by its name ("2101", "gpib", "control").
std::optional<tSimEndpoint> SimEndpointByName(const std::string& name);
/// Whether the endpoint speaks in text lines (the control channel and the GPIB gateway).
bool SpeaksLines(tSimEndpoint e);

const char* FaultName(tFault f);
/// Longest reply latency the command line and the control channel take.
constexpr int MAX_LATENCY_MS = 10000;
std::optional<tFault> FaultByName(const std::string& name);

constexpr int SIM_BIAS_BOARDS = 6;

class tFixtureSim {
public:
    tFixtureSim();
    ~tFixtureSim();
    tFixtureSim(const tFixtureSim&) = delete;
    tFixtureSim& operator=(const tFixtureSim&) = delete;

    /// Puts a part model on the fixture (replacing the one there); `source` names it in the
    /// status.
    void SetModel(tPartModel model, const std::string& source);
    /// Reads a model file and puts it on the fixture. Throws std::runtime_error, leaving
    /// the current model in place.
    void LoadModel(const std::string& path);
    const tPartModel& Model() const { return FModel; }
    void SetPartConnected(bool connected);
    bool PartConnected() const { return Controller.PartConnected; }

    std::vector<uint8_t> Reply2101(const uint8_t* request);
    std::vector<uint8_t> Reply2102(const uint8_t* request, size_t length);
    /// Length of the bias frame that starts with these three bytes; 0 for a frame that no
    /// board sends (the reason goes to `error`).
    static size_t BiasFrameLength(const uint8_t* first3, std::string& error);
    /// A complete bias frame at a bias endpoint: the 104-byte reply, none for the zero-bias
    /// frame (which is not answered) or for a malformed frame (reason in `error`).
    std::optional<std::vector<uint8_t>> ReplyBias(tBoardEndpoint endpoint, const uint8_t* frame, size_t length,
                                                  std::string& error);

    /// Voltage of every channel (index 1 to 48) for the boards' present bias.
    const std::vector<double>& ChannelVolts();
    /// The fixture state as one line of JSON.
    std::string StatusJson();

    tSimBiasBoard& Board(int number) { return FBoards.at(static_cast<size_t>(number - 1)); }

    tSimController Controller;
    tSimSupply Supply;
    std::array<tFault, SIM_ENDPOINT_COUNT> Faults{};
    std::array<long, SIM_ENDPOINT_COUNT> Frames{};
    /// Milliseconds each endpoint holds a reply before sending it (a plant network's round
    /// trip); the control channel always answers at once.
    std::array<int, SIM_ENDPOINT_COUNT> LatencyMs{};
    std::string ModelSource;

private:
    struct tUnlinked;
    std::unique_ptr<tUnlinked> FUnlinked;  ///< the never-used link of the board images
    std::vector<tSimBiasBoard> FBoards;
    tPartModel FModel;
    int FModelVersion = 0;
    // The last solution and what it was solved for.
    std::vector<double> FVolts;
    std::array<tChannelBias, SIM_CHANNELS + 1> FSolvedBias{};
    int FSolvedVersion = -1;
    bool FSolvedConnected = false;
};
