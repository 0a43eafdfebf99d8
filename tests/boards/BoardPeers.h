#pragma once
// Test fixtures for the board link: scripted board peers on an in-memory network, a client
// that keeps a journal of every frame the station writes (and can inject a failure), and a
// station link wired to five such clients, its endpoints at 127.0.<net>.x.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boards/BoardLink.h"
#include "boards/WireBias.h"
#include "boards/WireController.h"
#include "boards/WireLine.h"
#include "platform/Clock.h"
#include "platform/ForwardingTcpClient.h"
#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"

using tFrame = std::vector<uint8_t>;

/// n zero bytes with the given positions set.
tFrame Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set = {});

/// What a peer does with one request.
using tPeerAction = tPeerAnswer;

/// A board endpoint on the station's scripted network at address:1111: every request gets the
/// next scripted action, or the default once the script is used up.
class tScriptedPeer {
public:
    tScriptedPeer(tScriptedNetwork& network, const std::string& address, tPeerAction otherwise);
    ~tScriptedPeer();
    tScriptedPeer(const tScriptedPeer&) = delete;
    tScriptedPeer& operator=(const tScriptedPeer&) = delete;

    void Then(tPeerAction action);
    std::vector<tFrame> Requests() const;
    size_t Accepted() const;
    /// Whether n requests have arrived (the peer answers as the station writes, so no wait).
    bool WaitForRequests(size_t n) const;

private:
    struct tScript {
        tPeerAction Otherwise;
        std::deque<tPeerAction> Next;
        std::vector<tFrame> Requests;
        tPeerAction Answer(const tFrame& request);
    };

    tScriptedNetwork& FNetwork;
    std::string FAddress;
    std::shared_ptr<tScript> FScript;  ///< shared with the network, which may outlive the peer
};

/// One written frame in the station's order: client name and bytes.
struct tJournalEntry {
    std::string Client;
    tFrame Bytes;
};

/// A client that writes every frame into a shared journal first, and can be told to fail its
/// next write or read with a given failure. Its connection is an inner client's: a scripted one
/// on the station's network, or a real one where a test talks to the simulator.
class tJournalClient : public tForwardingTcpClient {
public:
    tJournalClient(std::string name, std::vector<tJournalEntry>& journal, std::unique_ptr<ITcpClient> inner)
            : tForwardingTcpClient(std::move(inner)), FName(std::move(name)), FJournal(journal)
    {}

    void Write(const uint8_t* data, size_t n) override;
    void WriteMore(const uint8_t* data, size_t n) override;
    void ReadExact(uint8_t* data, size_t n) override;
    /// Frames sent behind another one, their replies read together with its.
    int BatchedFrames() const { return FBatched; }

    template <class tError>
    void FailNextWrite(tError error)
    {
        FWriteFault = [error] { throw error; };
    }
    /// The read fails as a real one does: the connection is dropped, the reply is lost.
    template <class tError>
    void FailNextRead(tError error)
    {
        FReadFault = [error] { throw error; };
    }

private:
    std::string FName;
    std::vector<tJournalEntry>& FJournal;
    std::function<void()> FWriteFault;
    std::function<void()> FReadFault;
    int FBatched = 0;
};

/// How a test station's clients connect.
enum class tLinkKind : uint8_t {
    SCRIPTED,  ///< to the scripted peers on the station's own in-memory network
    SOCKETS,   ///< over real loopback sockets (the simulator)
};

/// A station link on the network 127.0.<net>.x: board 2101 at .1, 2102 at .2, the bias
/// endpoints at .33, .34, .35 (the last bytes of the endpoints' default addresses).
struct tTestStation {
    explicit tTestStation(int net, tLinkKind kind = tLinkKind::SCRIPTED);

    std::string Ip(int host) const;
    /// The frames written to one client, in order.
    std::vector<tFrame> Written(const std::string& client) const;
    /// The client names of the journal, in order.
    std::vector<std::string> WriteOrder() const;

    int Net;
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tScriptedNetwork Network;
    std::vector<tJournalEntry> Journal;
    tJournalClient Tcp2101, Tcp2102, Tcp2133, Tcp2134, Tcp2135;
    tBoardLink Link;
};
