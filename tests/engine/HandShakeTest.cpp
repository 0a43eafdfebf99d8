// The bias-board handshake, the board read and the all-board set-up of the passlock steps,
// against scripted bias endpoints on 127.0.130.x to 127.0.139.x.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineStation.h"
#include "boards/WireBias.h"
#include "engine/BoardReads.h"
#include "platform/StationLog.h"

namespace {

/// A bias endpoint's reply whose Hs is hs; the other bytes are filler.
tFrame Answer(uint8_t hs)
{
    tFrame reply(BIAS_REPLY_LENGTH);
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(0xA0 + i);
    reply[BIAS_IMAGE_POS] = hs;
    return reply;
}

/// A bias endpoint that answers with the given Hs values in turn, then always with `otherwise`.
std::unique_ptr<tScriptedPeer> Endpoint(tFakeStation& st, int host, std::initializer_list<uint8_t> answers,
                                        uint8_t otherwise = 0)
{
    auto peer = std::make_unique<tScriptedPeer>(st.Rig.Network, st.Rig.Ip(host), tPeerAction::Reply(Answer(otherwise)));
    for (uint8_t hs : answers)
        peer->Then(tPeerAction::Reply(Answer(hs)));
    return peer;
}

/// Gives board b a recognisable prepared image: bias words and limit bytes.
void Prepare(tPE2013& board)
{
    board.SetBias(0x1234, 0x5678, 0x9ABC, 0x5A);
    for (size_t i = 8; i < 97; ++i)
        board.DataBytes[i] = static_cast<uint8_t>(i);
}

/// Image bytes 0 to 96 and the address: what CopyBoard carries.
std::vector<uint8_t> Carried(const tPE2013& board)
{
    std::vector<uint8_t> bytes(board.DataBytes.begin(), board.DataBytes.begin() + 97);
    bytes.push_back(board.Address());
    return bytes;
}

size_t CountSized(const std::vector<tFrame>& frames, size_t size)
{
    return static_cast<size_t>(
        std::count_if(frames.begin(), frames.end(), [size](const tFrame& f) { return f.size() == size; }));
}

}  // namespace

TEST(HandShake, IdleTakenIdleCompletesInThreeExchanges)
{
    tFakeStation st(130);
    auto peer = Endpoint(st, 33, {0, 2, 0}, 9);
    tPE2013& board = *st.GetMem(2);
    Prepare(board);
    board.SetHs(77);
    tStep step = st.Step(STEP_CONDUCTIVITY);

    EXPECT_EQ(st.Exec(step).HandShake('s', NEWBIASCONDS, 2, 0), trNOTCOMPLETE);

    const std::vector<tFrame> frames = st.Rig.Written("2133");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], (tFrame{2, 2, 0, 0x12}));
    ASSERT_EQ(frames[1].size(), BIAS_COMMAND_LENGTH);
    EXPECT_EQ(frames[1][1], 2);
    EXPECT_EQ(frames[1][2], NEWBIASCONDS);
    EXPECT_EQ(tFrame(frames[1].begin() + 3, frames[1].begin() + 10),
              (tFrame{0x12, 0x34, 0x9A, 0xBC, 0x56, 0x78, 0x5A}));
    EXPECT_EQ(frames[2], (tFrame{2, 2, 0, 0x12}));
    EXPECT_TRUE(st.Errors.empty());
    EXPECT_EQ(st.Resets, 0);

    // The object holds the prepared image with Hs 0, not the board's last answer.
    tPE2013 expected(st.Link);
    Prepare(expected);
    expected.SetAddress(2);
    EXPECT_EQ(Carried(board), Carried(expected));
}

