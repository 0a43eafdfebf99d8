#pragma once
// Test fixtures for the board link: scripted board peers on loopback, a client that keeps a
// journal of every frame the station writes (and can inject a failure), and a station link
// wired to five such clients on one 127.0.<net>.x network of the test's own.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boards/BoardLink.h"
#include "platform/Clock.h"
#include "platform/PosixTcpClient.h"
#include "platform/ScriptedPump.h"

using tFrame = std::vector<uint8_t>;

/// n zero bytes with the given positions set.
tFrame Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set = {});

/// How a peer knows where a request ends.
enum class tFrameRule {
    CONTROLLER_2101,  ///< 10 bytes
    LINE_2102,        ///< 8 bytes
    BIAS,             ///< 4 bytes, or 80 when byte 2 (Hs) is not 0
};

/// What a peer does with one request.
struct tPeerAction {
    enum tKind { REPLY, SILENT, CLOSE, RESET } Kind = REPLY;
    tFrame Bytes;  ///< sent before the reply or the close

    static tPeerAction Reply(tFrame bytes) { return {REPLY, std::move(bytes)}; }
    static tPeerAction Silent() { return {SILENT, {}}; }
    /// Sends the given bytes (part of a reply, or none) and closes the connection.
    static tPeerAction Close(tFrame partial = {}) { return {CLOSE, std::move(partial)}; }
    /// Drops the connection with a reset.
    static tPeerAction Reset() { return {RESET, {}}; }
};

/// A board endpoint on address:1111 that serves one connection at a time: every request gets
/// the next scripted action, or the default once the script is used up.
class tScriptedPeer {
public:
    tScriptedPeer(const std::string& address, tFrameRule rule, tPeerAction otherwise);
    ~tScriptedPeer();

    void Then(tPeerAction action);
    std::vector<tFrame> Requests() const;
    size_t Accepted() const;
    /// Waits (at most a few seconds) until n requests have arrived.
    bool WaitForRequests(size_t n) const;

private:
    void Run();
    void Serve(int fd);
    bool ReadFully(int fd, uint8_t* data, size_t n);

    tFrameRule FRule;
    tPeerAction FOtherwise;
    int FListen = -1;
    int FStop = -1;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::deque<tPeerAction> FScript;
    std::vector<tFrame> FRequests;
    size_t FAccepted = 0;
    std::thread FThread;
};

/// One written frame in the station's order: client name and bytes.
struct tJournalEntry {
    std::string Client;
    tFrame Bytes;
};

/// A real client that writes every frame into a shared journal first, and can be told to
/// fail its next write or read with a given failure.
class tJournalClient : public ITcpClient {
public:
    tJournalClient(std::string name, std::vector<tJournalEntry>& journal)
        : FName(std::move(name)), FJournal(journal)
    {
    }

    void Connect() override;
    void Disconnect() override { FInner.Disconnect(); }
    bool Connected() override { return FInner.Connected(); }
    void Write(const uint8_t* data, size_t n) override;
    void ReadExact(uint8_t* data, size_t n) override;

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
    void Sync();

    std::string FName;
    std::vector<tJournalEntry>& FJournal;
    tPosixTcpClient FInner;
    std::function<void()> FWriteFault;
    std::function<void()> FReadFault;
};

/// A station link on the network 127.0.<net>.x: board 2101 at .1, 2102 at .2, the bias
/// endpoints at .33, .34, .35. Each test takes a network of its own (never 21, the
/// simulator's), so tests may run in parallel.
struct tTestStation {
    explicit tTestStation(int net);

    std::string Ip(int host) const;
    /// The frames written to one client, in order.
    std::vector<tFrame> Written(const std::string& client) const;
    /// The client names of the journal, in order.
    std::vector<std::string> WriteOrder() const;

    int Net;
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    std::vector<tJournalEntry> Journal;
    tJournalClient Tcp2101{"2101", Journal};
    tJournalClient Tcp2102{"2102", Journal};
    tJournalClient Tcp2133{"2133", Journal};
    tJournalClient Tcp2134{"2134", Journal};
    tJournalClient Tcp2135{"2135", Journal};
    tBoardLink Link;
};
