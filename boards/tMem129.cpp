#include "boards/tMem129.h"

#include "boards/WireBias.h"
#include "boards/WireLine.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

constexpr size_t BUFFER_SIZE = LINE_REPLY_LENGTH;  ///< room for the longest reply
using tBuffer = std::array<uint8_t, BUFFER_SIZE>;

// Where the controller image keeps the 2101 reply bytes: image byte, reply byte.
constexpr struct {
    uint8_t To;
    uint8_t From;
} CONTROLLER_MOVES[] = {
    // clang-format off
    {3, CONTROLLER_REPLY_TTL},
    {6, 10}, {8, 10}, {10, 10}, {14, 10}, {7, 11}, {9, 11}, {11, 11}, {15, 11},
    {12, 8}, {13, 9}, {16, 12}, {17, 13},
    {18, CONTROLLER_REPLY_UNKV}, {19, CONTROLLER_REPLY_UNKV + 1},
    {20, CONTROLLER_REPLY_PULLV}, {21, CONTROLLER_REPLY_PULLV + 1},
    // clang-format on
};

/// How a connection error's own text follows the address in a message.
enum class tOwnText { SPACED, JOINED, NONE };

enum class tFailure { NONE, NOT_CONNECTED, READ_TIMEOUT, SOCKET_ERROR };

/// The message rows of one exchange and endpoint.
struct tFailureRows {
    const char* Routine;
    tOwnText ConnectionErrorText;
    bool ReadTimeoutHasRow;  ///< false: a read time-out passes to the caller
};

// routine, own text after "Connection Error : " + address, read time-out reported
constexpr tFailureRows CONTROLLER_2101 = {"DTCPCOMM", tOwnText::SPACED, true};
constexpr tFailureRows CONTROLLER_2102 = {"DTCPCOMM", tOwnText::JOINED, false};
constexpr tFailureRows BIAS_2133_2134 = {"DTCPCOMM", tOwnText::SPACED, true};
constexpr tFailureRows BIAS_2135 = {"DTCPCOMM", tOwnText::JOINED, true};
constexpr tFailureRows STANDALONE_2101 = {"IPF2101", tOwnText::SPACED, true};
constexpr tFailureRows STANDALONE_2102 = {"IPF2102", tOwnText::JOINED, false};
constexpr tFailureRows ZERO_BIAS = {"ZBAB2100", tOwnText::NONE, false};

std::string FailureMessage(const EIdException& e, const tFailureRows& rows, const char* fixed,
                           const std::string& address)
{
    return std::string(e.KindName()) + " " + rows.Routine + " - " + fixed + address;
}

/// Shows the failure being handled when it is one of the three kinds the exchanges handle
/// and returns its kind; any other failure passes to the caller.
tFailure ShowHandledFailure(tBoardLink& link, const tFailureRows& rows, const std::string& address)
{
    try {
        throw;
    } catch (const EIdNotConnected& e) {
        std::string text = FailureMessage(e, rows, "Connection Error : ", address);
        if (rows.ConnectionErrorText == tOwnText::SPACED)
            text += std::string(" ") + e.what();
        else if (rows.ConnectionErrorText == tOwnText::JOINED)
            text += e.what();
        link.ShowFailure(text, address);
        return tFailure::NOT_CONNECTED;
    } catch (const EIdReadTimeout& e) {
        if (!rows.ReadTimeoutHasRow)
            throw;
        link.ShowFailure(FailureMessage(e, rows, "Read Time Out Occurred ", address), address);
        return tFailure::READ_TIMEOUT;
    } catch (const EIdSocketError& e) {
        link.ShowFailure(FailureMessage(e, rows, "Connection Refused : ", address), address);
        return tFailure::SOCKET_ERROR;
    }
}