TEST(HandShake, BoardThatNeverTakesTheCommandGets201CommandFramesThenTheWatchdog)
{
    tFakeStation st(131, 24);
    auto peer = Endpoint(st, 34, {0}, 1);
    st.ResetResult = trFAILED;
    tStep step = st.Step(STEP_CONDUCTIVITY);

    // A board that never takes a command is a board fault, never the part's failure.
    try {
        st.Exec(step).HandShake('s', NEWVALUES, 3, 0);
        ADD_FAILURE() << "the watchdog ended the handshake without a board fault";
    } catch (const EBoardFault& e) {
        EXPECT_NE(std::string(e.what()).find("bias board 3 (board 2134 at "), std::string::npos) << e.what();
    }

    // The idle read, and the done read sent behind the first command only.
    const std::vector<tFrame> frames = st.Rig.Written("2134");
    EXPECT_EQ(CountSized(frames, BIAS_READ_LENGTH), 2u);
    EXPECT_EQ(CountSized(frames, BIAS_COMMAND_LENGTH), 201u);
    ASSERT_EQ(st.Errors.size(), 1u);
    EXPECT_EQ(st.Errors[0].first, "WATCHDOG TIMEOUT ON BOARD 3");
    EXPECT_EQ(st.Errors[0].second, BOARDTROUBLE);
    EXPECT_EQ(st.Resets, 0);
}

TEST(HandShake, RepeatedSendsAndDoneReadsCountTogether)
{
    tFakeStation st(132);
    // Idle, then 50 refusals and a take, then a board that never comes back to idle.
    auto peer = Endpoint(st, 33, {0}, 1);
    for (int i = 0; i < 50; ++i)
        peer->Then(tPeerAction::Reply(Answer(1)));
    peer->Then(tPeerAction::Reply(Answer(2)));
    tPE2013& board = *st.GetMem(1);
    Prepare(board);
    tStep step = st.Step(STEP_CONDUCTIVITY);

    EXPECT_THROW(st.Exec(step).HandShake('s', COMBO, 1, 0), EBoardFault);

    // The done read behind the first command takes the second refusal: 49 refused commands
    // and the take, then 152 done reads until the count passes 200.
    const std::vector<tFrame> frames = st.Rig.Written("2133");
    EXPECT_EQ(CountSized(frames, BIAS_COMMAND_LENGTH), 50u);
    EXPECT_EQ(CountSized(frames, BIAS_READ_LENGTH), 1u + 1u + 152u);
    ASSERT_EQ(st.Errors.size(), 1u);
    EXPECT_EQ(st.Errors[0].first, "WATCHDOG TIMEOUT ON BOARD 1");
    EXPECT_EQ(board.GetHardFeed(), 0x1234) << "a done wait given up still restores the prepared image";
    EXPECT_EQ(board.Hs(), 0);
}

TEST(HandShake, BoardNotIdleAtTheStartIsResetAfterOneExchange)
{
    tFakeStation st(133, 48);
    auto peer = Endpoint(st, 35, {1}, 0);
    st.ResetResult = trRESET;
    tStep step = st.Step(STEP_CONDUCTIVITY);

    EXPECT_EQ(st.Exec(step).HandShake('s', NEWBIASCONDS, 6, 0), trRESET);

    EXPECT_EQ(st.Rig.Written("2135"), (std::vector<tFrame>{{2, 6, 0, 0}}));
    ASSERT_EQ(st.Errors.size(), 1u);
    EXPECT_EQ(st.Errors[0].first, "BOARD NOT READY FOR COMMAND");
    EXPECT_EQ(st.Errors[0].second, BOARDTROUBLE);
    EXPECT_EQ(st.Resets, 1);
}

