/*
 * Models the whole fixture in memory, so the server only moves bytes. The served-endpoint table is
 * built once from the station's TCP rows, with the control channel appended last. tFixtureSim owns
 * six simulated bias boards bound to a link that is never exchanged, plus the controller, supply
 * and part model. Incoming frames reach Reply2101, Reply2102 or ReplyBias after BiasFrameLength
 * has cut bias frames. ChannelVolts solves the channel voltages and reuses the last solution until
 * the model version, the part connection or a board's bias changes. StatusJson snapshots all of
 * this as one JSON line.
 */
#include "sim/FixtureSim.h"

#include "platform/Clock.h"
#include "platform/PosixTcpClient.h"
#include "platform/ScriptedPump.h"
#include "platform/StationLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// Order matches tFault's enumerators, so FaultName and FaultByName index by enum value: "stall" is
// index 2, tFault::Stall.
constexpr const char* FAULT_NAMES[] = {"none", "refuse", "stall", "drop", "reset"};
// Header bits a board understands; ReplyBias logs any others in a command frame but still passes
// the frame on.
constexpr uint8_t KNOWN_COMMAND_BITS = CMD_NEWBIASCONDS | CMD_NEWLIMITS | CMD_RESETTIMERS;

// Compares zero.size() bytes of frame with the canonical zero-bias frame, so the caller must check
// the length first.
bool IsZeroBiasFrame(const uint8_t* frame)
{
    const tZeroBiasFrame zero = MakeZeroBiasFrame();
    return std::equal(zero.begin(), zero.end(), frame);
}

/// The command-line option of a station row: --board2101, --bias2133, --gpib.
std::string OptionOf(const tBoardEndpointInfo& row)
{
    // Controller and line rows share the --board prefix and bias rows take --bias; GPIB and I/O
    // port rows fall through to "--" plus the name, so gpib gives --gpib.
    switch (row.Kind) {
    case tFrameKind::Controller:
    case tFrameKind::Line:
        return std::string("--board") + row.Name;
    case tFrameKind::Bias:
        return std::string("--bias") + row.Name;
    case tFrameKind::GpibLines:
    case tFrameKind::IoPort:
        break;
    }
    return std::string("--") + row.Name;
}

std::vector<tSimEndpointInfo> MakeSimEndpoints()
{
    std::vector<tSimEndpointInfo> rows;
    // Only TCP kinds get a row, so the relay port has none. SimEndpoint keeps the station's index,
    // so each id matches its table position and control takes index ENDPOINT_COUNT.
    for (const tBoardEndpointInfo& row : ENDPOINTS)
        if (IsTcpKind(row.Kind))
            rows.push_back(
                {SimEndpoint(row.Id), row.Name, row.DefaultAddress, row.Port, OptionOf(row), row.Kind, row.Id});
    // The simulator's own: the control channel.
    rows.push_back({SIM_CONTROL, "control", "127.0.21.100", 1200, "--control", std::nullopt, std::nullopt});
    return rows;
}

}  // namespace

/// The board images need a link to be made; the simulator never exchanges them.
struct tFixtureSim::tUnlinked {
    // Members are built in declaration order, which this order relies on: Pump needs Clock, and
    // Link needs both plus TCP clients 0 to 4.
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tPosixTcpClient Tcp[BOARD_ENDPOINT_COUNT];
    tBoardLink Link{Clock, Pump, {&Tcp[0], &Tcp[1], &Tcp[2], &Tcp[3], &Tcp[4]}};
};

const std::vector<tSimEndpointInfo>& SimEndpoints()
{
    // Built on the first call and shared by every later caller.
    static const std::vector<tSimEndpointInfo> rows = MakeSimEndpoints();
    return rows;
}

const tSimEndpointInfo& SimEndpointInfo(tSimEndpoint e)
{
    // Linear search; an index with no row, such as the relay port's, throws std::out_of_range.
    for (const tSimEndpointInfo& info : SimEndpoints())
        if (info.Id == e)
            return info;
    throw std::out_of_range("the simulator serves no endpoint " + std::to_string(SimIndex(e)));
}

std::optional<tSimEndpoint> SimEndpointByName(const std::string& name)
{
    // Exact, case-sensitive name match; an unknown name gives nullopt rather than throwing.
    for (const tSimEndpointInfo& info : SimEndpoints())
        if (name == info.Name)
            return info.Id;
    return std::nullopt;
}

bool SpeaksLines(tSimEndpoint e)
{
    // Only the control row has no Kind, so the control channel and the GPIB gateway speak lines
    // and every other endpoint speaks frames.
    const std::optional<tFrameKind> kind = SimEndpointInfo(e).Kind;
    return !kind || *kind == tFrameKind::GpibLines;
}

const char* FaultName(tFault f)
{
    // Indexes without a check, so f must be one of the five tFault values.
    return FAULT_NAMES[static_cast<size_t>(f)];
}

std::optional<tFault> FaultByName(const std::string& name)
{
    // The index of the matching name is cast back to tFault, mirroring FaultName.
    for (size_t i = 0; i < std::size(FAULT_NAMES); ++i)
        if (name == FAULT_NAMES[i])
            return static_cast<tFault>(i);
    return std::nullopt;
}