/// Runs one exchange step; a failure of the three kinds is shown and returned, any other
/// failure passes to the caller. The board that failed is remembered either way.
template <class tStep>
tFailure Guarded(tBoardLink& link, const tFailureRows& rows, const std::string& address, tStep&& step)
{
    // A window closing mid-run ends the run at its next exchange, whatever the board does.
    if (link.Pump.Closing())
        throw EIdAborted();
    try {
        step();
    } catch (const EIdAborted&) {
        throw;  // the operator's, not the board's
    } catch (const EIdException&) {
        link.NoteFailedBoard(address);
        return ShowHandledFailure(link, rows, address);
    }
    link.NoteRecovered(address);
    return tFailure::NONE;
}

/// Sends the request and reads the reply over it; a read that does not complete leaves the
/// buffer as it was.
void SendAndRead(ITcpClient& client, uint8_t* buffer, size_t requestLen, size_t replyLen)
{
    client.Write(buffer, requestLen);
    tBuffer reply;
    client.ReadExact(reply.data(), replyLen);
    std::copy_n(reply.begin(), replyLen, buffer);
}

/// Sends a request; a failure is kept for the read that follows, not thrown here.
std::exception_ptr SendOnly(ITcpClient& client, const uint8_t* buffer, size_t requestLen)
{
    try {
        client.Write(buffer, requestLen);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

/// Reads the reply to a request sent before, or throws the failure of its send.
void ReadAfterSend(ITcpClient& client, const std::exception_ptr& sendFailure, uint8_t* buffer, size_t replyLen)
{
    if (sendFailure)
        std::rethrow_exception(sendFailure);
    tBuffer reply;
    client.ReadExact(reply.data(), replyLen);
    std::copy_n(reply.begin(), replyLen, buffer);
}

/// Takes a reply nobody waits for any more, so that the next exchange on the connection does
/// not read it as its own; a connection that cannot give it is closed.
void DrainReply(ITcpClient& client, size_t replyLen)
{
    try {
        tBuffer reply;
        client.ReadExact(reply.data(), replyLen);
    } catch (...) {
        client.Disconnect();
    }
}

void AddReadTimeoutStep(ITcpClient& client)
{
    client.SetReadTimeout(client.ReadTimeout() + READ_TIMEOUT_STEP_MS);
}

/// A bias board's endpoint as its exchange uses it: client, address and message rows.
struct tBiasEndpoint {
    tBiasEndpoint(tBoardLink& link, uint8_t brdNo)
            : Id(BiasEndpointOf(brdNo).value()), Client(link.Client(Id)), Address(link.Address(Id)),
              Rows(Id == tBoardEndpoint::Bias2135 ? BIAS_2135 : BIAS_2133_2134)
    {}
    tBoardEndpoint Id;
    ITcpClient& Client;
    const std::string& Address;
    const tFailureRows& Rows;
};

/// The frame of a bias exchange: 2, the board's address, then its image; a read (Hs 0)
/// sends only the head of it.
struct tBiasFrame {
    std::array<uint8_t, BIAS_IMAGE_POS + MEM129_SIZE> Bytes;
    size_t RequestLen;
};

tBiasFrame BiasRequest(const std::array<uint8_t, MEM129_SIZE>& image)
{
    tBiasFrame c;  // TCP2100DataBytes
    c.Bytes[0] = BIAS_REQUEST_MARK;
    c.Bytes[BIAS_ADDRESS_POS] = image[ADDRESS_POS];
    std::copy(image.begin(), image.end(), c.Bytes.begin() + BIAS_IMAGE_POS);
    c.RequestLen = BiasRequestLength(image[HS_POS]);
    return c;
}

/// The image takes the reply (or, when none came, what the frame still holds).
void TakeBiasReply(const tBiasEndpoint& e, tFailure failure, const tBiasFrame& c,
                   std::array<uint8_t, MEM129_SIZE>& image)
{
    if (failure == tFailure::READ_TIMEOUT)
        AddReadTimeoutStep(e.Client);
    std::copy_n(c.Bytes.begin() + BIAS_IMAGE_POS, BIAS_REPLY_IMAGE_BYTES, image.begin());
}

}  // namespace

tMem129::tMem129(tBoardLink& link)
        : IP2101(link.Address(tBoardEndpoint::Board2101)), IP2102(link.Address(tBoardEndpoint::Board2102)), FLink(link)
{}

uint8_t tMem129::SwapDS(uint8_t NewHs)
{
    SetHs(NewHs);
    if (DoTCPCommunications(Address()) != 0)
        SetHs(HS_GIVEN_UP);
    return GetHs();
}

uint8_t tMem129::DoTCPCommunications(uint8_t BrdNo)
{
    if (BrdNo == CONTROLLER_BOARD)
        return ControllerExchange();
    if (BiasEndpointOf(BrdNo))
        return BiasExchange(BrdNo);
    NoEndpointFor(BrdNo);
    FCompleted = false;
    return 0;
}

void tMem129::NoEndpointFor(uint8_t BrdNo)
{
    FLink.ShowFailure("BOARD " + std::to_string(BrdNo) + " IS ON NO ENDPOINT: BIAS BOARDS ARE 1 TO " +
                          std::to_string(LastBiasBoardOfTable()),
                      "");
}

uint8_t tMem129::ControllerExchange()
{
    tBuffer a{};  // TCP2101DataBytes
    std::copy_n(DataBytes.begin(), CONTROLLER_REQ_V24, a.begin());
    a[CONTROLLER_REQ_HS] = RearrangeHsFor2101(a[CONTROLLER_REQ_HS]);
    a[CONTROLLER_REQ_INPUTS] = static_cast<uint8_t>(a[CONTROLLER_REQ_INPUTS] | FLink.V5);
    a[CONTROLLER_REQ_V24] = FLink.V24;

    IPAddr = IP2101;
    ITcpClient& tcp2101 = FLink.Client(tBoardEndpoint::Board2101);
    PointAt(tcp2101, IP2101);
    tcp2101.SetReadTimeout(READ_TIMEOUT_2101_MS);
    const tFailure at2101 = Guarded(FLink, CONTROLLER_2101, IP2101, [&] {
        EnsureConnected(tcp2101);
        if (tcp2101.Connected())
            SendAndRead(tcp2101, a.data(), CONTROLLER_REQUEST_LENGTH, CONTROLLER_REPLY_LENGTH);
    });
    FCompleted = at2101 == tFailure::NONE;
    if (at2101 == tFailure::SOCKET_ERROR) {
        FLink.Clock.Pause(REFUSED_WAIT_MS);
        return 2;
    }

    std::copy_n(a.begin(), MEM129_SIZE, DataBytes.begin());
    FLink.TTLStatus = DataBytes[CONTROLLER_REPLY_TTL];
    FLink.V24Status = DataBytes[CONTROLLER_REPLY_V24];
    ArrangeControllerReply();

    tBuffer b{};  // TCP2102DataBytes
    b[LINE_REQ_ON_STATE] = TwentyOneOTwoOn ? 1 : 0;
    if (a[CONTROLLER_REQ_POWER] == 0 && !TwentyOneOTwoOn) {
        b[LINE_REQ_COMMAND] = LINE_CMD_ON;
        TwentyOneOTwoOn = true;
    } else if (a[CONTROLLER_REQ_POWER] != 0 && TwentyOneOTwoOn) {
        b[LINE_REQ_COMMAND] = LINE_CMD_OFF;
        ZeroBiasAllBoards();
        TwentyOneOTwoOn = false;
    }

    IPAddr = IP2102;
    ITcpClient& tcp2102 = FLink.Client(tBoardEndpoint::Board2102);
    PointAt(tcp2102, IP2102);
    tcp2102.SetReadTimeout(READ_TIMEOUT_2102_MS);
    const tFailure at2102 = Guarded(FLink, CONTROLLER_2102, IP2102, [&] {
        EnsureConnected(tcp2102);
        SendAndRead(tcp2102, b.data(), LINE_REQUEST_SHORT, LINE_REPLY_LENGTH);
    });
    FCompleted = FCompleted && at2102 == tFailure::NONE;
    if (at2102 == tFailure::SOCKET_ERROR) {
        FLink.Clock.Pause(REFUSED_WAIT_MS);
        return 2;
    }
    // A line-board reply that never came says nothing about reset or part.
    if (at2102 == tFailure::NONE)
        TakeLineBoardStatus(b[LINE_REPLY_STATUS]);
    return 0;
}

void tMem129::ArrangeControllerReply()
{
    std::array<uint8_t, CONTROLLER_REPLY_LENGTH> reply;
    std::copy_n(DataBytes.begin(), CONTROLLER_REPLY_LENGTH, reply.begin());
    for (const auto& move : CONTROLLER_MOVES)
        DataBytes[move.To] = reply[move.From];
}

void tMem129::TakeLineBoardStatus(uint8_t status)
{
    if ((status & LINE_STATUS_NOT_RESET) == 0)
        SetHs(HS_RESET);
    DataBytes[STANDALONE_REPLY_CONN] = (status & LINE_STATUS_NO_PART) ? 1 : 0;
}

uint8_t tMem129::BiasExchange(uint8_t BrdNo)
{
    const tBiasEndpoint e(FLink, BrdNo);
    tBiasFrame c = BiasRequest(DataBytes);
    PointAt(e.Client, e.Address);
    const tFailure failure = Guarded(FLink, e.Rows, e.Address, [&] {
        EnsureConnected(e.Client);
        SendAndRead(e.Client, c.Bytes.data(), c.RequestLen, BIAS_REPLY_LENGTH);
    });
    FCompleted = failure == tFailure::NONE;
    TakeBiasReply(e, failure, c, DataBytes);
    return 0;
}

void tMem129::BiasExchangesSideBySide(const std::vector<tMem129*>& boards)
{
    std::vector<std::vector<tMem129*>> perEndpoint;  // each endpoint's boards, in the order given
    for (tMem129* board : boards) {
        const std::optional<tBoardEndpoint> endpoint = BiasEndpointOf(board->Address());
        if (!endpoint) {
            board->NoEndpointFor(board->Address());
            board->FCompleted = false;
            continue;
        }
        const auto same = std::find_if(perEndpoint.begin(), perEndpoint.end(), [&endpoint](const auto& group) {
            return BiasEndpointOf(group.front()->Address()) == endpoint;
        });
        if (same == perEndpoint.end())
            perEndpoint.push_back({board});
        else
            same->push_back(board);
    }
    BiasRound(perEndpoint);
}

void tMem129::BiasRound(const std::vector<std::vector<tMem129*>>& perEndpoint)
{
    struct tOutstanding {
        const std::vector<tMem129*>& Boards;
        tBiasEndpoint Endpoint;
        std::vector<tBiasFrame> Frames;
        std::exception_ptr SendFailure;
    };
    std::vector<tOutstanding> out;
    out.reserve(perEndpoint.size());
    for (const std::vector<tMem129*>& boards : perEndpoint) {
        tOutstanding& o = out.emplace_back(
            tOutstanding{boards, tBiasEndpoint(boards.front()->FLink, boards.front()->Address()), {}, nullptr});
        for (const tMem129* board : boards)
            o.Frames.push_back(BiasRequest(board->DataBytes));
        PointAt(o.Endpoint.Client, o.Endpoint.Address);
        // A failed connect or send is shown where the exchange alone would show it: at its read.
        size_t sent = 0;
        try {
            EnsureConnected(o.Endpoint.Client);
            o.Endpoint.Client.Write(o.Frames.front().Bytes.data(), o.Frames.front().RequestLen);
            for (sent = 1; sent < o.Frames.size(); ++sent)
                o.Endpoint.Client.WriteMore(o.Frames[sent].Bytes.data(), o.Frames[sent].RequestLen);
        } catch (...) {
            o.SendFailure = std::current_exception();
            // The frames already sent must not leave replies for the next exchange to take.
            if (sent > 0)
                o.Endpoint.Client.Disconnect();
        }
    }
    size_t next = 0;
    try {
        for (; next < out.size(); ++next) {
            tOutstanding& o = out[next];
            // The endpoint's replies are read as one: all of them came, or none is taken.
            std::vector<uint8_t> replies(BIAS_REPLY_LENGTH * o.Frames.size());
            const tFailure failure = Guarded(o.Boards.front()->FLink, o.Endpoint.Rows, o.Endpoint.Address, [&] {
                if (o.SendFailure)
                    std::rethrow_exception(o.SendFailure);
                o.Endpoint.Client.ReadExact(replies.data(), replies.size());
            });
            if (failure == tFailure::READ_TIMEOUT)
                AddReadTimeoutStep(o.Endpoint.Client);
            for (size_t k = 0; k < o.Frames.size(); ++k) {
                tBiasFrame& frame = o.Frames[k];
                if (failure == tFailure::NONE)
                    std::copy_n(replies.begin() + static_cast<std::ptrdiff_t>(k * BIAS_REPLY_LENGTH), BIAS_REPLY_LENGTH,
                                frame.Bytes.begin());
                o.Boards[k]->FCompleted = failure == tFailure::NONE;
                std::copy_n(frame.Bytes.begin() + BIAS_IMAGE_POS, BIAS_REPLY_IMAGE_BYTES,
                            o.Boards[k]->DataBytes.begin());
            }
        }
    } catch (...) {
        // The run ends here; a reply still on its way must never be read as the next one's.
        for (size_t i = next + 1; i < out.size(); ++i)
            out[i].Endpoint.Client.Disconnect();
        throw;
    }
}

uint8_t tMem129::Read2014()
{
    DataBytes.fill(0);
    const uint8_t first = FLink.Pacing == tPacing::AS_WRITTEN ? 0 : 21;
    for (uint8_t i = first; i <= 21; ++i)
        DataBytes[i] = ReadDS(CONTROLLER_BOARD, i);
    return GetHs();
}

uint8_t tMem129::ReadDS(uint8_t iBoard, uint8_t iCount)
{
    if (iBoard != CONTROLLER_BOARD)
        return 0;
    return InputFrom2101(IPAddr, iCount);
}

uint8_t tMem129::InputFrom2101(const std::string& /*IPAdd*/, uint8_t icnt)
{
    if (icnt >= MEM129_SIZE)
        throw std::out_of_range("InputFrom2101: image byte " + std::to_string(icnt) + " outside 0 to 128");

    // Failures while connecting are not handled here: they pass to the caller.
    ITcpClient& tcp2101 = FLink.Client(tBoardEndpoint::Board2101);
    PointAt(tcp2101, IP2101);
    EnsureConnected(tcp2101);
    ITcpClient& tcp2102 = FLink.Client(tBoardEndpoint::Board2102);
    tBuffer a{};
    a[0] = CONTROLLER_STANDALONE_READ;
    tBuffer b{};
    b[LINE_REQ_ON_STATE] = TwentyOneOTwoOn ? 1 : 0;
    if (FLink.Pacing == tPacing::TIMED && tcp2102.Connected())
        ReadSideBySide(tcp2101, tcp2102, a.data(), b.data());
    else
        ReadOneAfterTheOther(tcp2101, tcp2102, a.data(), b.data());
    return DataBytes[icnt];
}

void tMem129::ReadOneAfterTheOther(ITcpClient& tcp2101, ITcpClient& tcp2102, uint8_t* a, uint8_t* b)
{
    if (Guarded(FLink, STANDALONE_2101, IP2101, [&] {
            SendAndRead(tcp2101, a, CONTROLLER_REQUEST_LENGTH, CONTROLLER_REPLY_LENGTH);
        }) == tFailure::READ_TIMEOUT)
        AddReadTimeoutStep(tcp2101);
    std::copy_n(a, MEM129_SIZE, DataBytes.begin());

    PointAt(tcp2102, IP2102);
    tcp2102.SetReadTimeout(READ_TIMEOUT_2102_MS);
    EnsureConnected(tcp2102);
    if (Guarded(FLink, STANDALONE_2102, IP2102,
                [&] { SendAndRead(tcp2102, b, LINE_REQUEST_SHORT, LINE_REPLY_LENGTH); }) == tFailure::NONE)
        TakeLineBoardStatus(b[LINE_REPLY_STATUS]);
}

void tMem129::ReadSideBySide(ITcpClient& tcp2101, ITcpClient& tcp2102, uint8_t* a, uint8_t* b)
{
    PointAt(tcp2102, IP2102);
    tcp2102.SetReadTimeout(READ_TIMEOUT_2102_MS);
    // A failed send is shown where the exchange as a whole would have shown it: at its read.
    const std::exception_ptr sent2101 = SendOnly(tcp2101, a, CONTROLLER_REQUEST_LENGTH);
    const std::exception_ptr sent2102 = SendOnly(tcp2102, b, LINE_REQUEST_SHORT);
    try {
        if (Guarded(FLink, STANDALONE_2101, IP2101,
                    [&] { ReadAfterSend(tcp2101, sent2101, a, CONTROLLER_REPLY_LENGTH); }) == tFailure::READ_TIMEOUT)
            AddReadTimeoutStep(tcp2101);
    } catch (...) {
        if (!sent2102)
            DrainReply(tcp2102, LINE_REPLY_LENGTH);
        throw;
    }
    std::copy_n(a, MEM129_SIZE, DataBytes.begin());
    if (Guarded(FLink, STANDALONE_2102, IP2102, [&] { ReadAfterSend(tcp2102, sent2102, b, LINE_REPLY_LENGTH); }) ==
        tFailure::NONE)
        TakeLineBoardStatus(b[LINE_REPLY_STATUS]);
}

void tMem129::ZeroBiasAllBoards()
{
    const tZeroBiasFrame frame = MakeZeroBiasFrame();
    const auto prepare = [this](tBoardEndpoint e) -> ITcpClient& {
        ITcpClient& client = FLink.Client(e);
        PointAt(client, FLink.Address(e));
        client.SetReadTimeout(READ_TIMEOUT_ZERO_BIAS_MS);
        return client;
    };
    const auto sendIfOpen = [&frame](ITcpClient& client) {
        if (client.Connected())
            client.Write(frame.data(), frame.size());
    };

    // Each endpoint has always been zeroed in its own order of connect, wait and send.
    ITcpClient& tcp2133 = prepare(tBoardEndpoint::Bias2133);
    Guarded(FLink, ZERO_BIAS, FLink.Address(tBoardEndpoint::Bias2133), [&] {
        tcp2133.Disconnect();
        EnsureConnected(tcp2133);
        FLink.Clock.Pause(ZERO_BIAS_WAIT_MS);
        sendIfOpen(tcp2133);
        tcp2133.Disconnect();
    });

    ITcpClient& tcp2134 = prepare(tBoardEndpoint::Bias2134);
    Guarded(FLink, ZERO_BIAS, FLink.Address(tBoardEndpoint::Bias2134), [&] {
        EnsureConnected(tcp2134);
        sendIfOpen(tcp2134);
        FLink.Clock.Pause(ZERO_BIAS_WAIT_MS);
        tcp2134.Disconnect();
    });

    ITcpClient& tcp2135 = prepare(tBoardEndpoint::Bias2135);
    Guarded(FLink, ZERO_BIAS, FLink.Address(tBoardEndpoint::Bias2135), [&] {
        EnsureConnected(tcp2135);
        sendIfOpen(tcp2135);
        tcp2135.Disconnect();
    });
}
