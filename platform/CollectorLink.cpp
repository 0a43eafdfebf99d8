/*
 * Carries one text record at a time over a Unix stream socket, from a station process to a
 * collector process. A record is framed as a little-endian 32-bit dwData, a little-endian 32-bit
 * byte count, then the bytes with their trailing NUL. The receiver answers with the single byte 1
 * once it holds the whole record. The sender opens a new connection for each record, and the
 * listener accepts one connection per Receive call. Both ends drop a peer run by another user, and
 * every wait is bounded by poll with a time-out.
 */
#include "platform/CollectorLink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/StationLog.h"

namespace {
/// A descriptor closed when it goes out of scope.
struct tFd {
    // -1 means no descriptor; copying is deleted so the descriptor is closed only once.
    int Fd = -1;
    explicit tFd(int fd) : Fd(fd) {}
    ~tFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    tFd(const tFd&) = delete;
    tFd& operator=(const tFd&) = delete;
};

bool MakeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must leave room for a terminating NUL; the memset above already zeroed it, so the
    // copy needs no NUL of its own.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int r;
    // A poll cut short by a signal is retried; a time-out, or a report of only error or hang-up,
    // gives false.
    do
        r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events) != 0;
}

/// Writes all bytes, each wait bounded by the time-out.
bool WriteAll(int fd, const uint8_t* data, size_t size, int timeoutMs)
{
    while (size > 0) {
        if (!WaitFor(fd, POLLOUT, timeoutMs))
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error result instead of SIGPIPE; a
        // partial send loops for the rest.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size, int timeoutMs)
{
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, timeoutMs))
            return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        // recv returns 0 when the peer closes before all bytes came; that counts as failure.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/// Connects without blocking past the time-out; -1 when nobody listens.
int ConnectTo(const sockaddr_un& addr, int timeoutMs)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    // The socket is non-blocking, so connect may still be pending; once it is writable, SO_ERROR
    // tells whether it succeeded.
    if ((errno == EINPROGRESS || errno == EAGAIN) && WaitFor(fd, POLLOUT, timeoutMs)) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

bool PeerIsUser(int fd, uint32_t uid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the user id of the process at the other end.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == uid;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetLe32(const uint8_t* p)
{
    // Example: bytes 05 01 00 00 give 261.
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint8_t HANDLED = 1;
constexpr uint32_t MAX_RECORD = 65536;  ///< a verdict is a word; anything larger is not ours
}  // namespace

// cbData counts the trailing NUL: "AB" gives lpData A, B, NUL and cbData 3.
tCopyDataStruct MakeCopyData(const std::string& text)
{
    tCopyDataStruct r;
    r.dwData = 0;
    r.lpData.assign(text.begin(), text.end());
    r.lpData.push_back('\0');
    r.cbData = static_cast<uint32_t>(r.lpData.size());
    return r;
}

// Example: "AB" with dwData 0 encodes as 00 00 00 00 03 00 00 00 41 42 00, 11 bytes.
std::vector<uint8_t> EncodeCopyData(const tCopyDataStruct& record)
{
    std::vector<uint8_t> out;
    PutLe32(out, record.dwData);
    PutLe32(out, record.cbData);
    out.insert(out.end(), record.lpData.begin(), record.lpData.end());
    return out;
}

std::string DefaultCollectorSocket()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Falls back to /tmp/zev-<uid> when XDG_RUNTIME_DIR is unset or empty; the folder is not
    // created here.
    std::string folder = runtime && *runtime ? runtime : "/tmp/zev-" + std::to_string(::getuid());
    return folder + "/zev-collector.sock";
}

tUnixCollectorLink::tUnixCollectorLink(std::string socketPath, int timeoutMs)
        : FPath(std::move(socketPath)), FTimeoutMs(timeoutMs), FUser(::getuid())
{}

tCollectorResult tUnixCollectorLink::Send(const tCopyDataStruct& record)
{
    sockaddr_un addr;
    if (!MakeAddress(FPath, addr))
        return tCollectorResult::ABSENT;
    tFd fd(ConnectTo(addr, FTimeoutMs));
    if (fd.Fd < 0)
        return tCollectorResult::ABSENT;
    // A socket owned by another user is logged and then treated as though no collector listened.
    if (!PeerIsUser(fd.Fd, FUser)) {
        LogLine("COLLECTOR REFUSED: the socket " + FPath + " belongs to another user");
        return tCollectorResult::ABSENT;
    }
    const std::vector<uint8_t> bytes = EncodeCopyData(record);
    uint8_t answer = 0;
    // A broken write or a missing answer gives FAILED, which tells the caller apart from ABSENT,
    // where nobody was listening.
    if (!WriteAll(fd.Fd, bytes.data(), bytes.size(), FTimeoutMs) || !ReadAll(fd.Fd, &answer, 1, FTimeoutMs))
        return tCollectorResult::FAILED;
    return answer == HANDLED ? tCollectorResult::DELIVERED : tCollectorResult::FAILED;
}

std::unique_ptr<ICollectorLink> OpenUnixCollectorLink(const std::string& socketPath)
{
    return std::make_unique<tUnixCollectorLink>(socketPath);
}

tCollectorListener::tCollectorListener(const std::string& socketPath) : FPath(socketPath)
{
    sockaddr_un addr;
    if (!MakeAddress(FPath, addr))
        throw std::runtime_error("collector socket path unusable: " + FPath);
    ::unlink(FPath.c_str());  // a socket left by an earlier collector
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mask set here applies only while bind creates the socket file, and it is restored
    // whether or not listening succeeded.
    const mode_t old = ::umask(0077);  // only our own user may connect
    const bool ok =
        FFd >= 0 && ::bind(FFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(FFd, 4) == 0;
    ::umask(old);
    if (!ok) {
        // errno is read before close, which may overwrite it.
        const std::string why = std::strerror(errno);
        if (FFd >= 0)
            ::close(FFd);
        throw std::runtime_error("cannot listen on " + FPath + ": " + why);
    }
}

// Removing the file makes later senders find nobody and report ABSENT.
tCollectorListener::~tCollectorListener()
{
    ::close(FFd);
    ::unlink(FPath.c_str());
}

bool tCollectorListener::Receive(std::string& text, int timeoutMs)
{
    if (!WaitFor(FFd, POLLIN, timeoutMs))
        return false;
    tFd peer(::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.Fd < 0 || !PeerIsUser(peer.Fd, ::getuid()))
        return false;
    uint8_t head[8];
    if (!ReadAll(peer.Fd, head, sizeof head, timeoutMs))
        return false;
    const uint32_t size = GetLe32(head + 4);
    // A size of 0 would leave no room for the NUL that is dropped below; MAX_RECORD caps the
    // allocation.
    if (size == 0 || size > MAX_RECORD)
        return false;
    std::vector<uint8_t> data(size);
    if (!ReadAll(peer.Fd, data.data(), size, timeoutMs))
        return false;
    // The last byte, the sender's NUL, is dropped; dwData is read but not used.
    text.assign(reinterpret_cast<const char*>(data.data()), size - 1);
    // text is already filled when the answer fails to go out, yet false is returned.
    return WriteAll(peer.Fd, &HANDLED, 1, timeoutMs);
}
