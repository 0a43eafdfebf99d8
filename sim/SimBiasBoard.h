#pragma once
// One bias-and-limit board as the fixture simulator plays it: it holds its register image
// (the station's own tPE2013 layout), takes a command frame only through the handshake
// (idle 0, command taken 2, idle again, with optional busy answers), and fills in the
// measured value and window flag of each channel.
#include "boards/WireBias.h"
#include "boards/tPE2013.h"
#include "sim/ChannelSources.h"

#include <cstdint>
#include <vector>

// Window flags.
constexpr uint8_t FLAG_INNEITHER = 0;
constexpr uint8_t FLAG_INOLDLIMIT = 1;
constexpr uint8_t FLAG_INNEWLIMIT = 2;

constexpr int BOARD_CHANNELS = 8;

/// Hard feed, nibble and special bit of sub-channel s (1 to 8) in a board's bias words.
tChannelBias ChannelFields(const tBiasWords& words, int s);

/// The A/D word of a voltage: volts * 4096 rounded, held within 0 to 0xFFFF.
uint16_t VoltageWord(double volts);

class tSimBiasBoard {
public:
    /// `nowhere` is a link that is never used: the simulator's images are not exchanged.
    tSimBiasBoard(tBoardLink& nowhere, uint8_t number);

    uint8_t Number() const { return FNumber; }

    /// A read request: the answer Hs (busy while working off a command, else idle).
    uint8_t TakeRead();
    /// A command frame's image bytes 0 to 77 (byte 0 the command): the answer Hs. The
    /// command is applied only when it is taken (answer 2).
    uint8_t TakeCommand(const uint8_t* image);
    /// The zero-bias frame: every channel to no bias, the handshake idle.
    void ZeroBias();

    tChannelBias ChannelBias(int s) const { return ChannelFields(Image.BiasWords(), s); }
    /// Writes each channel's measured voltage (volts[s] for sub-channel s = 1 to 8) and
    /// its flag against the old and new windows.
    void Measure(const double* volts);
    /// The reply frame: 2, the address, then image bytes 0 to 101 with Hs = answer.
    std::vector<uint8_t> Reply(uint8_t answer) const;

    /// Busy answers before each command is taken, and again before idle after it; from the
    /// next command on.
    void SetBusyAnswers(int count);
    int BusyAnswers() const { return FBusyAnswers; }
    /// The board never takes a command (a fault to inject).
    bool NeverTake = false;

    tPE2013 Image;
    int CommandsTaken = 0;
    int TimerResets = 0;

private:
    uint8_t FNumber;
    int FBusyAnswers = 0;
    int FBusyLeft = 0;  ///< busy answers still due before the next command is taken
    int FWorkLeft = 0;  ///< busy answers to reads still due after a command was taken
};
