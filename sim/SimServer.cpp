/*
 * Serves every simulated endpoint from one thread. Each pass of Run rebuilds a poll set: the wake
 * pipe, one slot per listener by SimIndex, then each connection in list order. Received bytes are
 * cut into frames by the endpoint's frame kind, or into lines for line endpoints, and handed to
 * the fixture or the control channel. Replies pass through Answer, which plays the drop fault, and
 * Queue, which holds them for the endpoint's latency; Release moves due ones into Out for Send.
 * Faults are read from the fixture on every pass, so they can change while connections are open.
 */
#include "sim/SimServer.h"

#include "platform/StationLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int LISTEN_BACKLOG = 64;
constexpr size_t READ_CHUNK = 4096;

std::string EndpointText(tSimEndpoint e, const tSimOptions& o)
{
    const size_t i = SimIndex(e);
    return std::string(SimEndpointInfo(e).Name) + " (" + o.Hosts[i] + ":" + std::to_string(o.Ports[i]) + ")";
}

const uint8_t* Bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

/// Could these 8 bytes be the whole controller exchange frame (command, on-state, zeros)?
bool CouldBeControllerFrame(const uint8_t* b)
{
    const uint8_t command = b[LINE_REQ_COMMAND];
    return (command == LINE_CMD_NONE || command == LINE_CMD_ON || command == LINE_CMD_OFF) &&
           b[LINE_REQ_ON_STATE] <= 1 && std::all_of(b + 2, b + LINE_REQUEST_SHORT, [](uint8_t x) { return x == 0; });
}

/// Could these 8 bytes start a ClassII frame (send, poll, acknowledge, multiplexer)? A
/// further receive poll (first byte 0) only comes while a receive is open.
bool CouldStartClassIIFrame(const uint8_t* b, bool receiveOpen)
{
    const bool zerosAfterFirst = std::all_of(b + 1, b + LINE_REQUEST_SHORT, [](uint8_t x) { return x == 0; });
    const bool send = b[0] == CLASSII_SEND && b[1] == 0 && b[CLASSII_FIRST_CHAR_POS] == ClassIIChar(CLASSII_SEND);
    const bool poll =
        ((b[0] == CLASSII_POLL && receiveOpen) || b[0] == CLASSII_FIRST_POLL || b[0] == CLASSII_ACK) && zerosAfterFirst;
    const bool mux = (b[0] & 1) && b[1] == 0 && b[2] == 0 &&
                     std::all_of(b + MUX_CHANNEL_POS + 1, b + LINE_REQUEST_SHORT, [](uint8_t x) { return x == 0; });
    return send || poll || mux;
}

}  // namespace

tSimServer::tSimServer(tFixtureSim& fixture, const tSimOptions& options)
        : FFixture(fixture), FOptions(options), FControl(fixture)
{
    // -1 marks an endpoint without a listener; CloseListener and the poll set rely on it.
    FListeners.fill(-1);
    // Only fixture endpoints get the configured latency; the control endpoint's entry is left as
    // the fixture set it.
    for (const tSimEndpointInfo& info : SimEndpoints())
        if (info.Id != SIM_CONTROL)
            FFixture.LatencyMs[SimIndex(info.Id)] = options.LatencyMs;
    int pipeFds[2];
    // Non-blocking ends keep Stop's write from blocking and let Run's drain loop end; if pipe2
    // fails both stay -1 and Stop cannot wake Run.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        FWakeRead = pipeFds[0];
        FWakeWrite = pipeFds[1];
    }
}

tSimServer::~tSimServer()
{
    // The thread is stopped and joined before its sockets are closed under it.
    if (FThread.joinable()) {
        Stop();
        FThread.join();
    }
    for (tConnection& c : FConnections)
        Close(c);
    for (const tSimEndpointInfo& info : SimEndpoints())
        CloseListener(info.Id);
    ::close(FWakeRead);
    ::close(FWakeWrite);
}

