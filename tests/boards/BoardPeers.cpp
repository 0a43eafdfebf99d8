/*
 * Provides the fixtures that the bias tests run against. Bytes builds frames. Each scripted peer
 * puts a callback on the station's network at BOARD_PORT, and that callback answers from a shared
 * script. Each journal client logs every written frame to the station's journal, then fires a
 * one-shot injected fault if one is set, and only after that forwards to its inner client.
 * tTestStation builds five journal clients, hands them to a tBoardLink, and points every board
 * endpoint at 127.0.<net>.<host>. The host is the last byte of that endpoint's default address.
 */
#include "BoardPeers.h"

#include "platform/PosixTcpClient.h"
#include "platform/StationLog.h"

namespace {
/// The last byte of an endpoint's default address: its host on every test network.
int HostOf(tBoardEndpoint e)
{
    // Takes the text after the last dot, so a default address of a.b.c.33 gives 33.
    const std::string address = BoardEndpointInfo(e).DefaultAddress;
    return std::stoi(address.substr(address.rfind('.') + 1));
}
}  // namespace

tFrame Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    // at() makes a position past n throw std::out_of_range instead of growing the frame.
    tFrame f(n, 0);
    for (const auto& [pos, value] : set)
        f.at(pos) = value;
    return f;
}

tScriptedPeer::tScriptedPeer(tScriptedNetwork& network, const std::string& address, tPeerAction otherwise)
        : FNetwork(network), FAddress(address), FScript(std::make_shared<tScript>())
{
    FScript->Otherwise = std::move(otherwise);
    // The lambda holds its own copy of the shared script, so the callback can still reach the
    // script after the peer object is gone.
    network.Listen(address, BOARD_PORT, [script = FScript](const tFrame& request) { return script->Answer(request); });
}

tScriptedPeer::~tScriptedPeer()
{
    FNetwork.StopListening(FAddress, BOARD_PORT);
}

tPeerAction tScriptedPeer::tScript::Answer(const tFrame& request)
{
    // The request is recorded before an action is chosen, so silent and resetting answers still
    // count in Requests. Actions queued by Then are used in order, and Otherwise answers every
    // request after them.
    Requests.push_back(request);
    if (Next.empty())
        return Otherwise;
    tPeerAction action = std::move(Next.front());
    Next.pop_front();
    return action;
}

void tScriptedPeer::Then(tPeerAction action)
{
    FScript->Next.push_back(std::move(action));
}

std::vector<tFrame> tScriptedPeer::Requests() const
{
    return FScript->Requests;
}

size_t tScriptedPeer::Accepted() const
{
    return FNetwork.Accepted(FAddress, BOARD_PORT);
}

bool tScriptedPeer::WaitForRequests(size_t n) const
{
    // Does not block; it only compares the count already recorded.
    return FScript->Requests.size() >= n;
}

void tJournalClient::Write(const uint8_t* data, size_t n)
{
    FJournal.push_back({FName, tFrame(data, data + n)});
    // The frame is logged before the fault fires, so a failed write still appears in Written and
    // WriteOrder. std::exchange clears the fault, so it fires once. When the fault throws, the
    // frame is not forwarded.
    if (auto fault = std::exchange(FWriteFault, nullptr))
        fault();
    tForwardingTcpClient::Write(data, n);
}

void tJournalClient::WriteMore(const uint8_t* data, size_t n)
{
    // Counts frames sent behind another one, which BatchedFrames reports.
    ++FBatched;
    FJournal.push_back({FName, tFrame(data, data + n)});
    if (auto fault = std::exchange(FWriteFault, nullptr))
        fault();
    tForwardingTcpClient::WriteMore(data, n);
}

void tJournalClient::ReadExact(uint8_t* data, size_t n)
{
    // The inner connection is dropped before the throw, so the reply that was on its way is lost,
    // as on a real failed read.
    if (auto fault = std::exchange(FReadFault, nullptr)) {
        Inner().Disconnect();
        fault();
    }
    tForwardingTcpClient::ReadExact(data, n);
}

namespace {
std::unique_ptr<ITcpClient> InnerClient(tLinkKind kind, tScriptedNetwork& network)
{
    if (kind == tLinkKind::SOCKETS)
        return std::make_unique<tPosixTcpClient>();
    return std::make_unique<tScriptedTcpClient>(network);
}
}  // namespace

// Members are built in declaration order: Clock, Pump, Network and Journal come first, then the
// five clients, and Link comes last so that the clients it is given already exist.
tTestStation::tTestStation(int net, tLinkKind kind)
        : Net(net), Tcp2101("2101", Journal, InnerClient(kind, Network)),
          Tcp2102("2102", Journal, InnerClient(kind, Network)), Tcp2133("2133", Journal, InnerClient(kind, Network)),
          Tcp2134("2134", Journal, InnerClient(kind, Network)), Tcp2135("2135", Journal, InnerClient(kind, Network)),
          Link(Clock, Pump, {&Tcp2101, &Tcp2102, &Tcp2133, &Tcp2134, &Tcp2135})
{
    StationLog().SetEcho(false);
    // Each endpoint keeps its default host byte on this station's network; with net 60, the
    // endpoint at .33 becomes 127.0.60.33.
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        Link.SetAddress(info.Id, Ip(HostOf(info.Id)));
}

std::string tTestStation::Ip(int host) const
{
    return "127.0." + std::to_string(Net) + "." + std::to_string(host);
}

std::vector<tFrame> tTestStation::Written(const std::string& client) const
{
    std::vector<tFrame> frames;
    // Keeps only the entries of the named client, in the order they were written.
    for (const auto& e : Journal)
        if (e.Client == client)
            frames.push_back(e.Bytes);
    return frames;
}

std::vector<std::string> tTestStation::WriteOrder() const
{
    std::vector<std::string> order;
    for (const auto& e : Journal)
        order.push_back(e.Client);
    return order;
}
