#pragma once
// The station state every board object shares: the clock for the fixed waits, the event pump
// for the modal failure messages, one TCP client and one address per board endpoint, and the
// main window's fields the controller exchange reads and writes. The shell owns one and hands
// it to every board object it makes.
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "boards/Endpoints.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/TcpClient.h"

/// Caption of the board-link failure message boxes.
inline constexpr const char* BOARD_MESSAGE_CAPTION = "pZandor";

/// How the station paces its controller exchanges.
enum class tPacing : uint8_t {
    TIMED,       ///< waits poll the controller on a time base; a run of standalone reads is one read
    AS_WRITTEN,  ///< every turn of a wait polls; every standalone read is made
};

/// A wait polls the controller at most this often with the timed pacing, so that a key, a
/// reset, a removed part or an abort input is still seen well within 50 ms.
constexpr uint32_t POLL_INTERVAL_MS = 20;

/// A board that could not be read within the step's retries: what its image holds is no
/// reading, so the step ends here and the run is aborted naming the board.
class EBoardFault : public std::runtime_error {
public:
    explicit EBoardFault(const std::string& board) : std::runtime_error("BOARD FAULT: " + board), Board(board) {}
    std::string Board;  ///< "board 2133 at 127.0.21.33", or the bias board's number and endpoint
};

/// Points a board endpoint's client at address on the board port; an open connection stays.
void PointAt(ITcpClient& client, const std::string& address);
/// Opens the client's connection unless one is open, paced by the client's reconnect back-off.
void EnsureConnected(ITcpClient& client);

/// One client per board endpoint, in the order of the endpoint table.
using tBoardClients = std::array<ITcpClient*, BOARD_ENDPOINT_COUNT>;

struct tBoardLink {
    /// Every client must outlive the link; each address starts as its endpoint's default.
    tBoardLink(IClock& clock, tEventPump& pump, const tBoardClients& clients);

    /// Shows a board-link failure in a modal message box and writes it to the station log.
    /// Within one fault episode of an address, a text already shown is only counted.
    void ShowFailure(const std::string& text, const std::string& address = "");
    /// An exchange with address went through: its fault episode, if any, ends, and the
    /// repeats counted in it are summed up in the log.
    void NoteRecovered(const std::string& address);
    /// Remembers the board at address as the one that failed last (see FailedBoard).
    void NoteFailedBoard(const std::string& address);
    /// "board 2102 at 127.0.21.2" for the last board that failed, empty when none did.
    const std::string& FailedBoard() const { return FFailedBoard; }
    /// How many exchanges have failed so far: an exchange that moved it did not complete,
    /// and what it left in its image is not the board's.
    uint64_t FailedExchanges() const { return FFailedExchanges; }

    ITcpClient& Client(tBoardEndpoint e) const { return *FClients[EndpointIndex(e)]; }
    const std::string& Address(tBoardEndpoint e) const { return FAddresses[EndpointIndex(e)]; }
    void SetAddress(tBoardEndpoint e, const std::string& address) { FAddresses[EndpointIndex(e)] = address; }

    IClock& Clock;
    tEventPump& Pump;

    uint8_t V5 = 0;                   ///< collector-mode setting, sent to board 2101 with every exchange
    uint8_t V24 = 0;                  ///< collector-mode setting, sent to board 2101 with every exchange
    uint8_t TTLStatus = 0;            ///< TTL abort status from the last controller exchange
    uint8_t V24Status = 0;            ///< 24 V abort status from the last controller exchange
    bool TCPProtocol = false;         ///< collector mode
    bool QuietFailures = false;       ///< failures are counted and remembered, never shown or logged
    tPacing Pacing = tPacing::TIMED;  ///< station.ini [Station] Pacing

private:
    /// The failures shown in an endpoint's current fault episode, each with its repeats.
    using tEpisode = std::map<std::string, unsigned>;
    tEpisode* EpisodeOf(const std::string& address);

    tBoardClients FClients;
    std::array<std::string, BOARD_ENDPOINT_COUNT> FAddresses;
    std::array<tEpisode, BOARD_ENDPOINT_COUNT> FEpisodes;
    std::string FFailedBoard;
    uint64_t FFailedExchanges = 0;
};
