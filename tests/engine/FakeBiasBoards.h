#pragma once
// Bias-and-limit boards for the step engine's rule tests: one bias endpoint on the station's
// scripted network that plays two boards. It takes every command at once (idle, taken, idle), keeps each board's
// last commanded image, and answers every read with that image plus the window flags the
// test hands it, so a test sets what the boards see and reads back what the station sent.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/boards/BoardPeers.h"

/// Window flags of sub-channels 1 to 8 (index 0 unused).
using tFlags = std::array<uint8_t, 9>;

/// All eight sub-channels with one flag.
tFlags AllFlags(uint8_t flag);

class tFakeBiasBoards {
public:
    /// The endpoint at address:1111 of the network, for boards firstBoard and firstBoard + 1.
    /// It stops listening when destroyed.
    tFakeBiasBoards(tScriptedNetwork& network, const std::string& address, int firstBoard);
    ~tFakeBiasBoards();
    tFakeBiasBoards(const tFakeBiasBoards&) = delete;
    tFakeBiasBoards& operator=(const tFakeBiasBoards&) = delete;

    /// What a measuring read of `board` reports, given its measuring reads so far (0 for the
    /// first; the handshake's reads do not count). Without it every channel reads INBOTH.
    std::function<tFlags(int board, int read)> Flags;

    /// One taken command: the board, the command in Hs and image bytes 0 to 77.
    struct tCommand {
        int Board;
        uint8_t Hs;
        std::vector<uint8_t> Image;
    };
    std::vector<tCommand> Commands() const;
    /// Measuring reads answered for a board.
    int Reads(int board) const;
    /// What the boards saw in order: "c" and the board for a handshake that sent a command,
    /// "r" and the board for a measuring read.
    std::string Journal() const;

private:
    tPeerAnswer Serve(const tFrame& request);
    tFrame Answer(int board, bool command, const tFrame& request);

    tScriptedNetwork& FNetwork;
    std::string FAddress;
    int FFirstBoard;
    std::array<std::vector<uint8_t>, 2> FImage;
    std::array<int, 2> FReads{};
    std::array<bool, 2> FAfterCommand{};
    std::vector<tCommand> FCommands;
    std::string FJournal;
};

/// Limit words of sub-channel s in a commanded image as the board reads them (high byte
/// first), in volts.
double ImageVolts(const std::vector<uint8_t>& image, size_t pos);
double NewLower(const std::vector<uint8_t>& image, int s);
double NewUpper(const std::vector<uint8_t>& image, int s);
double OldLower(const std::vector<uint8_t>& image, int s);
double OldUpper(const std::vector<uint8_t>& image, int s);