// FUnlinked is declared before FBoards, so the Link exists before any board binds to it. The
// reserve keeps the six boards, numbered 1 to 6, from being moved while they are added.
tFixtureSim::tFixtureSim() : FUnlinked(std::make_unique<tUnlinked>())
{
    FBoards.reserve(SIM_BIAS_BOARDS);
    for (int b = 1; b <= SIM_BIAS_BOARDS; ++b)
        FBoards.emplace_back(FUnlinked->Link, static_cast<uint8_t>(b));
    // Points into this object's FModel; SetModel assigns to FModel in place, so the pointer stays
    // valid, and copying is deleted.
    Controller.Part = &FModel;
}

tFixtureSim::~tFixtureSim() = default;

void tFixtureSim::SetModel(tPartModel model, const std::string& source)
{
    FModel = std::move(model);
    ModelSource = source;
    // What the part does to the line instruments: its ClassII answer, the inputs it drives
    // (active low) and its load on the supply.
    Controller.ReplyLine = FModel.ClassIIReply;
    // Inputs are active low, so all start high and each n in InputsOn clears bit n-1: InputsOn
    // {1,3} gives 0xFF & ~0x01 & ~0x04 = 0xFA.
    Controller.Inputs = 0xFF;
    for (int n : FModel.InputsOn)
        Controller.Inputs = static_cast<uint8_t>(Controller.Inputs & ~(1u << (n - 1)));
    // A negative SupplyAmps leaves the supply's reported current as it was.
    if (FModel.SupplyAmps >= 0.0)
        Supply.OutputAmps = FModel.SupplyAmps;
    // Bumping the version makes the next ChannelVolts re-solve even if no bias changed.
    ++FModelVersion;
}

void tFixtureSim::LoadModel(const std::string& path)
{
    // LoadPartModel runs before SetModel, so a throw while reading leaves the current model in
    // place.
    SetModel(LoadPartModel(path), path);
}

void tFixtureSim::SetPartConnected(bool connected)
{
    Controller.PartConnected = connected;
}

std::vector<uint8_t> tFixtureSim::Reply2101(const uint8_t* request)
{
    return Controller.Reply2101(request);
}

std::vector<uint8_t> tFixtureSim::Reply2102(const uint8_t* request, size_t length)
{
    return Controller.Reply2102(request, length);
}

size_t tFixtureSim::BiasFrameLength(const uint8_t* first3, std::string& error)
{
    // The first byte picks the length: a zero-bias frame has a fixed length, and a request reads
    // its length from the image byte, which lies within the three bytes. Anything else returns 0
    // with a reason.
    if (first3[0] == ZERO_BIAS_MARK)
        return ZERO_BIAS_LENGTH;
    if (first3[0] == BIAS_REQUEST_MARK)
        return BiasRequestLength(first3[BIAS_IMAGE_POS]);
    error = "first byte " + std::to_string(first3[0]) + " starts no bias frame (2 or 0 expected)";
    return 0;
}

std::optional<std::vector<uint8_t>> tFixtureSim::ReplyBias(tBoardEndpoint endpoint, const uint8_t* frame, size_t length,
                                                           std::string& error)
{
    // Each bias endpoint serves two consecutive boards, starting at FirstBiasBoard.
    const int first = BoardEndpointInfo(endpoint).FirstBiasBoard;
    // A valid zero-bias frame zeroes both boards and returns nullopt with error left untouched; a
    // malformed one returns nullopt with a reason.
    if (frame[0] == ZERO_BIAS_MARK) {
        if (length != ZERO_BIAS_LENGTH || !IsZeroBiasFrame(frame)) {
            error = "zero-bias frame with unexpected bytes";
            return std::nullopt;
        }
        Board(first).ZeroBias();
        Board(first + 1).ZeroBias();
        return std::nullopt;
    }
    const int address = frame[BIAS_ADDRESS_POS];
    // With first = 3, only addresses 3 and 4 are taken; address 5 is rejected with the range in
    // the message.
    if (address != first && address != first + 1) {
        error = "address " + std::to_string(address) + " is not a board of endpoint " +
                BoardEndpointInfo(endpoint).Name + " (boards " + std::to_string(first) + " and " +
                std::to_string(first + 1) + ")";
        return std::nullopt;
    }
    tSimBiasBoard& board = Board(address);
    const uint8_t hs = frame[BIAS_IMAGE_POS];
    if (length == BIAS_COMMAND_LENGTH && (hs & ~KNOWN_COMMAND_BITS))
        LogLine("fixture-sim: board " + std::to_string(address) + ": command " + std::to_string(hs) +
                " has bits no board knows; they are ignored");
    // The read length selects TakeRead; any other length is taken as a command starting at the
    // image byte.
    const uint8_t answer = length == BIAS_READ_LENGTH ? board.TakeRead() : board.TakeCommand(frame + BIAS_IMAGE_POS);
    const std::vector<double>& volts = ChannelVolts();
    // Measured after the frame is taken, so the reply reflects the bias just set; the pointer
    // skips the channels of the boards before this one.
    board.Measure(volts.data() + (address - 1) * BOARD_CHANNELS);
    return board.Reply(answer);
}

