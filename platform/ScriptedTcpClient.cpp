/*
 * Simulates TCP connections in memory. A network maps host and port to shared listeners, and a
 * client connects by holding one of them. Each Write hands the bytes to the peer function and
 * queues its answer for ReadExact. A close or socket error in that answer waits until the queued
 * bytes are read, then is thrown as the matching exception.
 */
#include "platform/ScriptedTcpClient.h"

#include <algorithm>

namespace {
// WinSock number, text: as the real client words them
constexpr std::pair<int, const char*> SOCKET_ERROR_TEXTS[] = {
    {WSAECONNREFUSED, "Connection refused."},
    {WSAECONNRESET, "Connection reset by peer."},
    {WSAETIMEDOUT, "Connection timed out."},
    {WSAECONNABORTED, "Software caused connection abort."},
};
}  // namespace

EIdSocketError ScriptedSocketError(int code)
{
    for (const auto& [known, text] : SOCKET_ERROR_TEXTS)
        if (known == code)
            return EIdSocketError(code, text);
    // A code outside the table still gets a socket error, with the generic text.
    return EIdSocketError(code, "Socket error.");
}

void tScriptedNetwork::Listen(const std::string& host, uint16_t port, tPeerFunction peer)
{
    // operator[] makes an empty entry for a new address. Listening again carries the accepted
    // count over, so Accepted keeps counting across peers.
    auto& listener = FListeners[{host, port}];
    const size_t accepted = listener ? listener->Accepted : 0;
    // A new listener is made instead of changing the old one, so open connections keep the
    // listener and peer they were made with.
    listener = std::make_shared<tListener>(tListener{std::move(peer), accepted});
}

void tScriptedNetwork::StopListening(const std::string& host, uint16_t port)
{
    const auto it = FListeners.find({host, port});
    if (it == FListeners.end())
        return;
    // Open clients share this listener, so clearing its peer is how they learn of the close:
    // Connected and Write check for an empty Peer.
    it->second->Peer = nullptr;  // the peer is gone: its open connections close too
    FListeners.erase(it);
}

size_t tScriptedNetwork::Accepted(const std::string& host, uint16_t port) const
{
    const auto listener = Find(host, port);
    return listener ? listener->Accepted : 0;
}

std::shared_ptr<tScriptedNetwork::tListener> tScriptedNetwork::Find(const std::string& host, uint16_t port) const
{
    const auto it = FListeners.find({host, port});
    return it == FListeners.end() ? nullptr : it->second;
}

void tScriptedTcpClient::Connect()
{
    // Connecting first drops any earlier connection, with its unread bytes and any close or error
    // still pending.
    Disconnect();
    FPeer = FNetwork.Find(Host(), Port());
    if (!FPeer)
        throw ScriptedSocketError(WSAECONNREFUSED);
    ++FPeer->Accepted;
}

void tScriptedTcpClient::Disconnect()
{
    FPeer.reset();
    FIn.clear();
    FPeerClosed = false;
    FErrorCode = 0;
}

bool tScriptedTcpClient::Connected()
{
    // Like the real client: unread bytes keep a connection open; a peer that has gone closes it.
    if (FPeer && !FPeer->Peer)
        FPeerClosed = true;
    // A close or error does not drop the connection while reply bytes remain unread; it drops it
    // once FIn is empty.
    if (FPeer && FIn.empty() && (FPeerClosed || FErrorCode != 0))
        Disconnect();
    return FPeer != nullptr;
}

void tScriptedTcpClient::Write(const uint8_t* data, size_t n)
{
    if (!FPeer)
        throw EIdNotConnected();
    // A socket error left by an earlier answer comes out on the next write and drops the
    // connection.
    if (FErrorCode != 0) {
        const int code = FErrorCode;
        Disconnect();
        throw ScriptedSocketError(code);
    }
    // Writing to a closed peer does not throw here; the bytes go nowhere and the close flag is
    // set.
    if (FPeerClosed || !FPeer->Peer) {
        FPeerClosed = true;
        return;  // the request is lost; the read that follows finds the close
    }
    const tPeerAnswer answer = FPeer->Peer(tTcpBytes(data, data + n));
    FIn.insert(FIn.end(), answer.Bytes.begin(), answer.Bytes.end());
    // Each answer sets the close flag afresh. A SILENT answer adds no bytes, so the next read
    // finds too few and times out.
    FPeerClosed = answer.Kind == tPeerAnswer::CLOSE;
    if (answer.Kind == tPeerAnswer::SOCKET_ERROR)
        FErrorCode = answer.Code;
}

void tScriptedTcpClient::ReadExact(uint8_t* data, size_t n)
{
    if (!FPeer)
        throw EIdNotConnected();
    const size_t got = std::min(n, FIn.size());
    std::copy_n(FIn.begin(), got, data);
    // FailRead always throws, so the erase below runs only when all n bytes were queued. The bytes
    // copied so far stay in data.
    if (got < n)
        FailRead();
    FIn.erase(FIn.begin(), FIn.begin() + static_cast<std::ptrdiff_t>(n));
}

void tScriptedTcpClient::FailRead()
{
    // The error and close flag are saved before Disconnect clears them. An error wins over a
    // close, and when there is neither the read counts as timed out.
    const int code = FErrorCode;
    const bool closed = FPeerClosed;
    Disconnect();
    if (code != 0)
        throw ScriptedSocketError(code);
    if (closed)
        throw EIdConnClosedGracefully();
    throw EIdReadTimeout();
}
