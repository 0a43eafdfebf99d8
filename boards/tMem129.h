#pragma once
// The base of every board object: the 129-byte register image and its TCP exchange. Byte 0
// is the handshake/command byte Hs, byte 128 the board's address; an exchange sends part of
// the image to the board's endpoint and replaces the image with the reply.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boards/BoardLink.h"
#include "boards/WireController.h"

constexpr size_t MEM129_SIZE = 129;
constexpr size_t HS_POS = 0;
constexpr size_t ADDRESS_POS = 128;

constexpr uint8_t HS_GIVEN_UP = 31;      ///< Hs after a controller exchange that was given up
constexpr uint8_t HS_RESET = 0x52;       ///< Hs when board 2102 reports its reset input ("R")
constexpr uint8_t CONTROLLER_BOARD = 0;  ///< board number of the controller exchange
constexpr uint8_t LAST_BIAS_BOARD = LastBiasBoardOfTable();

// Read time-outs of the exchanges, and the step a read time-out adds.
constexpr uint32_t READ_TIMEOUT_2101_MS = 2000;
/// Board 2102 never had a time-out of its own; a silent 2102 must not hold the station.
constexpr uint32_t READ_TIMEOUT_2102_MS = 2000;
constexpr uint32_t READ_TIMEOUT_ZERO_BIAS_MS = 1000;
constexpr uint32_t READ_TIMEOUT_STEP_MS = 500;
constexpr uint32_t REFUSED_WAIT_MS = 1500;  ///< wait after a refused controller exchange
constexpr uint32_t ZERO_BIAS_WAIT_MS = 50;

// Exchange failures of the kinds EIdNotConnected, EIdReadTimeout and EIdSocketError are shown
// (modal box and station log) and handled as each exchange says; any other failure, such as
// a board closing the connection mid-reply, passes to the caller.

class tMem129 {
public:
    /// A board object with an all-zero image; IP2101 and IP2102 start as the link's.
    explicit tMem129(tBoardLink& link);

    uint8_t Hs() const { return DataBytes[HS_POS]; }
    uint8_t GetHs() const { return DataBytes[HS_POS]; }
    void SetHs(uint8_t iValue) { DataBytes[HS_POS] = iValue; }
    uint8_t Address() const { return DataBytes[ADDRESS_POS]; }
    void SetAddress(uint8_t iValue) { DataBytes[ADDRESS_POS] = iValue; }

    /// The exchange board-level code calls: Hs := NewHs, exchange with the board at Address,
    /// Hs := 31 when the exchange was given up. Returns Hs, the board's answer.
    uint8_t SwapDS(uint8_t NewHs);
    /// False when the last exchange of this object did not complete (a failure shown, or a
    /// board number on no endpoint): its image then holds what was sent, not the board's answer.
    bool LastExchangeCompleted() const { return FCompleted; }
    /// 0: controller exchange (boards 2101 and 2102); 1 to 6: bias exchange with that board;
    /// any other number is on no endpoint: shown, and nothing exchanged. Returns 0, or 2 when
    /// the controller exchange was given up after a socket error.
    uint8_t DoTCPCommunications(uint8_t BrdNo);
    /// Standalone read of the controller, 22 times over (ReadDS(0, i) into byte i); returns Hs.
    /// Each read replaces the whole image, so with the timed pacing only the last is made.
    uint8_t Read2014();
    /// Board 0: InputFrom2101(IPAddr, iCount). No other board is read; they give 0.
    uint8_t ReadDS(uint8_t iBoard, uint8_t iCount);
    /// One standalone read of boards 2101 and 2102; returns image byte icnt afterwards
    /// (std::out_of_range for icnt above 128). The 2101 address comes from IP2101, not IPAdd.
    /// A failure while connecting is not shown here: it passes to the caller. With the timed
    /// pacing and both connections open, both requests go out before either reply is read.
    uint8_t InputFrom2101(const std::string& IPAdd, uint8_t icnt);
    /// Sends the zero-bias frame to the three bias endpoints and closes their connections.
    void ZeroBiasAllBoards();
    /// The bias exchanges of several board objects, each image as it stands (a read when its
    /// Hs is 0): every endpoint takes its boards' requests back to back, in the order given,
    /// before any reply is read, and its replies are taken together (all came, or the
    /// exchanges of all its boards failed). Failures are shown as each exchange alone would
    /// show them. The boards see the frames they would see one exchange at a time.
    static void BiasExchangesSideBySide(const std::vector<tMem129*>& boards);

    std::array<uint8_t, MEM129_SIZE> DataBytes{};
    std::string IPAddr;            ///< endpoint last used by the controller exchange
    std::string IP2101;            ///< address of board 2101
    std::string IP2102;            ///< address of board 2102
    bool TwentyOneOTwoOn = false;  ///< board 2102 switched on by the controller exchange

protected:
    tBoardLink& FLink;
    bool FCompleted = true;

private:
    uint8_t ControllerExchange();
    uint8_t BiasExchange(uint8_t BrdNo);
    /// A board number no endpoint carries: shown, never sent anywhere; the image stays as it is.
    void NoEndpointFor(uint8_t BrdNo);
    /// The bias exchanges of each endpoint's boards, all endpoints side by side.
    static void BiasRound(const std::vector<std::vector<tMem129*>>& perEndpoint);
    /// The standalone exchanges with 2101 then 2102, each finished before the next.
    void ReadOneAfterTheOther(ITcpClient& tcp2101, ITcpClient& tcp2102, uint8_t* a, uint8_t* b);
    /// The same exchanges with both requests out first; the boards see the same frames.
    void ReadSideBySide(ITcpClient& tcp2101, ITcpClient& tcp2102, uint8_t* a, uint8_t* b);
    /// Applies board 2102's reply byte 1: reset input to Hs, part-connected to byte 4.
    void TakeLineBoardStatus(uint8_t status);
    /// Moves the 2101 reply bytes to where the controller image keeps them.
    void ArrangeControllerReply();
};