TEST(HandShake, CollectorModeIsOneCommandExchangeAndKeepsThePreparedImage)
{
    tFakeStation st(135);
    auto peer = Endpoint(st, 33, {}, 1);
    st.TCPProtocol = true;
    tPE2013& board = *st.GetMem(1);
    Prepare(board);
    tStep step = st.Step(STEP_CONDUCTIVITY);

    EXPECT_EQ(st.Exec(step).HandShake('s', NEWBIASCONDS, 1, 0), trNOTCOMPLETE);

    const std::vector<tFrame> frames = st.Rig.Written("2133");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), BIAS_COMMAND_LENGTH);
    EXPECT_EQ(frames[0][2], NEWBIASCONDS);
    EXPECT_TRUE(st.Errors.empty());
    tPE2013 expected(st.Link);
    Prepare(expected);
    expected.SetAddress(1);
    EXPECT_EQ(Carried(board), Carried(expected));
}

TEST(HandShake, BoardNumbersWithoutABoardAreRefusedWithoutAnExchange)
{
    tFakeStation st(136, 16);  // boards 1 and 2
    st.ErrorResult = trAbort;
    tStep step = st.Step(STEP_CONDUCTIVITY);
    for (int b : {0, 3, 6, 7, 257, -1}) {
        st.Errors.clear();
        EXPECT_EQ(st.Exec(step).HandShake('s', NEWBIASCONDS, b, 0), trAbort) << b;
        ASSERT_EQ(st.Errors.size(), 1u) << b;
        EXPECT_EQ(st.Errors[0].first, "NO BOARD " + std::to_string(b) + " ON THIS STATION");
        EXPECT_EQ(st.Errors[0].second, BOARDTROUBLE);
    }
    st.Errors.clear();
    EXPECT_EQ(st.Exec(step).JustRead(3), trAbort);
    ASSERT_EQ(st.Errors.size(), 1u);
    EXPECT_EQ(st.Errors[0].first, "NO BOARD 3 ON THIS STATION");
    EXPECT_TRUE(st.Rig.Journal.empty());
    EXPECT_EQ(st.Resets, 0);
}

TEST(JustRead, IdleAnswerIsZeroAnyOtherIsAnInvalidResponse)
{
    tFakeStation st(137);
    auto peer = Endpoint(st, 33, {0, 3}, 0);
    st.ErrorResult = trRESET;
    tStep step = st.Step(STEP_CONDUCTIVITY);

    EXPECT_EQ(st.Exec(step).JustRead(1), trNOTCOMPLETE);
    EXPECT_TRUE(st.Errors.empty());
    EXPECT_EQ(st.GetMem(1)->DataBytes[1], 0xA3) << "the object holds the board's answer";

    EXPECT_EQ(st.Exec(step).JustRead(2), trRESET);
    ASSERT_EQ(st.Errors.size(), 1u);
    EXPECT_EQ(st.Errors[0].first, "Invalid response JUST READ");
    EXPECT_EQ(st.Errors[0].second, BOARDTROUBLE);
    EXPECT_EQ(st.Resets, 0);
    EXPECT_EQ(st.Rig.Written("2133"), (std::vector<tFrame>{{2, 1, 0, 0}, {2, 2, 0, 0}}));
}

TEST(JustRead, AReadThatDidNotCompleteIsTriedAgainOrIsABoardFault)
{
    // What the board does with the first reads, and whether a later read goes through.
    const struct {
        const char* Name;
        std::vector<tPeerAction> First;
        bool Answers;
    } CASES[] = {
        {"reset once", {tPeerAction::Reset()}, true},
        {"silent twice", {tPeerAction::Silent(), tPeerAction::Silent()}, true},
        {"reset for ever", {}, false},
        {"silent for ever", {}, false},
    };
    for (const auto& c : CASES) {
        tFakeStation st(134);
        const bool silent = std::string(c.Name).find("silent") != std::string::npos;
        tScriptedPeer peer(st.Rig.Network, st.Rig.Ip(33),
                           c.Answers ? tPeerAction::Reply(Answer(0))
                                     : (silent ? tPeerAction::Silent() : tPeerAction::Reset()));
        for (const tPeerAction& a : c.First)
            peer.Then(a);
        tStep step = st.Step(STEP_CONDUCTIVITY);
        tPE2013& board = *st.GetMem(1);
        if (c.Answers) {
            EXPECT_EQ(st.Exec(step).JustRead(1), trNOTCOMPLETE) << c.Name;
            EXPECT_EQ(board.DataBytes[1], 0xA3) << c.Name << ": the board's answer, not the request";
        } else {
            try {
                st.Exec(step).JustRead(1);
                ADD_FAILURE() << c.Name << ": an unread board was judged";
            } catch (const EBoardFault& e) {
                EXPECT_NE(std::string(e.what()).find("board 2133 at " + st.Rig.Ip(33)), std::string::npos) << e.what();
            }
            EXPECT_EQ(st.Rig.Written("2133").size(), static_cast<size_t>(BOARD_READ_TRIES)) << c.Name;
        }
        EXPECT_TRUE(st.Errors.empty()) << c.Name << ": a link failure is no step error";
    }
}

