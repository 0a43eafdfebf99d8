#pragma once
// The simulator's sockets: one listener per endpoint and a single-threaded poll loop that
// cuts the byte streams into frames (or lines), hands them to the fixture and the control
// channel, writes the replies and plays the injected connection faults.
#include "sim/ControlChannel.h"
#include "sim/FixtureSim.h"
#include "sim/SimOptions.h"

#include <array>
#include <chrono>
#include <deque>
#include <list>
#include <string>
#include <thread>

/// After exactly 8 bytes on board 2102's connection that could start either frame, wait
/// this long for more before taking them as the 8-byte controller exchange.
constexpr int SHORT_FRAME_WAIT_MS = 3;
/// A frame that stays incomplete this long is dropped with its connection.
constexpr int PARTIAL_FRAME_MS = 1000;
/// Longest control or gateway line.
constexpr size_t MAX_LINE = 4096;

class tSimServer {
public:
    tSimServer(tFixtureSim& fixture, const tSimOptions& options);
    ~tSimServer();
    tSimServer(const tSimServer&) = delete;
    tSimServer& operator=(const tSimServer&) = delete;

    /// Binds every endpoint. False with the reason when one cannot be bound.
    bool Open(std::string& error);
    /// Serves until Stop() or the control command "shutdown".
    void Run();
    /// Ends Run from any thread.
    void Stop();

    /// Open and Run on a thread of its own (tests); Stop and join on destruction.
    bool StartThread(std::string& error);

private:
    using tClock = std::chrono::steady_clock;

    /// A reply held back for the endpoint's latency.
    struct tHeldReply {
        tClock::time_point Due;
        std::string Bytes;
        bool CloseAfter = false;  ///< the connection closes once these bytes are out
    };

    struct tConnection {
        int Fd = -1;
        tSimEndpoint Endpoint = SIM_CONTROL;
        std::string In;               ///< bytes received, not yet a whole frame or line
        std::string Out;              ///< bytes still to send
        std::deque<tHeldReply> Held;  ///< replies not yet due, in order
        bool CloseAfterWrite = false;
        bool Dead = false;
        tClock::time_point FrameStart{};  ///< when the first byte of the pending frame came
        tClock::time_point EightAt{};     ///< when the pending 2102 frame reached 8 bytes
        bool ReceiveOpen = false;         ///< a ClassII receive is polling on this connection
        tGpibSession Gpib;
    };

    bool OpenListener(tSimEndpoint e, std::string& error);
    void CloseListener(tSimEndpoint e);
    /// Opens and closes listeners as the refuse faults say.
    void ApplyRefuseFaults();
    void Accept(tSimEndpoint e);
    void Receive(tConnection& c);
    void Send(tConnection& c);
    /// Cuts whole frames or lines out of c.In and answers them.
    void Process(tConnection& c, tClock::time_point now);
    void ProcessLines(tConnection& c);
    /// Cuts one frame of the endpoint's kind out of c.In and answers it; false when none is whole.
    bool TakeFrame(tConnection& c, tFrameKind kind, tClock::time_point now);
    bool Take2101(tConnection& c);
    bool Take2102(tConnection& c, tClock::time_point now);
    bool TakeBias(tConnection& c);
    /// Queues a reply, or plays the endpoint's drop fault on it.
    void Answer(tConnection& c, const std::string& reply);
    /// Queues bytes to send, at once or after the endpoint's latency.
    void Queue(tConnection& c, const std::string& bytes, bool closeAfter);
    /// Moves the held replies that are due to the bytes to send.
    static void Release(tConnection& c, tClock::time_point now);
    /// Nothing left to send, now or later.
    static bool AllSent(const tConnection& c) { return c.Out.empty() && c.Held.empty(); }
    void Malformed(tConnection& c, const std::string& what);
    /// Closes the connection with a reset instead of an orderly close.
    void Abort(tConnection& c);
    void Close(tConnection& c);
    /// Milliseconds until the next frame deadline, -1 for none.
    int NextTimeout(tClock::time_point now) const;

    tFixtureSim& FFixture;
    tSimOptions FOptions;
    tControlChannel FControl;
    std::array<int, SIM_ENDPOINT_COUNT> FListeners;  ///< -1 where nothing listens
    std::list<tConnection> FConnections;
    int FWakeRead = -1, FWakeWrite = -1;  ///< self-pipe that Stop writes to
    bool FRunning = false;
    std::thread FThread;
};
