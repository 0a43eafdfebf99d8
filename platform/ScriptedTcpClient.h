#pragma once
// An in-memory TCP client for tests and benchmarks: no sockets, no threads. A peer is a
// function from one request (the bytes of one Write) to its answer, found by address and port
// on a tScriptedNetwork. What the real client meets on a network is an answer too: a reply
// that never comes (read time-out), a close half-way through a reply, a socket error with its
// WinSock number; nobody listening refuses the connection. Not for the product: the station
// gets its real clients from the services it is given.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/TcpClient.h"

using tTcpBytes = std::vector<uint8_t>;

/// A peer's answer to one request.
struct tPeerAnswer {
    enum tKind : uint8_t {
        REPLY,         ///< Bytes are the reply
        SILENT,        ///< no reply: the read times out
        CLOSE,         ///< Bytes (part of a reply, or none), then the peer closes the connection
        SOCKET_ERROR,  ///< the connection fails with socket error Code
    } Kind = REPLY;
    tTcpBytes Bytes;
    int Code = 0;

    static tPeerAnswer Reply(tTcpBytes bytes) { return {REPLY, std::move(bytes), 0}; }
    static tPeerAnswer Silent() { return {SILENT, {}, 0}; }
    static tPeerAnswer Close(tTcpBytes partial = {}) { return {CLOSE, std::move(partial), 0}; }
    static tPeerAnswer SocketError(int code) { return {SOCKET_ERROR, {}, code}; }
    /// The peer drops the connection with a reset.
    static tPeerAnswer Reset() { return SocketError(WSAECONNRESET); }
};

using tPeerFunction = std::function<tPeerAnswer(const tTcpBytes& request)>;

/// The addresses scripted clients connect to. One thread uses a network and its clients.
class tScriptedNetwork {
public:
    /// Serves host:port with peer from the next connection on; an open connection keeps the
    /// peer it was made with.
    void Listen(const std::string& host, uint16_t port, tPeerFunction peer);
    /// Nobody listens at host:port any more: the next connection is refused, and the open ones
    /// find the peer closed.
    void StopListening(const std::string& host, uint16_t port);
    /// Connections made to host:port so far.
    size_t Accepted(const std::string& host, uint16_t port) const;

    struct tListener {
        tPeerFunction Peer;
        size_t Accepted = 0;
    };
    /// The listener at host:port, or none.
    std::shared_ptr<tListener> Find(const std::string& host, uint16_t port) const;

private:
    std::map<std::pair<std::string, uint16_t>, std::shared_ptr<tListener>> FListeners;
};

class tScriptedTcpClient : public ITcpClient {
public:
    explicit tScriptedTcpClient(tScriptedNetwork& network) : FNetwork(network) {}

    void Connect() override;
    void Disconnect() override;
    bool Connected() override;
    void Write(const uint8_t* data, size_t n) override;
    void ReadExact(uint8_t* data, size_t n) override;

private:
    /// Drops the connection and throws what ended it.
    [[noreturn]] void FailRead();

    tScriptedNetwork& FNetwork;
    std::shared_ptr<tScriptedNetwork::tListener> FPeer;  ///< set while connected
    tTcpBytes FIn;                                       ///< reply bytes not read yet
    bool FPeerClosed = false;                            ///< the peer closed after the bytes in FIn
    int FErrorCode = 0;                                  ///< the connection failed with this socket error after FIn
};

/// The socket error the real client reports for a WinSock number, with its text.
EIdSocketError ScriptedSocketError(int code);
