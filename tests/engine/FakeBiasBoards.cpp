#include "FakeBiasBoards.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

constexpr size_t READ_LENGTH = 4;
constexpr size_t COMMAND_LENGTH = 80;
constexpr size_t REPLY_LENGTH = 104;
constexpr size_t REPLY_IMAGE_BYTES = 102;
constexpr size_t COMMAND_IMAGE_BYTES = 78;
constexpr size_t FLAG_POS = 88;     // image byte of sub-channel s's flag: 88 + s
constexpr uint8_t TAKEN = 2;

} // namespace

tFlags AllFlags(uint8_t flag)
{
    tFlags f;
    f.fill(flag);
    f[0] = 0;
    return f;
}

tFakeBiasBoards::tFakeBiasBoards(const std::string& address, int firstBoard) : FFirstBoard(firstBoard)
{
    for (auto& image : FImage)
        image.assign(REPLY_IMAGE_BYTES, 0);
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(BOARD_PORT);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(FListen, 8) < 0)
        throw std::runtime_error("fake bias boards cannot listen on " + address);
    FStop = ::eventfd(0, EFD_CLOEXEC);
    FThread = std::thread([this] { Run(); });
}

tFakeBiasBoards::~tFakeBiasBoards()
{
    const uint64_t one = 1;
    if (::write(FStop, &one, sizeof one) < 0) {
    }
    FThread.join();
    ::close(FListen);
    ::close(FStop);
}

std::vector<tFakeBiasBoards::tCommand> tFakeBiasBoards::Commands() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FCommands;
}

int tFakeBiasBoards::Reads(int board) const
{
    std::lock_guard<std::mutex> g(FLock);
    return FReads.at(static_cast<size_t>(board - FFirstBoard));
}

std::string tFakeBiasBoards::Journal() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FJournal;
}

void tFakeBiasBoards::Run()
{
    for (;;) {
        pollfd p[2] = {{FListen, POLLIN, 0}, {FStop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            Serve(fd);
    }
}

bool tFakeBiasBoards::ReadFully(int fd, uint8_t* data, size_t n)
{
    while (n > 0) {
        pollfd p[2] = {{fd, POLLIN, 0}, {FStop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return false;
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void tFakeBiasBoards::Serve(int fd)
{
    for (;;) {
        tFrame request(READ_LENGTH);
        if (!ReadFully(fd, request.data(), READ_LENGTH))
            break;
        const bool command = request[2] != 0;
        if (command) {
            request.resize(COMMAND_LENGTH);
            if (!ReadFully(fd, request.data() + READ_LENGTH, COMMAND_LENGTH - READ_LENGTH))
                break;
        }
        const int board = request[1];
        if (board != FFirstBoard && board != FFirstBoard + 1)
            break;
        const tFrame reply = Answer(board, command, request);
        if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
            break;
    }
    ::close(fd);
}

tFrame tFakeBiasBoards::Answer(int board, bool command, const tFrame& request)
{
    // A handshake is a read, the command, and a read: the first read is known for what it
    // was once the command follows, the last by the command before it. The other reads are
    // the station's measurements, which the journal, the read count and Flags see.
    const size_t k = static_cast<size_t>(board - FFirstBoard);
    const std::string tag = "r" + std::to_string(board);
    int read = -1;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (command) {
            if (FJournal.size() >= tag.size() && FJournal.compare(FJournal.size() - tag.size(), tag.size(), tag) == 0) {
                FJournal.resize(FJournal.size() - tag.size());
                --FReads[k];
            }
            std::copy_n(request.begin() + 2, COMMAND_IMAGE_BYTES, FImage[k].begin());
            FCommands.push_back({board, request[2], std::vector<uint8_t>(request.begin() + 2, request.end())});
            FJournal += "c" + std::to_string(board);
        } else if (!FAfterCommand[k]) {
            read = FReads[k]++;
            FJournal += tag;
        }
        FAfterCommand[k] = command;
    }
    tFlags flags = AllFlags(3);
    if (read >= 0 && Flags)
        flags = Flags(board, read);
    tFrame reply(REPLY_LENGTH, 0);
    reply[0] = 2;
    reply[1] = static_cast<uint8_t>(board);
    {
        std::lock_guard<std::mutex> g(FLock);
        std::copy_n(FImage[k].begin(), REPLY_IMAGE_BYTES, reply.begin() + 2);
    }
    reply[2] = command ? TAKEN : 0;
    for (size_t s = 1; s <= 8; ++s)
        reply[2 + FLAG_POS + s] = flags[s];
    return reply;
}

double ImageVolts(const std::vector<uint8_t>& image, size_t pos)
{
    return (image.at(pos) * 256 + image.at(pos + 1)) / 4096.0;
}

double OldLower(const std::vector<uint8_t>& image, int s)
{
    return ImageVolts(image, 8 * static_cast<size_t>(s) + 1);
}

double OldUpper(const std::vector<uint8_t>& image, int s)
{
    return ImageVolts(image, 8 * static_cast<size_t>(s) + 3);
}

double NewLower(const std::vector<uint8_t>& image, int s)
{
    return ImageVolts(image, 8 * static_cast<size_t>(s) + 5);
}

double NewUpper(const std::vector<uint8_t>& image, int s)
{
    return ImageVolts(image, 8 * static_cast<size_t>(s) + 7);
}
