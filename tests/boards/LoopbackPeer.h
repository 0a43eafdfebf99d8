#pragma once
// One real loopback socket server, for the tests that must exercise the POSIX client itself:
// a board endpoint on address:1111 that serves one connection at a time and answers each
// request (what one receive brings) like a scripted peer: the next scripted answer, or the
// default once the script is used up. Every other test runs on the in-memory network.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ScriptedTcpClient.h"

class tLoopbackPeer {
public:
    tLoopbackPeer(const std::string& address, tPeerAnswer otherwise);
    ~tLoopbackPeer();
    tLoopbackPeer(const tLoopbackPeer&) = delete;
    tLoopbackPeer& operator=(const tLoopbackPeer&) = delete;

    void Then(tPeerAnswer answer);
    std::vector<tTcpBytes> Requests() const;
    size_t Accepted() const;
    /// Waits (at most a few seconds) until n requests have arrived.
    bool WaitForRequests(size_t n) const;

private:
    void Run();
    void Serve(int fd);
    /// The bytes of one receive; empty when the connection ended or the peer stops.
    tTcpBytes ReadRequest(int fd);
    tPeerAnswer Next(const tTcpBytes& request);

    tPeerAnswer FOtherwise;
    int FListen = -1;
    int FStop = -1;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::deque<tPeerAnswer> FScript;
    std::vector<tTcpBytes> FRequests;
    size_t FAccepted = 0;
    std::thread FThread;
};
