// The bias-board handshake: a prepared board image reaches its board only when the board is
// idle, has taken the command and is idle again. The prepared image waits in TempMem and is
// put back into the board object after every exchange, so the object ends with what was sent.
#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boards/WireBias.h"
#include "engine/BoardReads.h"
#include "engine/CircuitText.h"
#include "engine/StepRun.h"
#include "model/tStep.h"

namespace {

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

/// One board's handshake, an exchange at a time, so that boards behind different endpoints
/// can be handshaken side by side. Ready() readies the board image for the next exchange and
/// is false once the handshake has ended; Answered() moves on with the answer in the image.
/// A failure is kept for the caller to report (and the board reset to follow).
class tBoardHandShake {
public:
    tBoardHandShake(tPE2013& board, tPE2013& prepared, uint8_t command, int iBrd, char request, int watchDog,
                    bool collector)
            : FBoard(board), FPrepared(prepared), FCommand(command), FBrd(iBrd), FRequest(request), FWatchDog(watchDog),
              FCollector(collector)
    {}

    bool Ready()
    {
        FStarted = true;
        if (FEnded)
            return false;
        // Repeated sends ('r') and reads ('d') count together against the watchdog. Once a
        // done read has run, the board object gets the prepared image back whatever the ending.
        if (FWatchDog > WATCHDOG_LIMIT) {
            if (FDoneRead)
                Restore();
            Fail("WATCHDOG TIMEOUT ON BOARD " + std::to_string(FBrd));
            FWatchdog = true;
            return false;
        }
        switch (FRequest) {
        case 's':
            FBoard.SetHs(HS_IDLE);
            FBoard.SetAddress(static_cast<uint8_t>(FBrd));
            FPrepared.CopyBoard(FBoard);
            if (FCollector) {
                // The collector's line takes the command in one exchange, whatever it answers.
                Restore();
                FBoard.SetHs(FCommand);
                FRequest = 'c';
            }
            break;
        case 'r':
            Restore();
            FBoard.SetHs(FCommand);
            FRepeatedCommand = FCommanded;
            FCommanded = true;
            break;
        default:
            FDoneRead = true;
            Restore();
            FBoard.SetHs(HS_IDLE);
            break;
        }
        return true;
    }

    void Answered()
    {
        const uint8_t hs = FBoard.Hs();
        switch (FRequest) {
        case 'c':
            Restore();
            FEnded = true;
            break;
        case 's':
            if (hs != HS_IDLE)
                Fail("BOARD NOT READY FOR COMMAND");
            else
                FRequest = 'r';
            break;
        case 'r':
            if (hs == HS_TAKEN)
                FRequest = 'd';
            else
                ++FWatchDog;
            break;
        default:
            if (hs == HS_IDLE) {
                Restore();
                FEnded = true;
            } else {
                ++FWatchDog;
            }
            break;
        }
    }

    /// The exchange readied is the command ('r') sent for the first time, which a board that
    /// takes it follows with a done read ('d'). A repeat goes alone.
    bool Commanding() const { return !FEnded && FRequest == 'r' && !FRepeatedCommand; }
    /// read becomes the request of the done read that follows the command.
    void PrepareDoneRead(tPE2013& read) const
    {
        read.CopyBoard(FPrepared);
        read.SetHs(HS_IDLE);
    }
    /// After the command's answer: when the board took it, the done read sent behind it
    /// (already answered in read) is the handshake's next exchange, taken as if made now.
    void TakeDoneRead(const tPE2013& read)
    {
        if (FEnded || FRequest != 'd' || !Ready())
            return;
        std::copy_n(read.DataBytes.begin(), BIAS_REPLY_IMAGE_BYTES, FBoard.DataBytes.begin());
        Answered();
    }

    /// A handshake whose first exchange was readied but not made goes back to not started.
    void Unstart() { FStarted = false; }

    int Board() const { return FBrd; }
    bool Started() const { return FStarted; }
    bool Ended() const { return FEnded; }
    bool Failed() const { return !FFailure.empty(); }
    /// The board never took the command or never came back to idle: it is not working.
    bool WatchdogExpired() const { return FWatchdog; }
    const std::string& Failure() const { return FFailure; }
    /// The limit display is refreshed after a command with limits, outside collector mode.
    bool ShowsLimits() const { return !FCollector && SendsLimits(FCommand); }

private:
    void Restore() { FBoard.CopyBoard(FPrepared); }
    void Fail(const std::string& text)
    {
        FFailure = text;
        FEnded = true;
    }