TEST(PasslockSetUp, UnbiasedSetUpGivesEveryBoardNoBiasWithAHandshake)
{
    tFakeStation st(138, 16);
    auto peer = Endpoint(st, 33, {0, 2, 0, 0, 2, 0});
    st.ResetCount = 17;
    tStep step = st.Step(STEP_FOURWIRE_UNBIASED);
    uint16_t next = 0;
    std::string resp = "OLD";

    EXPECT_EQ(ExecuteStep(st.StepContext(), step, next, resp), trFAILED)
        << "a station without a controller cannot measure";
    EXPECT_EQ(next, 22);
    EXPECT_EQ(st.TesterResets, 1);
    EXPECT_EQ(st.ResetCount, 0);

    const std::vector<tFrame> frames = st.Rig.Written("2133");
    ASSERT_EQ(frames.size(), 6u);
    for (size_t k : {1u, 4u}) {
        ASSERT_EQ(frames[k].size(), BIAS_COMMAND_LENGTH);
        EXPECT_EQ(frames[k][1], k == 1 ? 1 : 2);
        EXPECT_EQ(frames[k][2], NEWBIASCONDS);
        EXPECT_EQ(tFrame(frames[k].begin() + 3, frames[k].begin() + 10),
                  (tFrame{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    }
    EXPECT_TRUE(st.Errors.empty());
    EXPECT_TRUE(StationLog().Contains("NO FIXTURE CONTROLLER TO READ"));
}

TEST(PasslockSetUp, SavedSetUpSendsTheStepsWordsAndGoesOnPastAFailedBoard)
{
    tFakeStation st(139, 16);
    // Board 1 is not idle at the start; board 2 completes.
    auto peer = Endpoint(st, 33, {1, 0, 2, 0});
    tStep step = st.Step(STEP_FOURWIRE_12V);
    step.BiasStore = std::make_unique<tBiasSave>(2);
    step.BiasStore->SetBoardBias(0xFFF1, 0xFFFF, 0xFFFF, 0x00, 1);
    step.BiasStore->SetBoardBias(0xFFD2, 0xFFFF, 0xFFFF, 0x04, 2);
    uint16_t next = 0;
    std::string resp = "OLD";

    EXPECT_EQ(ExecuteStep(st.StepContext(), step, next, resp), trFAILED);

    const std::vector<tFrame> frames = st.Rig.Written("2133");
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], (tFrame{2, 1, 0, 0xFF})) << "board 1's image was set before its handshake";
    ASSERT_EQ(frames[2].size(), BIAS_COMMAND_LENGTH);
    EXPECT_EQ(frames[2][1], 2);
    EXPECT_EQ(tFrame(frames[2].begin() + 3, frames[2].begin() + 10),
              (tFrame{0xFF, 0xD2, 0xFF, 0xFF, 0xFF, 0xFF, 0x04}));
    ASSERT_EQ(st.Errors.size(), 1u);
    EXPECT_EQ(st.Errors[0].first, "BOARD NOT READY FOR COMMAND");
    EXPECT_TRUE(StationLog().Contains("FOUR-WIRE SET-UP: HANDSHAKE OF BOARD 1 ENDED WITH RESULT 1"));
}

namespace {

/// Boards 1 and 2 behind 2133 and board 3 behind 2134, each with a prepared image of its own;
/// the endpoints answer with the given Hs values in turn, then idle.
struct tThreeBoards {
    tThreeBoards(int net, tPacing pacing, std::initializer_list<uint8_t> at33, std::initializer_list<uint8_t> at34,
                 int channels = 24)
            : St(net, channels), P33(Endpoint(St, 33, at33)), P34(Endpoint(St, 34, at34))
    {
        St.Link.Pacing = pacing;
        St.ResetResult = trRESET;
        for (uint8_t b = 1; b <= channels / 8; ++b) {
            tPE2013& board = *St.GetMem(b);
            Prepare(board);
            board.SetBias(static_cast<uint16_t>(0x1200 + b), 0x5678, 0x9ABC, 0x5A);
        }
    }
    uint8_t Run(const std::vector<int>& boards = {1, 2, 3})
    {
        tStep step = St.Step(STEP_CONDUCTIVITY);
        return St.Exec(step).HandShakes(NEWVALUES, boards);
    }
    std::vector<std::vector<uint8_t>> Images()
    {
        return {Carried(*St.GetMem(1)), Carried(*St.GetMem(2)), Carried(*St.GetMem(3))};
    }

    tFakeStation St;
    std::unique_ptr<tScriptedPeer> P33, P34;
};

}  // namespace

TEST(HandShakes, BoardsBehindDifferentEndpointsAreHandshakenSideBySide)
{
    tThreeBoards timed(177, tPacing::TIMED, {0, 2, 0, 0, 2, 0}, {0, 2, 0});
    tThreeBoards asWritten(178, tPacing::AS_WRITTEN, {0, 2, 0, 0, 2, 0}, {0, 2, 0});
    EXPECT_EQ(timed.Run(), trNOTCOMPLETE);
    EXPECT_EQ(asWritten.Run(), trNOTCOMPLETE);

    // Board 3 beside board 1, each command with its done read right behind it and board 2's
    // idle read behind board 1's; each board gets the very frames of the handshakes made one
    // after the other and ends with the image it was given.
    const std::vector<std::string> sideBySide = {"2133", "2134", "2133", "2133", "2133",
                                                 "2134", "2134", "2133", "2133"};
    EXPECT_EQ(timed.St.Rig.WriteOrder(), sideBySide);
    EXPECT_EQ(asWritten.St.Rig.WriteOrder().front(), "2133");
    EXPECT_EQ(asWritten.St.Rig.WriteOrder()[6], "2134") << "one after the other";
    for (const char* endpoint : {"2133", "2134"})
        EXPECT_EQ(timed.St.Rig.Written(endpoint), asWritten.St.Rig.Written(endpoint)) << endpoint;
    EXPECT_EQ(timed.Images(), asWritten.Images());
    EXPECT_EQ(timed.St.GetMem(3)->GetHardFeed(), 0x1203);
    EXPECT_TRUE(timed.St.Errors.empty());
}

TEST(HandShakes, AnIdleReadBehindABoardIsNotTakenWhenABoardBeforeItFailed)
{
    // Boards 1, 3, 4, 2 in that order; board 4's idle read, sent behind board 3's command at
    // 2134, finds it busy: board 2, whose idle read went behind board 1's at 2133, must not
    // start before the reset that failure brings, and then goes alone, as one after the other.
    const std::vector<int> order = {1, 3, 4, 2};
    tThreeBoards timed(181, tPacing::TIMED, {0, 2, 0, 0, 0, 2, 0}, {0, 2, 0, 1}, 32);
    tThreeBoards asWritten(182, tPacing::AS_WRITTEN, {0, 2, 0, 0, 2, 0}, {0, 2, 0, 1}, 32);
    EXPECT_EQ(timed.Run(order), asWritten.Run(order));

    std::vector<tFrame> expected = asWritten.St.Rig.Written("2133");
    ASSERT_EQ(expected.size(), 6u);
    expected.insert(expected.begin() + 3, expected[3]);  // board 2's idle read, not taken the first time
    EXPECT_EQ(timed.St.Rig.Written("2133"), expected);
    EXPECT_EQ(timed.St.Rig.Written("2134"), asWritten.St.Rig.Written("2134"));
    EXPECT_EQ(timed.St.Errors, asWritten.St.Errors);
    ASSERT_EQ(timed.St.Errors.size(), 1u);
    EXPECT_EQ(timed.St.Errors[0].first, "BOARD NOT READY FOR COMMAND");
    EXPECT_EQ(timed.St.Resets, 1);
}

TEST(HandShakes, AnIdleReadBehindABoardStillBusyIsMadeAgainInTurn)
{
    // At 2133 board 1 takes its command but is still busy at the done read sent behind it, so
    // the idle read sent behind that for board 2 (answered idle) is not taken: board 2 waits
    // for board 1's next done read and starts with an idle read of its own.
    tThreeBoards timed(179, tPacing::TIMED, {0, 2, 1, 0, 0, 0, 2, 0}, {0, 2, 0});
    tThreeBoards asWritten(180, tPacing::AS_WRITTEN, {0, 2, 1, 0, 0, 2, 0}, {0, 2, 0});
    EXPECT_EQ(timed.Run(), trNOTCOMPLETE);
    EXPECT_EQ(asWritten.Run(), trNOTCOMPLETE);

    std::vector<tFrame> expected = asWritten.St.Rig.Written("2133");
    ASSERT_EQ(expected.size(), 7u);
    expected.insert(expected.begin() + 3, expected[4]);  // board 2's idle read, once more
    EXPECT_EQ(timed.St.Rig.Written("2133"), expected);
    EXPECT_EQ(timed.Images(), asWritten.Images());
    EXPECT_TRUE(timed.St.Errors.empty());
}

TEST(HandShakes, AFailedBoardEndsAsOneAfterTheOtherAndTheBoardsAfterItGoAgainAfterTheReset)
{
    const struct {
        int Net;
        std::initializer_list<uint8_t> At33, At34;
        uint8_t Result;     ///< the last board's result
        size_t Frames2134;  ///< side by side: board 3 goes again after board 1's reset
    } cases[] = {
        {179, {9, 0, 2, 0}, {0, 2, 0, 0, 2, 0}, trNOTCOMPLETE, 6},  // board 1 not ready
        {181, {0, 2, 0, 0, 2, 0}, {9}, trRESET, 1},                 // board 3 not ready, after board 2
    };
    for (const auto& c : cases) {
        tThreeBoards timed(c.Net, tPacing::TIMED, c.At33, c.At34);
        tThreeBoards asWritten(c.Net + 1, tPacing::AS_WRITTEN, c.At33, c.At34);
        EXPECT_EQ(timed.Run(), c.Result) << c.Net;
        EXPECT_EQ(asWritten.Run(), c.Result) << c.Net;
        for (tThreeBoards* rig : {&timed, &asWritten}) {
            ASSERT_EQ(rig->St.Errors.size(), 1u) << c.Net;
            EXPECT_EQ(rig->St.Errors[0].first, "BOARD NOT READY FOR COMMAND");
            EXPECT_EQ(rig->St.Resets, 1) << c.Net;
        }
        EXPECT_EQ(timed.Images(), asWritten.Images()) << c.Net;
        EXPECT_EQ(timed.St.Rig.Written("2133"), asWritten.St.Rig.Written("2133")) << c.Net;
        EXPECT_EQ(timed.St.Rig.Written("2134").size(), c.Frames2134) << c.Net;
    }
}