const std::vector<double>& tFixtureSim::ChannelVolts()
{
    // Slot 0 stays unused so channel c sits at bias[c]. Channel c belongs to board index
    // (c-1)/BOARD_CHANNELS, at slot (c-1)%BOARD_CHANNELS+1.
    std::array<tChannelBias, SIM_CHANNELS + 1> bias{};
    for (int c = 1; c <= SIM_CHANNELS; ++c)
        bias[static_cast<size_t>(c)] =
            FBoards[static_cast<size_t>((c - 1) / BOARD_CHANNELS)].ChannelBias((c - 1) % BOARD_CHANNELS + 1);
    // FSolvedVersion starts at -1, so the first call always solves. Later calls re-solve only if
    // the version, the connection or any channel's HardFeed, Nibble or Special differ.
    const bool same =
        FSolvedVersion == FModelVersion && FSolvedConnected == PartConnected() &&
        std::equal(bias.begin(), bias.end(), FSolvedBias.begin(), [](const tChannelBias& a, const tChannelBias& b) {
            return a.HardFeed == b.HardFeed && a.Nibble == b.Nibble && a.Special == b.Special;
        });
    if (!same) {
        // The part argument is null while the part is disconnected; the solution and the inputs it
        // was solved for are stored together.
        FVolts = SolveChannels(bias, FModel, PartConnected() ? &FModel : nullptr);
        FSolvedBias = bias;
        FSolvedVersion = FModelVersion;
        FSolvedConnected = PartConnected();
    }
    return FVolts;
}

std::string tFixtureSim::StatusJson()
{
    using tJson = nlohmann::json;
    // Solved first, so the volts reported per channel match the boards' present bias.
    const std::vector<double>& volts = ChannelVolts();
    tJson j;
    j["model"] = ModelSource;
    j["modelName"] = FModel.Name;
    j["part"] = PartConnected();
    j["reset"] = Controller.ResetActive;
    j["inputs"] = Controller.Inputs;
    j["v24"] = Controller.V24Status;
    j["key"] = Controller.PendingKey();
    j["power"] = Controller.Power;
    j["modbus"] = Controller.Modbus;
    j["outputHistory"] = tJson::array();
    for (const auto& [power, modbus] : Controller.OutputHistory)
        j["outputHistory"].push_back({power, modbus});
    j["selection"] = Controller.Selection;
    j["on2102"] = Controller.On2102;
    j["switchCommands"] = Controller.SwitchCommands;
    j["mux"] = Controller.MuxChannel;
    j["classII"] = {{"sent", Controller.SentLines},
                    {"reply", Controller.ReplyLine},
                    {"polls", Controller.ReceivePolls},
                    {"acks", Controller.ReceiveAcks}};
    j["supply"] = {{"commands", Supply.Commands},
                   {"count", Supply.CommandCount},
                   {"iout", Supply.OutputAmps},
                   {"cleared", Supply.Cleared}};
    tJson boards = tJson::array();
    for (tSimBiasBoard& b : FBoards) {
        const tPE2013& im = b.Image;
        tJson channels = tJson::array();
        for (uint8_t s = 1; s <= BOARD_CHANNELS; ++s) {
            // Overall channel numbers are 1-based: slot 1 of board 2 is channel BOARD_CHANNELS+1,
            // matching ChannelVolts' indexing.
            const size_t c = static_cast<size_t>((b.Number() - 1) * BOARD_CHANNELS + s);
            channels.push_back({{"channel", c},
                                {"volts", volts[c]},
                                {"flag", im.GetFlag(s)},
                                {"old", {im.GetOldLower(s), im.GetOldUpper(s)}},
                                {"new", {im.GetNewLower(s), im.GetNewUpper(s)}}});
        }
        boards.push_back({{"board", b.Number()},
                          {"hardFeed", im.GetHardFeed()},
                          {"biasMap56", im.GetBiasMap56()},
                          {"biasMap34", im.GetBiasMap34()},
                          {"special", im.GetSpecialBias()},
                          {"busy", b.BusyAnswers()},
                          {"neverTake", b.NeverTake},
                          {"commands", b.CommandsTaken},
                          {"timerResets", b.TimerResets},
                          {"channels", channels}});
    }
    j["boards"] = boards;
    tJson frames, faults, latency;
    // Keyed by endpoint name, with the control channel included; each array is read at SimIndex of
    // the row's id.
    for (const tSimEndpointInfo& info : SimEndpoints()) {
        frames[info.Name] = Frames[SimIndex(info.Id)];
        faults[info.Name] = FaultName(Faults[SimIndex(info.Id)]);
        latency[info.Name] = LatencyMs[SimIndex(info.Id)];
    }
    j["frames"] = frames;
    j["faults"] = faults;
    j["latencyMs"] = latency;
    // Texts from the outside (supply commands, file names) may hold any bytes.
    return j.dump(-1, ' ', false, tJson::error_handler_t::replace);
}
