/*
 * Answers the station's board requests on the scripted network in place of a real fixture, and
 * takes text control lines that change what it answers. ListenAll registers one handler for each
 * endpoint at its default address and port, routing board 2101 to Reply2101, board 2102 to
 * Reply2102 and every other endpoint to ReplyBias. Reply2101 keeps the power and outputs bytes it
 * is sent, recording each change, and hands out a pressed key until it has been acknowledged.
 * Reply2102 reports reset and part state from fields that Control sets. A fault line can stop
 * listening at one endpoint or listen again at all of them, and the destructor stops listening
 * everywhere.
 */
#include "tests/shell/FixtureFake.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "boards/Endpoints.h"
#include "boards/WireBias.h"
#include "boards/WireController.h"
#include "boards/WireLine.h"

namespace {
// Reported in the connection byte of both kinds of 2101 reply.
constexpr uint8_t CONN_UNKNOWN = 2;
/// Bit 4 of request byte 0 (Hs as the station arranges it): the key acknowledgement.
constexpr uint8_t ACKNOWLEDGE_BIT = RearrangeHsFor2101(0x10);
// With a key pressed, the first acknowledging request still gets the key and counts 1. The second
// also gets it, counts 2 and clears it, so the third request gets 0.
constexpr int ACKS_TO_RELEASE = 2;

// Base 0 accepts "128", "0x80" and "0200" alike; "256", "-1" and "12a" fail the range or end
// check. The empty test is needed because strtol on "" leaves end at the terminator, which would
// otherwise pass.
bool IsByte(const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && v >= 0 && v <= 0xFF;
}

// Only called after IsByte has accepted the same text, so the cast keeps the whole value.
uint8_t ByteOf(const std::string& text)
{
    return static_cast<uint8_t>(std::strtol(text.c_str(), nullptr, 0));
}

// A linear search by name; an unknown name gives nullptr, which Fault turns into the usage error.
const tBoardEndpointInfo* EndpointNamed(const std::string& name)
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        if (name == info.Name)
            return &info;
    return nullptr;
}
}  // namespace

// Listens at once, so every endpoint answers from construction onward.
tFixtureFake::tFixtureFake(tScriptedNetwork& network, bool partConnected)
        : FNetwork(network), FPartConnected(partConnected)
{
    ListenAll();
}

// Stops every endpoint, including any already stopped by a refuse fault.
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
    // Every reply has the full length and is zero-filled before any field is set.
    tTcpBytes r(CONTROLLER_REPLY_LENGTH, 0);
    // A request too short to hold the outputs byte gets an all-zero reply and changes no state.
    if (request.size() <= CONTROLLER_REQ_MODBUS)
        return tPeerAnswer::Reply(r);
    // A standalone read reports the stored bytes without taking new ones or touching the key.
    if (request[0] == CONTROLLER_STANDALONE_READ) {
        r[STANDALONE_REPLY_MODBUS] = FModbus;
        r[STANDALONE_REPLY_INPUTS] = FInputs;
        r[STANDALONE_REPLY_CONN] = CONN_UNKNOWN;
        return tPeerAnswer::Reply(r);
    }
    // Only a change is recorded: sending the same power and outputs twice adds one entry, not two.
    if (request[CONTROLLER_REQ_POWER] != FPower || request[CONTROLLER_REQ_MODBUS] != FModbus)
        FOutputHistory.emplace_back(request[CONTROLLER_REQ_POWER], request[CONTROLLER_REQ_MODBUS]);
    FPower = request[CONTROLLER_REQ_POWER];
    FModbus = request[CONTROLLER_REQ_MODBUS];
    r[CONTROLLER_REPLY_KEY] = FKey;
    // The reply already holds the key, so the frame that completes the acknowledgements still sees
    // it. Acknowledgements are counted only while a key is pending.
    if (FKey != 0 && (request[0] & ACKNOWLEDGE_BIT) && ++FKeyAcks >= ACKS_TO_RELEASE)
        FKey = 0;  // released after this answer
    r[CONTROLLER_REPLY_MODBUS] = FModbus;
    r[CONTROLLER_REPLY_INPUTS] = FInputs;
    r[CONTROLLER_REPLY_CONN] = CONN_UNKNOWN;
    r[CONTROLLER_REPLY_TTL] = FInputs;
    r[CONTROLLER_REPLY_V24] = FV24Status;
    return tPeerAnswer::Reply(r);
}

tPeerAnswer tFixtureFake::Reply2102(const tTcpBytes& /*request*/) const
{
    tTcpBytes r(LINE_REPLY_LENGTH, 0);
    // Each bit is set for the absent state, so reset active with the part on gives status 0.
    r[LINE_REPLY_STATUS] =
        static_cast<uint8_t>((FResetActive ? 0 : LINE_STATUS_NOT_RESET) | (FPartConnected ? 0 : LINE_STATUS_NO_PART));
    return tPeerAnswer::Reply(r);
}

tPeerAnswer tFixtureFake::ReplyBias(const tTcpBytes& request)
{
    tTcpBytes r(BIAS_REPLY_LENGTH, 0);
    // Echoes the request into the reply; a shorter request leaves the tail zero and a longer one
    // is cut to the reply length.
    std::copy_n(request.begin(), std::min(request.size(), r.size()), r.begin());
    if (r.size() > BIAS_IMAGE_POS)
        r[BIAS_IMAGE_POS] = 0;  // idle: every command is taken at once
    return tPeerAnswer::Reply(r);
}

// Builds JSON such as {"partConnected":true,"outputHistory":[[1,128],[1,0]]}, with each history
// pair written as numbers.
std::string tFixtureFake::Status() const
{
    std::ostringstream out;
    out << "{\"partConnected\":" << (FPartConnected ? "true" : "false") << ",\"outputHistory\":[";
    for (size_t i = 0; i < FOutputHistory.size(); ++i)
        out << (i ? "," : "") << "[" << int(FOutputHistory[i].first) << "," << int(FOutputHistory[i].second) << "]";
    out << "]}";
    return out.str();
}

// Only refuse and none are accepted here; any other kind, or an unknown endpoint, gets the usage
// error. none listens at every endpoint again, not just at the named one.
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

// Words beyond the third are ignored and missing ones read as empty, so "press" with no code fails
// IsByte and falls through to the unknown-command error.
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
        // A new press restarts the count, so a fresh key needs two fresh acknowledgements.
        FKeyAcks = 0;
    } else if (verb == "inputs" && IsByte(a))
        FInputs = ByteOf(a);
    else if (verb == "v24" && IsByte(a))
        FV24Status = ByteOf(a);
    else if (verb == "fault")
        return Fault(a, b);
    else
        return "ERROR unknown command: " + line;
    // Each accepted setter answers OK; status and fault return their own text above.
    return "OK";
}
