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

enum class tEndpoint : uint8_t { Board2101, Board2102, Bias2133, Bias2134, Bias2135, Gpib, Control };
constexpr size_t ENDPOINT_COUNT = 7;
static_assert(static_cast<size_t>(tEndpoint::Bias2135) + 1 == BOARD_ENDPOINT_COUNT,
              "the board endpoints lead, in the order of the station's table");

/// Faults an endpoint can be given: refuse connections, stall (take requests, never
/// answer), drop (close the connection half-way through a reply), reset (abort the
/// connection when a request arrives).
enum class tFault : uint8_t { None, Refuse, Stall, Drop, Reset };

struct tEndpointInfo {
    tEndpoint Id;
    const char* Name;  ///< as the control channel and the status name it
    const char* Host;  ///< default address
    uint16_t Port;
    const char* Option;  ///< command-line option that moves it
};

/// The simulator's row for a board endpoint: name, address and port from the station's table.
constexpr tEndpointInfo BoardRow(tEndpoint id, tBoardEndpoint board, const char* option)
{
    return {id, BoardEndpointInfo(board).Name, BoardEndpointInfo(board).DefaultAddress, BoardEndpointInfo(board).Port,
            option};
}

// endpoint, name, default host, port, option; the board endpoints come first, in table order
inline constexpr tEndpointInfo ENDPOINTS[ENDPOINT_COUNT] = {
    BoardRow(tEndpoint::Board2101, tBoardEndpoint::Board2101, "--board2101"),
    BoardRow(tEndpoint::Board2102, tBoardEndpoint::Board2102, "--board2102"),
    BoardRow(tEndpoint::Bias2133, tBoardEndpoint::Bias2133, "--bias2133"),
    BoardRow(tEndpoint::Bias2134, tBoardEndpoint::Bias2134, "--bias2134"),
    BoardRow(tEndpoint::Bias2135, tBoardEndpoint::Bias2135, "--bias2135"),
    {tEndpoint::Gpib, "gpib", "127.0.21.6", 1234, "--gpib"},
    {tEndpoint::Control, "control", "127.0.21.100", 1200, "--control"},
};

const tEndpointInfo& EndpointInfo(tEndpoint e);
std::optional<tEndpoint> EndpointByName(const std::string& name);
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
    /// A complete bias frame at an endpoint: the 104-byte reply, none for the zero-bias
    /// frame (which is not answered) or for a malformed frame (reason in `error`).
    std::optional<std::vector<uint8_t>> ReplyBias(tEndpoint endpoint, const uint8_t* frame, size_t length,
                                                  std::string& error);

    /// Voltage of every channel (index 1 to 48) for the boards' present bias.
    const std::vector<double>& ChannelVolts();
    /// The fixture state as one line of JSON.
    std::string StatusJson();

    tSimBiasBoard& Board(int number) { return FBoards.at(static_cast<size_t>(number - 1)); }

    tSimController Controller;
    tSimSupply Supply;
    std::array<tFault, ENDPOINT_COUNT> Faults{};
    std::array<long, ENDPOINT_COUNT> Frames{};
    /// Milliseconds each endpoint holds a reply before sending it (a plant network's round
    /// trip); the control channel always answers at once.
    std::array<int, ENDPOINT_COUNT> LatencyMs{};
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
