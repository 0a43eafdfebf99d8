/*
 * Plays two consecutive bias boards behind one scripted endpoint. Serve drops frames that are too
 * short or addressed to another board. Answer sorts each exchange into a command, a handshake read
 * or a measuring read, and keeps the journal, the read counts and each board's last commanded
 * image. It replies with that image, the Hs byte and the window flags. The Image helpers decode
 * limit words from a commanded image.
 */
#include "FakeBiasBoards.h"

#include <algorithm>

#include "boards/WireBias.h"

namespace {

constexpr size_t FLAG_POS = 88;  // image byte of sub-channel s's flag: 88 + s

}  // namespace

tFlags AllFlags(uint8_t flag)
{
    tFlags f;
    f.fill(flag);
    f[0] = 0;
    return f;
}

tFakeBiasBoards::tFakeBiasBoards(tScriptedNetwork& network, const std::string& address, int firstBoard)
        : FNetwork(network), FAddress(address), FFirstBoard(firstBoard)
{
    for (auto& image : FImage)
        image.assign(BIAS_REPLY_IMAGE_BYTES, 0);
    // The callback captures this; the destructor stops listening on the same address and port.
    network.Listen(address, BOARD_PORT, [this](const tFrame& request) { return Serve(request); });
}

tFakeBiasBoards::~tFakeBiasBoards()
{
    FNetwork.StopListening(FAddress, BOARD_PORT);
}

std::vector<tFakeBiasBoards::tCommand> tFakeBiasBoards::Commands() const
{
    return FCommands;
}

int tFakeBiasBoards::Reads(int board) const
{
    // at throws for any board outside the two served.
    return FReads.at(static_cast<size_t>(board - FFirstBoard));
}

std::string tFakeBiasBoards::Journal() const
{
    return FJournal;
}

tPeerAnswer tFakeBiasBoards::Serve(const tFrame& request)
{
    if (request.size() < BIAS_READ_LENGTH)
        return tPeerAnswer::Close();
    const bool command = request[BIAS_IMAGE_POS] != HS_IDLE;
    const int board = request[BIAS_ADDRESS_POS];
    if (board != FFirstBoard && board != FFirstBoard + 1)
        return tPeerAnswer::Close();
    return tPeerAnswer::Reply(Answer(board, command, request));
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
        if (command) {
            // A read just before a command was the handshake's idle read, so its tag and count are
            // taken back: "c1r1" followed by a command to board 1 becomes "c1c1".
            if (FJournal.size() >= tag.size() && FJournal.compare(FJournal.size() - tag.size(), tag.size(), tag) == 0) {
                FJournal.resize(FJournal.size() - tag.size());
                --FReads[k];
            }
            std::copy_n(request.begin() + BIAS_IMAGE_POS, BIAS_COMMAND_IMAGE_BYTES, FImage[k].begin());
            FCommands.push_back({board, request[BIAS_IMAGE_POS],
                                 std::vector<uint8_t>(request.begin() + BIAS_IMAGE_POS, request.end())});
            FJournal += "c" + std::to_string(board);
        } else if (!FAfterCommand[k]) {
            read = FReads[k]++;
            FJournal += tag;
        }
        FAfterCommand[k] = command;
    }
    tFlags flags = AllFlags(3);
    // Handshake reads get flag 3 on every sub-channel; Flags is asked only for measuring reads.
    if (read >= 0 && Flags)
        flags = Flags(board, read);
    tFrame reply(BIAS_REPLY_LENGTH, 0);
    reply[0] = BIAS_REQUEST_MARK;
    reply[BIAS_ADDRESS_POS] = static_cast<uint8_t>(board);
    std::copy_n(FImage[k].begin(), BIAS_REPLY_IMAGE_BYTES, reply.begin() + BIAS_IMAGE_POS);
    reply[BIAS_IMAGE_POS] = command ? HS_TAKEN : HS_IDLE;
    for (size_t s = 1; s <= 8; ++s)
        reply[BIAS_IMAGE_POS + FLAG_POS + s] = flags[s];
    return reply;
}

double ImageVolts(const std::vector<uint8_t>& image, size_t pos)
{
    // High byte first, divided by 4096: bytes 0x20, 0x00 give 8192 / 4096 = 2.0 V.
    return (image.at(pos) * 256 + image.at(pos + 1)) / 4096.0;
}

double OldLower(const std::vector<uint8_t>& image, int s)
{
    // Eight bytes per sub-channel: for s = 1 the old lower, old upper, new lower and new upper
    // words start at 9, 11, 13 and 15.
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