    tPE2013& FBoard;
    tPE2013& FPrepared;
    uint8_t FCommand;
    int FBrd;
    char FRequest;
    int FWatchDog;
    bool FCollector;
    bool FStarted = false;
    bool FDoneRead = false;
    bool FCommanded = false;        ///< the command has been readied before
    bool FRepeatedCommand = false;  ///< the command readied now is a repeat
    bool FEnded = false;
    bool FWatchdog = false;
    std::string FFailure;
};

/// A handshake that ended: its failure shown and the board reset, or the limit display
/// refreshed. A board whose watchdog ran out is a board fault: the step cannot go on with it.
uint8_t Finish(const tStepContext& C, const tBoardHandShake& shake)
{
    if (shake.WatchdogExpired()) {
        C.Services.HandleError(shake.Failure(), BOARDTROUBLE);
        throw EBoardFault(BiasBoardName(C, shake.Board()) + " never took the command");
    }
    if (shake.Failed())
        return BoardError(C, shake.Failure());
    if (shake.ShowsLimits())
        C.Services.DebugLimits(static_cast<uint8_t>(shake.Board()));
    return trNOTCOMPLETE;
}

/// The next round of side-by-side handshakes: on each endpoint the first handshake not yet
/// ended readies its exchange. No handshake after a failed one (in the order given) starts:
/// the failure's board reset comes first. moved is false when no handshake could go on.
std::vector<tBoardHandShake*> NextRound(std::vector<tBoardHandShake>& shakes, bool& moved)
{
    std::vector<tBoardHandShake*> round;
    std::set<tBoardEndpoint> taken;
    bool afterFailure = false;
    moved = false;
    for (tBoardHandShake& shake : shakes) {
        const bool mayStart = !afterFailure;
        afterFailure = afterFailure || shake.Failed();
        if (shake.Ended())
            continue;
        const tBoardEndpoint endpoint = BiasEndpointOf(static_cast<uint8_t>(shake.Board())).value();
        if (!taken.insert(endpoint).second || (!mayStart && !shake.Started()))
            continue;
        moved = true;
        if (shake.Ready())
            round.push_back(&shake);
    }
    return round;
}

/// The next board's handshake on a leader's endpoint, its idle read sent right behind the
/// leader's command and done read: a board left idle by its handshake is followed at once.
struct tFollower {
    tBoardHandShake* Shake = nullptr;
    std::array<uint8_t, MEM129_SIZE> Before{};  ///< its image before the read was readied
};

/// For each handshake of the round that sends its command with the done read behind it, the
/// next handshake on its endpoint (in the order given) readies its idle read to go behind
/// them, when it has not started and no handshake before it failed.
std::vector<tFollower> StartFollowers(const tStepContext& C, std::vector<tBoardHandShake>& shakes,
                                      const std::vector<tBoardHandShake*>& round, const std::vector<tPE2013*>& readOf,
                                      std::vector<tMem129*>& exchanged)
{
    std::vector<tFollower> followers(round.size());
    for (size_t k = 0; k < round.size(); ++k) {
        if (readOf[k] == nullptr)
            continue;
        const tBoardEndpoint endpoint = BiasEndpointOf(static_cast<uint8_t>(round[k]->Board())).value();
        auto it = std::find_if(shakes.begin(), shakes.end(), [&](const auto& s) { return &s == round[k]; });
        for (++it; it != shakes.end(); ++it)
            if (BiasEndpointOf(static_cast<uint8_t>(it->Board())).value() == endpoint)
                break;
        const bool failedBefore = std::any_of(shakes.begin(), it, [](const auto& s) { return s.Failed(); });
        if (it == shakes.end() || it->Started() || failedBefore)
            continue;
        tPE2013* board = BoardOf(C, it->Board());
        followers[k] = {&*it, board->DataBytes};
        it->Ready();
        exchanged.insert(std::find(exchanged.begin(), exchanged.end(), readOf[k]) + 1, board);
    }
    return followers;
}

/// The follower takes its idle read's answer once its leader has ended well and no handshake
/// before it has failed; otherwise the read is as if never made, and the follower starts in
/// its turn (or not at all).
void TakeFollower(const tStepContext& C, const std::vector<tBoardHandShake>& shakes, const tFollower& follower,
                  const tBoardHandShake& leader)
{
    if (follower.Shake == nullptr)
        return;
    tPE2013* board = BoardOf(C, follower.Shake->Board());
    const bool failedBefore = std::any_of(&shakes.front(), static_cast<const tBoardHandShake*>(follower.Shake),
                                          [](const tBoardHandShake& s) { return s.Failed(); });
    if (leader.Ended() && !failedBefore && board->LastExchangeCompleted()) {
        follower.Shake->Answered();
        return;
    }
    board->DataBytes = follower.Before;
    follower.Shake->Unstart();
}

/// True when exchanges with these boards may go side by side: timed pacing, every board on
/// the station, more than one endpoint among them.
bool SideBySide(const tStepContext& C, const std::vector<int>& boards)
{
    if (C.Boards.Link.Pacing != tPacing::TIMED)
        return false;
    std::set<tBoardEndpoint> endpoints;
    for (const int b : boards) {
        if (BoardOf(C, b) == nullptr)
            return false;
        endpoints.insert(BiasEndpointOf(static_cast<uint8_t>(b)).value());
    }
    return endpoints.size() > 1;
}

/// A command goes out with its done read right behind it: with the timed pacing, outside
/// collector mode. The board sees the frames it would see one exchange at a time; a board
/// that does not take the command at once gets that one read more.
bool DoneReadBehindCommand(const tStepContext& C)
{
    return C.Boards.Link.Pacing == tPacing::TIMED && !C.Boards.Link.TCPProtocol;
}

/// JustRead's check of board iBrd's answer, already in its board object: 0 when idle.
uint8_t CheckRead(const tStepContext& C, uint8_t iBrd)
{
    tPE2013* board = BoardOf(C, iBrd);
    if (board == nullptr)
        return NoBoard(C, iBrd);
    const uint8_t result = board->Hs() == HS_IDLE ? uint8_t{trNOTCOMPLETE}
                                                  : C.Services.HandleError("Invalid response JUST READ", BOARDTROUBLE);
    if (DebugPanelShown(C))
        C.Services.DebugValues(iBrd);
    return result;
}

/// Reads the boards of a comparison pass before the pass looks at them: endpoints side by
/// side, each endpoint's reads back to back. False when the pass is to read each board as it
/// comes to it: as-written pacing, or one board. The pass ends at a board the station lacks,
/// so nothing after it is read.
bool ReadAhead(const tStepContext& C, const std::vector<int>& boards)
{
    std::vector<std::pair<tPE2013*, uint8_t>> reads;
    for (const int b : boards) {
        tPE2013* board = BoardOf(C, b);
        if (board == nullptr)
            break;
        reads.emplace_back(board, static_cast<uint8_t>(b));
    }
    if (C.Boards.Link.Pacing != tPacing::TIMED || reads.size() < 2)
        return false;
    ExchangeUntilRead(C, [&reads] { tPE2013::ReadBoards(reads); });
    return true;
}

}  // namespace

