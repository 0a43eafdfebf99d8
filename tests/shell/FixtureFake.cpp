#include "tests/shell/FixtureFake.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "boards/Endpoints.h"

namespace {
// Board 2101's frames: request bytes, controller-exchange and standalone reply bytes.
constexpr size_t R_POWER = 1;
constexpr size_t R_MODBUS = 2;
constexpr size_t REPLY_2101_LENGTH = 40;
constexpr size_t C_KEY = 0;
constexpr size_t C_MODBUS = 2;
constexpr size_t C_INPUTS_COPY = 3;
constexpr size_t C_CONN = 4;
constexpr size_t C_TTL = 18;
constexpr size_t C_V24 = 19;
constexpr size_t S_MODBUS = 2;
constexpr size_t S_INPUTS = 3;
constexpr size_t S_CONN = 4;
constexpr uint8_t CONN_UNKNOWN = 2;
constexpr uint8_t STANDALONE_READ_MARK = 2;
constexpr uint8_t ACKNOWLEDGE_BIT = 0x10;  ///< of request byte 0, as the station arranges Hs
constexpr int ACKS_TO_RELEASE = 2;
// Board 2102 and the bias boards.
constexpr size_t REPLY_2102_LENGTH = 130;
constexpr size_t BIAS_REPLY_LENGTH = 104;
constexpr size_t BIAS_HS = 2;

bool IsByte(const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && v >= 0 && v <= 0xFF;
}

uint8_t ByteOf(const std::string& text)
{
    return static_cast<uint8_t>(std::strtol(text.c_str(), nullptr, 0));
}

const tBoardEndpointInfo* EndpointNamed(const std::string& name)
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        if (name == info.Name)
            return &info;
    return nullptr;
}
} // namespace

tFixtureFake::tFixtureFake(tScriptedNetwork& network, bool partConnected)
    : FNetwork(network), FPartConnected(partConnected)
{
    ListenAll();
}

tFixtureFake::~tFixtureFake()
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        FNetwork.StopListening(info.DefaultAddress, info.Port);
}

void tFixtureFake::ListenAll()
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        FNetwork.Listen(info.DefaultAddress, info.Port, [this, id = info.Id](const tTcpBytes& request) {
            if (id == tBoardEndpoint::Board2101)
                return Reply2101(request);
            if (id == tBoardEndpoint::Board2102)
                return Reply2102(request);
            return ReplyBias(request);
        });
}

tPeerAnswer tFixtureFake::Reply2101(const tTcpBytes& request)
{
    tTcpBytes r(REPLY_2101_LENGTH, 0);
    if (request.size() <= R_MODBUS)
        return tPeerAnswer::Reply(r);
    if (request[0] == STANDALONE_READ_MARK) {
        r[S_MODBUS] = FModbus;
        r[S_INPUTS] = FInputs;
        r[S_CONN] = CONN_UNKNOWN;
        return tPeerAnswer::Reply(r);
    }
    if (request[R_POWER] != FPower || request[R_MODBUS] != FModbus)
        FOutputHistory.emplace_back(request[R_POWER], request[R_MODBUS]);
    FPower = request[R_POWER];
    FModbus = request[R_MODBUS];
    r[C_KEY] = FKey;
    if (FKey != 0 && (request[0] & ACKNOWLEDGE_BIT) && ++FKeyAcks >= ACKS_TO_RELEASE)
        FKey = 0;  // released after this answer
    r[C_MODBUS] = FModbus;
    r[C_INPUTS_COPY] = FInputs;
    r[C_CONN] = CONN_UNKNOWN;
    r[C_TTL] = FInputs;
    r[C_V24] = FV24Status;
    return tPeerAnswer::Reply(r);
}

tPeerAnswer tFixtureFake::Reply2102(const tTcpBytes& /*request*/) const
{
    tTcpBytes r(REPLY_2102_LENGTH, 0);
    r[1] = static_cast<uint8_t>((FResetActive ? 0 : 1) | (FPartConnected ? 0 : 2));
    return tPeerAnswer::Reply(r);
}

tPeerAnswer tFixtureFake::ReplyBias(const tTcpBytes& request)
{
    tTcpBytes r(BIAS_REPLY_LENGTH, 0);
    std::copy_n(request.begin(), std::min(request.size(), r.size()), r.begin());
    if (r.size() > BIAS_HS)
        r[BIAS_HS] = 0;  // idle: every command is taken at once
    return tPeerAnswer::Reply(r);
}

std::string tFixtureFake::Status() const
{
    std::ostringstream out;
    out << "{\"partConnected\":" << (FPartConnected ? "true" : "false") << ",\"outputHistory\":[";
    for (size_t i = 0; i < FOutputHistory.size(); ++i)
        out << (i ? "," : "") << "[" << int(FOutputHistory[i].first) << "," << int(FOutputHistory[i].second) << "]";
    out << "]}";
    return out.str();
}

std::string tFixtureFake::Fault(const std::string& endpoint, const std::string& kind)
{
    const tBoardEndpointInfo* info = EndpointNamed(endpoint);
    if (!info || (kind != "refuse" && kind != "none"))
        return "ERROR usage: fault ENDPOINT refuse|none";
    if (kind == "refuse")
        FNetwork.StopListening(info->DefaultAddress, info->Port);
    else
        ListenAll();
    return "OK";
}

std::string tFixtureFake::Control(const std::string& line)
{
    std::istringstream words(line);
    std::string verb, a, b;
    words >> verb >> a >> b;
    if (verb == "status")
        return Status();
    if (verb == "part" && (a == "connect" || a == "remove"))
        FPartConnected = a == "connect";
    else if (verb == "reset" && (a == "on" || a == "off"))
        FResetActive = a == "on";
    else if (verb == "press" && IsByte(a)) {
        FKey = ByteOf(a);
        FKeyAcks = 0;
    } else if (verb == "inputs" && IsByte(a))
        FInputs = ByteOf(a);
    else if (verb == "v24" && IsByte(a))
        FV24Status = ByteOf(a);
    else if (verb == "fault")
        return Fault(a, b);
    else
        return "ERROR unknown command: " + line;
    return "OK";
}
