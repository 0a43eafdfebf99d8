// The bias-board handshake: a prepared board image reaches its board only when the board is
// idle, has taken the command and is idle again. The prepared image waits in TempMem and is
// put back into the board object after every exchange, so the object ends with what was sent.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/StepRun.h"
#include "model/tStep.h"

namespace {

constexpr uint8_t HS_IDLE = 0;   ///< the board's answer when idle (and the read command)
constexpr uint8_t HS_TAKEN = 2;  ///< the board's answer once it has taken a command
constexpr int WATCHDOG_LIMIT = 200;

/// The board object of iBrd, or none when the station has no such bias board.
tPE2013* BoardOf(const tStepContext& C, int iBrd)
{
    if (iBrd < 1 || iBrd > LAST_BIAS_BOARD)
        return nullptr;
    return C.GetMem(static_cast<uint8_t>(iBrd));
}

/// A board number the station has no board object for is refused, never exchanged with.
uint8_t NoBoard(const tStepContext& C, int iBrd)
{
    return C.Services.HandleError("NO BOARD " + std::to_string(iBrd) + " ON THIS STATION", BOARDTROUBLE);
}

/// A board that does not follow the protocol: the error is shown, the board reset decides.
uint8_t BoardError(const tStepContext& C, const std::string& text)
{
    C.Services.HandleError(text, BOARDTROUBLE);
    return C.Services.reset();
}

bool DebugPanelShown(const tStepContext& C)
{
    return C.Screen.Has("pnlDebug") && C.Screen.Shown("pnlDebug");
}

/// Commands that carry the board's limit registers.
bool SendsLimits(uint8_t command)
{
    return command == NEWLIMITS || command == NEWVALUES || command == COMBO;
}

} // namespace

uint8_t tStepRun::HandShake(char request, uint8_t sCommandd, int iBrd, int watchDog)
{
    tPE2013* board = BoardOf(C, iBrd);
    if (board == nullptr)
        return NoBoard(C, iBrd);
    if (!C.Boards.TempMem)
        return C.Services.HandleError("NO SPARE BOARD IMAGE FOR THE HANDSHAKE", BOARDTROUBLE);
    tPE2013& prepared = *C.Boards.TempMem;
    const auto restore = [&] { board->CopyBoard(prepared); };

    // Repeated sends ('r') and reads ('d') count together against the watchdog. Once a done
    // read has run, the board object gets the prepared image back whatever the ending.
    bool doneRead = false;
    for (;;) {
        if (watchDog > WATCHDOG_LIMIT) {
            const uint8_t result = BoardError(C, "WATCHDOG TIMEOUT ON BOARD " + std::to_string(iBrd));
            if (doneRead)
                restore();
            return result;
        }
        switch (request) {
        case 's':
            board->SetHs(HS_IDLE);
            board->SetAddress(static_cast<uint8_t>(iBrd));
            prepared.CopyBoard(*board);
            if (C.Boards.Link.TCPProtocol) {
                // The collector's line takes the command in one exchange, whatever it answers.
                restore();
                board->SwapDS(sCommandd);
                restore();
                return trNOTCOMPLETE;
            }
            if (board->SwapDS(HS_IDLE) != HS_IDLE)
                return BoardError(C, "BOARD NOT READY FOR COMMAND");
            request = 'r';
            break;
        case 'r':
            restore();
            if (board->SwapDS(sCommandd) == HS_TAKEN)
                request = 'd';
            else
                ++watchDog;
            break;
        default:
            doneRead = true;
            restore();
            if (board->SwapDS(HS_IDLE) == HS_IDLE) {
                restore();
                if (SendsLimits(sCommandd))
                    C.Services.DebugLimits(static_cast<uint8_t>(iBrd));
                return trNOTCOMPLETE;
            }
            ++watchDog;
            break;
        }
    }
}

uint8_t tStepRun::JustRead(uint8_t iBrd)
{
    return PassRead(iBrd, false);
}

bool tStepRun::ReadAhead(const std::vector<int>& boards)
{
    if (C.Boards.Link.Pacing != tPacing::TIMED)
        return false;
    std::vector<std::pair<tPE2013*, uint8_t>> reads;
    std::set<tBoardEndpoint> endpoints;
    for (const int b : boards) {
        tPE2013* board = BoardOf(C, b);
        if (board == nullptr)
            break;  // the pass ends at a board the station lacks; nothing after it is read
        reads.emplace_back(board, static_cast<uint8_t>(b));
        endpoints.insert(BiasEndpointOf(static_cast<uint8_t>(b)));
    }
    if (endpoints.size() < 2)
        return false;
    tPE2013::ReadBoards(reads);
    return true;
}

uint8_t tStepRun::PassRead(uint8_t iBrd, bool readAhead)
{
    tPE2013* board = BoardOf(C, iBrd);
    if (board == nullptr)
        return NoBoard(C, iBrd);
    if (!readAhead)
        board->ReadBoard(iBrd);
    const uint8_t result = board->Hs() == HS_IDLE
                               ? trNOTCOMPLETE
                               : C.Services.HandleError("Invalid response JUST READ", BOARDTROUBLE);
    if (DebugPanelShown(C))
        C.Services.DebugValues(iBrd);
    return result;
}