uint8_t tStepRun::HandShake(char request, uint8_t sCommandd, int iBrd, int watchDog)
{
    tPE2013* board = BoardOf(C, iBrd);
    if (board == nullptr)
        return NoBoard(C, iBrd);
    if (!C.Boards.TempMem)
        return C.Services.HandleError("NO SPARE BOARD IMAGE FOR THE HANDSHAKE", BOARDTROUBLE);
    tBoardHandShake shake(*board, *C.Boards.TempMem, sCommandd, iBrd, request, watchDog, C.Boards.Link.TCPProtocol);
    while (shake.Ready()) {
        // A failed exchange leaves the image as sent, so the same exchange can go again.
        if (DoneReadBehindCommand(C) && shake.Commanding()) {
            tPE2013 read(C.Boards.Link);
            shake.PrepareDoneRead(read);
            ExchangeUntilRead(C, [board, &read] { tMem129::BiasExchangesSideBySide({board, &read}); });
            shake.Answered();
            shake.TakeDoneRead(read);
            continue;
        }
        ExchangeUntilRead(C, [board] { board->SwapDS(board->Hs()); });
        shake.Answered();
    }
    return Finish(C, shake);
}

namespace {

/// The handshakes of HandShakes. A failure ends them when untilFailure is set; otherwise the
/// boards after it go again, in turn.
uint8_t RunHandShakes(tStepRun& run, uint8_t sCommandd, const std::vector<int>& boards, bool untilFailure)
{
    const tStepContext& C = run.C;
    if (!SideBySide(C, boards) || C.Boards.Link.TCPProtocol || !C.Boards.TempMem) {
        uint8_t result = trFAILED;
        for (const int b : boards) {
            C.Run.ResetCount = 0;
            result = run.HandShake('s', sCommandd, b, 0);
            if (untilFailure && result != trNOTCOMPLETE)
                break;
        }
        return result;
    }

    std::deque<tPE2013> prepared;
    std::vector<tBoardHandShake> shakes;
    shakes.reserve(boards.size());
    for (const int b : boards) {
        prepared.emplace_back(C.Boards.Link);
        shakes.emplace_back(*BoardOf(C, b), prepared.back(), sCommandd, b, 's', 0, false);
    }
    C.Run.ResetCount = 0;
    std::deque<tPE2013> reads;  // the done read behind each command of a round
    for (bool moved = true; moved;) {
        std::vector<tMem129*> images;
        std::vector<tMem129*> exchanged;
        std::vector<tPE2013*> readOf;
        const std::vector<tBoardHandShake*> round = NextRound(shakes, moved);
        reads.clear();
        for (tBoardHandShake* shake : round) {
            tPE2013* board = BoardOf(C, shake->Board());
            images.push_back(board);
            exchanged.push_back(board);
            readOf.push_back(nullptr);
            if (shake->Commanding()) {
                shake->PrepareDoneRead(reads.emplace_back(C.Boards.Link));
                readOf.back() = &reads.back();
                exchanged.push_back(readOf.back());
            }
        }
        std::vector<tFollower> followers = StartFollowers(C, shakes, round, readOf, exchanged);
        tMem129::BiasExchangesSideBySide(exchanged);
        for (size_t k = 0; k < round.size(); ++k) {
            tMem129* image = images[k];
            // A command made again alone is followed by its done read in turn, as ever.
            if (!image->LastExchangeCompleted()) {
                RetryUntilRead(C, [image] { image->SwapDS(image->Hs()); });
                readOf[k] = nullptr;
            }
            round[k]->Answered();
            if (readOf[k] != nullptr && readOf[k]->LastExchangeCompleted())
                round[k]->TakeDoneRead(*readOf[k]);
        }
        // In the order given, so that a follower failing its idle read is seen by those after it.
        std::vector<size_t> byOrder(round.size());
        std::iota(byOrder.begin(), byOrder.end(), 0);
        std::sort(byOrder.begin(), byOrder.end(), [&followers](size_t a, size_t b) {
            return std::less<const tBoardHandShake*>()(followers[a].Shake, followers[b].Shake);
        });
        for (const size_t k : byOrder)
            TakeFollower(C, shakes, followers[k], *round[k]);
    }

    // Up to the first failure each board ends as it would have one after the other. That
    // failure's board reset may undo what the boards after it took, so they go again, in turn.
    const auto firstFailed = std::find_if(shakes.begin(), shakes.end(), [](const auto& s) { return s.Failed(); });
    for (auto it = shakes.begin(); it != firstFailed; ++it)
        Finish(C, *it);
    if (firstFailed == shakes.end())
        return trNOTCOMPLETE;
    C.Run.ResetCount = 0;
    uint8_t result = Finish(C, *firstFailed);
    if (untilFailure)
        return result;
    for (auto it = firstFailed + 1; it != shakes.end(); ++it) {
        C.Run.ResetCount = 0;
        result = run.HandShake('s', sCommandd, it->Board(), 0);
    }
    return result;
}

}  // namespace