bool tSimServer::OpenListener(tSimEndpoint e, std::string& error)
{
    const size_t i = SimIndex(e);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(FOptions.Ports[i]);
    if (::inet_pton(AF_INET, FOptions.Hosts[i].c_str(), &addr.sin_addr) != 1) {
        error = "bad address for " + EndpointText(e, FOptions);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    // SO_REUSEADDR lets a listener closed by a refuse fault bind again while old connections
    // linger; non-blocking lets Accept's loop end on an empty queue.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, LISTEN_BACKLOG) < 0) {
        error = "cannot listen on " + EndpointText(e, FOptions) + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    FListeners[i] = fd;
    return true;
}

void tSimServer::CloseListener(tSimEndpoint e)
{
    int& fd = FListeners[SimIndex(e)];
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool tSimServer::Open(std::string& error)
{
    // CloseListener ignores -1 slots, so one failure closes them all: Open binds every endpoint or
    // none.
    for (const tSimEndpointInfo& info : SimEndpoints())
        if (!OpenListener(info.Id, error)) {
            for (const tSimEndpointInfo& opened : SimEndpoints())
                CloseListener(opened.Id);
            return false;
        }
    for (const tSimEndpointInfo& info : SimEndpoints())
        LogLine("fixture-sim: " + EndpointText(info.Id, FOptions) + " listening");
    return true;
}

void tSimServer::ApplyRefuseFaults()
{
    for (const tSimEndpointInfo& info : SimEndpoints()) {
        const size_t i = SimIndex(info.Id);
        const bool refuse = FFixture.Faults[i] == tFault::Refuse;
        // Closing the listener makes new connects refused; open connections on it are reset so
        // their peers fail too.
        if (refuse && FListeners[i] >= 0) {
            CloseListener(info.Id);
            for (tConnection& c : FConnections)
                if (c.Endpoint == info.Id)
                    Abort(c);
            LogLine("fixture-sim: " + EndpointText(info.Id, FOptions) + " refuses connections");
        } else if (!refuse && FListeners[i] < 0) {
            std::string error;
            if (OpenListener(info.Id, error))
                LogLine("fixture-sim: " + EndpointText(info.Id, FOptions) + " listening again");
            else
                LogLine("fixture-sim: " + error);
        }
    }
}

void tSimServer::Accept(tSimEndpoint e)
{
    // Everything that is waiting, so that a burst of clients never fills the backlog.
    for (;;) {
        // Any error, EAGAIN included, ends the loop; new connections are polled from the next
        // pass.
        const int fd = ::accept4(FListeners[SimIndex(e)], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        tConnection c;
        c.Fd = fd;
        c.Endpoint = e;
        FConnections.push_back(std::move(c));
    }
}

void tSimServer::Receive(tConnection& c)
{
    char buf[READ_CHUNK];
    for (;;) {
        const ssize_t got = ::recv(c.Fd, buf, sizeof buf, 0);
        if (got > 0) {
            // The partial-frame limit counts from the first byte of a pending frame.
            if (c.In.empty())
                c.FrameStart = tClock::now();
            c.In.append(buf, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got < 0 && errno == EINTR)
            continue;
        // The peer closed (or reset) the connection: answer what came, then close.
        Process(c, tClock::now());
        if (!c.Dead && !c.In.empty())
            LogLine("fixture-sim: " + EndpointText(c.Endpoint, FOptions) + ": peer closed in the middle of a " +
                    (SpeaksLines(c.Endpoint) ? "line" : "frame") + " (" + std::to_string(c.In.size()) +
                    " bytes dropped)");
        // Queued or held replies keep the socket open until Send empties them.
        if (AllSent(c))
            Close(c);
        else
            c.CloseAfterWrite = true;
        return;
    }
}

void tSimServer::Send(tConnection& c)
{
    while (!c.Out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, which closes the
        // connection, instead of SIGPIPE.
        const ssize_t sent = ::send(c.Fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR)
                continue;
            Close(c);
            return;
        }
        // A partial send removes only what the kernel took; the rest waits for POLLOUT.
        c.Out.erase(0, static_cast<size_t>(sent));
    }
    // A pending close also waits for held replies, since Release may still add bytes.
    if (c.CloseAfterWrite && c.Held.empty())
        Close(c);
}

void tSimServer::Close(tConnection& c)
{
    if (c.Fd >= 0)
        ::close(c.Fd);
    c.Fd = -1;
    c.Dead = true;
}

void tSimServer::Abort(tConnection& c)
{
    if (c.Fd >= 0) {
        // Linger on with a zero timeout makes close send a reset instead of a FIN.
        const linger reset{1, 0};
        ::setsockopt(c.Fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    Close(c);
}

void tSimServer::Malformed(tConnection& c, const std::string& what)
{
    LogLine("fixture-sim: " + EndpointText(c.Endpoint, FOptions) + ": malformed frame: " + what +
            "; connection closed");
    // Leftover input is discarded; replies already queued still go out before the close.
    c.In.clear();
    c.CloseAfterWrite = true;
    if (AllSent(c))
        Close(c);
}

void tSimServer::Answer(tConnection& c, const std::string& reply)
{
    if (FFixture.Faults[static_cast<size_t>(c.Endpoint)] == tFault::Drop) {
        // Half the reply, then an orderly close: the peer's read ends early.
        Queue(c, reply.substr(0, reply.size() / 2), true);
        c.CloseAfterWrite = true;
        c.In.clear();
        return;
    }
    Queue(c, reply, false);
}

void tSimServer::Queue(tConnection& c, const std::string& bytes, bool closeAfter)
{
    const int latency = FFixture.LatencyMs[static_cast<size_t>(c.Endpoint)];
    // Bytes go straight to Out only with no latency and nothing held; otherwise they join the
    // queue to keep order.
    if (latency <= 0 && c.Held.empty()) {
        c.Out += bytes;
        return;
    }
    // A reply never overtakes one held before it, even after the latency was lowered.
    tClock::time_point due = tClock::now() + std::chrono::milliseconds(latency);
    if (!c.Held.empty())
        due = std::max(due, c.Held.back().Due);
    c.Held.push_back({due, bytes, closeAfter});
}

void tSimServer::Release(tConnection& c, tClock::time_point now)
{
    // Queue keeps Due non-decreasing, so stopping at the first reply not due misses none.
    while (!c.Held.empty() && c.Held.front().Due <= now) {
        c.Out += c.Held.front().Bytes;
        // A close flag travels with its bytes, so the drop fault closes only after its half reply
        // is out.
        c.CloseAfterWrite = c.CloseAfterWrite || c.Held.front().CloseAfter;
        c.Held.pop_front();
    }
}

bool tSimServer::Take2101(tConnection& c)
{
    if (c.In.size() < CONTROLLER_REQUEST_LENGTH)
        return false;
    // Board 2101 frames have one fixed length; any surplus stays in In as the next frame's start.
    const std::string frame = c.In.substr(0, CONTROLLER_REQUEST_LENGTH);
    c.In.erase(0, CONTROLLER_REQUEST_LENGTH);
    ++FFixture.Frames[static_cast<size_t>(c.Endpoint)];
    Answer(c, Text(FFixture.Reply2101(Bytes(frame))));
    return true;
}

bool tSimServer::Take2102(tConnection& c, tClock::time_point now)
{
    if (c.In.size() < LINE_REQUEST_SHORT)
        return false;
    const uint8_t* b = Bytes(c.In);
    const bool shortFrame = CouldBeControllerFrame(b);
    const bool longFrame = CouldStartClassIIFrame(b, c.ReceiveOpen);
    // An EightAt older than FrameStart belongs to an earlier frame, so the first time this frame
    // is seen at exactly 8 bytes is stamped now.
    if (c.In.size() == LINE_REQUEST_SHORT && c.EightAt < c.FrameStart)
        c.EightAt = now;
    const bool quietAfterEight =
        c.In.size() == LINE_REQUEST_SHORT && now - c.EightAt >= std::chrono::milliseconds(SHORT_FRAME_WAIT_MS);
    size_t length = 0;
    // Example: 8 bytes matching only the controller pattern are taken at once; 8 that could also
    // start a ClassII frame wait for LINE_REQUEST_LONG bytes or SHORT_FRAME_WAIT_MS of silence.
    if (shortFrame && !longFrame)
        length = LINE_REQUEST_SHORT;  // only the controller exchange starts like this
    else if (c.In.size() >= LINE_REQUEST_LONG)
        length = LINE_REQUEST_LONG;
    else if (shortFrame && quietAfterEight)
        length = LINE_REQUEST_SHORT;  // could have been either, and nothing more came
    if (length == 0)
        return false;  // wait for the rest (the partial-frame limit ends a frame that never comes)
    const std::string frame = c.In.substr(0, length);
    c.In.erase(0, length);
    if (length == LINE_REQUEST_LONG)
        c.ReceiveOpen = frame[0] == CLASSII_FIRST_POLL || frame[0] == CLASSII_POLL;
    ++FFixture.Frames[static_cast<size_t>(c.Endpoint)];
    Answer(c, Text(FFixture.Reply2102(Bytes(frame), length)));
    return true;
}

bool tSimServer::TakeBias(tConnection& c)
{
    // The length comes from the header, so nothing is tried until more than BIAS_IMAGE_POS bytes
    // are in.
    if (c.In.size() <= BIAS_IMAGE_POS)
        return false;  // the length is known from the first three bytes
    std::string error;
    const size_t length = tFixtureSim::BiasFrameLength(Bytes(c.In), error);
    // Malformed sets CloseAfterWrite, which also stops Process's take loop.
    if (length == 0) {
        Malformed(c, error);
        return false;
    }
    if (c.In.size() < length)
        return false;
    const std::string frame = c.In.substr(0, length);
    c.In.erase(0, length);
    const std::optional<std::vector<uint8_t>> reply =
        FFixture.ReplyBias(*SimEndpointInfo(c.Endpoint).Station, Bytes(frame), length, error);
    if (!error.empty()) {
        Malformed(c, error);
        return false;
    }
    ++FFixture.Frames[static_cast<size_t>(c.Endpoint)];
    // A frame may need no answer: it is still counted, but nothing is queued.
    if (reply)
        Answer(c, Text(*reply));
    return true;
}

bool tSimServer::TakeFrame(tConnection& c, tFrameKind kind, tClock::time_point now)
{
    switch (kind) {
    case tFrameKind::Controller:
        return Take2101(c);
    case tFrameKind::Line:
        return Take2102(c, now);
    case tFrameKind::Bias:
        return TakeBias(c);
    case tFrameKind::GpibLines:  // lines, never frames
    case tFrameKind::IoPort:     // not served
        break;
    }
    return false;
}

void tSimServer::ProcessLines(tConnection& c)
{
    const bool control = c.Endpoint == SIM_CONTROL;
    // The loop stops once the connection is dead or closing, so lines after a fatal one get no
    // answer.
    for (size_t end; !c.Dead && !c.CloseAfterWrite && (end = c.In.find('\n')) != std::string::npos;) {
        std::string line = c.In.substr(0, end);
        c.In.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++FFixture.Frames[static_cast<size_t>(c.Endpoint)];
        // A too-long line that did end is skipped but still counted, and the connection stays.
        if (line.size() > MAX_LINE) {
            LogLine("fixture-sim: " + EndpointText(c.Endpoint, FOptions) + ": line of " + std::to_string(line.size()) +
                    " characters ignored (at most " + std::to_string(MAX_LINE) + ")");
            if (control)
                c.Out += "ERROR: line too long\n";
        } else if (control) {
            // Control answers go straight to Out, bypassing the latency and drop fault that Answer
            // and Queue apply.
            c.Out += FControl.Handle(line) + "\n";
            // A refused endpoint refuses from the moment the answer is out, not later.
            ApplyRefuseFaults();
        } else {
            // An empty gateway reply means nothing is sent for this line.
            const std::string reply = GatewayLine(c.Gpib, FFixture.Supply, line);
            if (!reply.empty())
                Answer(c, reply);
        }
    }
    // Unterminated input past MAX_LINE closes the connection instead of buffering without limit.
    if (c.In.size() > MAX_LINE) {
        LogLine("fixture-sim: " + EndpointText(c.Endpoint, FOptions) + ": line longer than " +
                std::to_string(MAX_LINE) + " characters; connection closed");
        if (control)
            c.Out += "ERROR: line too long\n";
        c.In.clear();
        c.CloseAfterWrite = true;
    }
}

void tSimServer::Process(tConnection& c, tClock::time_point now)
{
    if (c.Dead || c.In.empty())
        return;
    const tFault fault = FFixture.Faults[static_cast<size_t>(c.Endpoint)];
    if (fault == tFault::Reset) {
        // A reset fault aborts on the first bytes received, before any are answered.
        Abort(c);
        return;
    }
    if (fault == tFault::Stall) {
        c.In.clear();  // taken and never answered
        return;
    }
    if (SpeaksLines(c.Endpoint)) {
        ProcessLines(c);
        return;
    }
    const tFrameKind kind = *SimEndpointInfo(c.Endpoint).Kind;
    bool tookAny = false;
    while (!c.Dead && !c.CloseAfterWrite && TakeFrame(c, kind, now))
        tookAny = true;
    if (tookAny)
        c.FrameStart = now;  // what is left starts the next frame
    // Example: 5 bytes arrive at t and nothing follows; at t+PARTIAL_FRAME_MS they are reported
    // and the connection closes.
    if (!c.Dead && !c.In.empty() && now - c.FrameStart >= std::chrono::milliseconds(PARTIAL_FRAME_MS))
        Malformed(c, "incomplete frame of " + std::to_string(c.In.size()) + " bytes");
}

int tSimServer::NextTimeout(tClock::time_point now) const
{
    tClock::time_point next = tClock::time_point::max();
    for (const tConnection& c : FConnections) {
        if (!c.Dead && !c.Held.empty())
            next = std::min(next, c.Held.front().Due);
        // Line endpoints have no partial deadline; their input is limited by size instead.
        if (c.Dead || c.In.empty() || SpeaksLines(c.Endpoint))
            continue;
        next = std::min(next, c.FrameStart + std::chrono::milliseconds(PARTIAL_FRAME_MS));
        if (SimEndpointInfo(c.Endpoint).Kind == tFrameKind::Line && c.In.size() == LINE_REQUEST_SHORT)
            next = std::min(next, c.EightAt + std::chrono::milliseconds(SHORT_FRAME_WAIT_MS));
    }
    if (next == tClock::time_point::max())
        return -1;
    // Rounded up, so that a held reply is due when the poll wakes.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
    // Example: 2300 µs ahead gives (2300+999)/1000 = 3 ms; a past deadline gives 0, and waits are
    // capped at PARTIAL_FRAME_MS.
    return static_cast<int>(std::clamp<long long>((us + 999) / 1000, 0, PARTIAL_FRAME_MS));
}

void tSimServer::Run()
{
    FRunning = true;
    while (FRunning) {
        // Faults are applied before the poll set is built, so a refused endpoint's listener is
        // already out of this pass.
        ApplyRefuseFaults();
        // Removal happens only here, before the poll set is built; within a pass a closed
        // connection is only marked Dead, keeping slots and list positions aligned.
        FConnections.remove_if([](const tConnection& c) { return c.Dead; });

        std::vector<pollfd> fds;
        fds.push_back({FWakeRead, POLLIN, 0});
        for (int fd : FListeners)
            fds.push_back({fd, POLLIN, 0});  // a closed listener (-1) is skipped by poll
        for (const tConnection& c : FConnections)
            fds.push_back({c.Fd, static_cast<short>(POLLIN | (c.Out.empty() ? 0 : POLLOUT)), 0});

        const int ready = ::poll(fds.data(), fds.size(), NextTimeout(tClock::now()));
        // On EINTR every revents stays 0, so timers are still served this pass.
        if (ready < 0 && errno != EINTR) {
            LogLine(std::string("fixture-sim: poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Draining keeps one Stop from leaving POLLIN set; Run ends after this pass.
            while (::read(FWakeRead, drain, sizeof drain) > 0) {
            }
            FRunning = false;
        }
        // Slot 1+e holds listener e; a listener closed before the poll has fd -1 there and is
        // skipped.
        for (size_t e = 0; e < SIM_ENDPOINT_COUNT; ++e)
            if (fds[1 + e].fd >= 0 && (fds[1 + e].revents & POLLIN))
                Accept(static_cast<tSimEndpoint>(e));
        size_t k = 1 + SIM_ENDPOINT_COUNT;
        const tClock::time_point now = tClock::now();
        // Connections accepted above have no slot yet; the bound on k keeps them out of this pass.
        for (auto it = FConnections.begin(); it != FConnections.end() && k < fds.size(); ++it, ++k) {
            tConnection& c = *it;
            if (c.Dead)
                continue;
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
                Receive(c);
            // Process runs every pass, not only after input, so the partial-frame and 8-byte
            // deadlines fire when poll times out.
            Process(c, now);
            // A fresh clock reading releases replies that fell due during processing.
            Release(c, tClock::now());
            if (!c.Dead && (!c.Out.empty() || (c.CloseAfterWrite && c.Held.empty())))
                Send(c);
        }
        if (FControl.ShutdownRequested) {
            LogLine("fixture-sim: shutdown asked on the control channel");
            FRunning = false;
        }
    }
    // Let the last answers (the "OK" of a shutdown) go out before the sockets close.
    for (tConnection& c : FConnections)
        if (!c.Dead)
            Send(c);
}

void tSimServer::Stop()
{
    const char wake = 1;
    // write is async-signal-safe, so Stop works from a signal handler; if the pipe is full, a wake
    // is already pending.
    [[maybe_unused]] const ssize_t n = ::write(FWakeWrite, &wake, 1);
}

bool tSimServer::StartThread(std::string& error)
{
    // Binding on the calling thread lets a bind error reach the caller.
    if (!Open(error))
        return false;
    FThread = std::thread([this] { Run(); });
    return true;
}