uint8_t tStepRun::HandShakes(uint8_t sCommandd, const std::vector<int>& boards)
{
    return RunHandShakes(*this, sCommandd, boards, false);
}

uint8_t tStepRun::HandShakesUntilFailure(uint8_t sCommandd, const std::vector<int>& boards)
{
    return RunHandShakes(*this, sCommandd, boards, true);
}

uint8_t tStepRun::JustRead(uint8_t iBrd)
{
    tPE2013* board = BoardOf(C, iBrd);
    if (board == nullptr)
        return NoBoard(C, iBrd);
    ExchangeUntilRead(C, [board, iBrd] { board->ReadBoard(iBrd); });
    return CheckRead(C, iBrd);
}

uint8_t tStepRun::ReadPass(const std::string& ltBoards, const std::function<void(int b, const tPE2013& board)>& look)
{
    const std::vector<int> boards = MarkedBoards(ltBoards, C.Config.iBrdNum);
    if (C.Boards.Link.Pacing == tPacing::TIMED) {
        if (LastPassAt != 0)
            RestUntilNextPass(C, LastPassAt, COMPARISON_PASS_MS);
        LastPassAt = C.Clock.Now();
    }
    const bool readAhead = ReadAhead(C, boards);
    for (const int b : boards) {
        const uint8_t read = readAhead ? CheckRead(C, static_cast<uint8_t>(b)) : JustRead(static_cast<uint8_t>(b));
        if (read != trNOTCOMPLETE)
            return read;
        look(b, *C.GetMem(static_cast<uint8_t>(b)));
    }
    return trNOTCOMPLETE;
}
