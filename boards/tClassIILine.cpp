/*
 * Drives the ClassII line over boards 2101 and 2102 through the shared CmdOutArray and
 * DataInArray. Channel selection reads 2101 standalone, sends its first four reply bytes back
 * adjusted, then rebuilds the buffer as a 2102 frame naming the channel. Sending packs hexadecimal
 * digits into a 2102 frame, and receiving polls 2102 until the reply matches or the stop check
 * ends the wait.
 */
#include "boards/tClassIILine.h"

#include <algorithm>

#include "boards/WireController.h"
#include "boards/tMem129.h"
#include "platform/ScreenModel.h"
#include "platform/StationLog.h"

namespace {

// ORed into the request's Modbus byte only when a multiplexer channel is selected.
constexpr uint8_t MUX_MODBUS_BITS = 0x0C;

/// Socket error codes of the 2102 exchanges and how the status line names them.
constexpr struct {
    const char* Code;
    const char* Text;
} SOCKET_ERROR_TEXTS[] = {
    {"10053", " - Software Communication Error "},
    {"10054", " - Connection Reset By Peer "},
    {"10060", " - Read Time Out Occurred "},
    {"10061", " - Connection Refused "},
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// A reply character back to its value; characters outside "0" to "F" give other values.
int ReplyDigit(uint8_t c)
{
    // '7' (0x37) gives 7; 'A' (0x41) gives 17, then 10 after subtracting 7; lower-case 'a' gives
    // 42.
    int v = c - 0x30;
    if (v > 9)
        v -= 7;
    return v;
}

template <size_t N>
void SendAndRead(ITcpClient& client, std::array<uint8_t, N>& out, size_t outLen, std::array<uint8_t, N>& in,
                 size_t inLen)
{
    client.Write(out.data(), outLen);
    client.ReadExact(in.data(), inLen);
}

}  // namespace

tClassIILine::tClassIILine(tBoardLink& link, tStatusLine status) : FLink(link), FStatus(std::move(status)) {}

bool tClassIILine::IsHexLine(const std::string& line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return HexValue(c) >= 0; });
}

bool tClassIILine::ActivateMultiplexorChannel(int chnl)
{
    CmdOutArray.fill(0);
    // The standalone read overwrites CmdOutArray bytes 0 and 1 and refills DataInArray; its first
    // four reply bytes then seed the 2101 request.
    InputFrom2101();
    std::copy_n(DataInArray.begin(), 4, CmdOutArray.begin());
    CmdOutArray[CONTROLLER_REQ_HS] = RearrangeHsFor2101(CmdOutArray[CONTROLLER_REQ_HS]);
    CmdOutArray[CONTROLLER_REQ_MODBUS] = static_cast<uint8_t>(CmdOutArray[CONTROLLER_REQ_MODBUS] | MUX_MODBUS_BITS);
    CmdOutArray[CONTROLLER_REQ_INPUTS] = static_cast<uint8_t>(CmdOutArray[CONTROLLER_REQ_INPUTS] | FLink.V5);
    CmdOutArray[CONTROLLER_REQ_V24] = FLink.V24;
    if (!Exchange2101())
        return false;

    // Byte 0 is taken from byte 1 before byte 1 is cleared; if these lines were swapped, byte 0
    // would always be just 1.
    CmdOutArray[0] = static_cast<uint8_t>(CmdOutArray[1] | 1);
    CmdOutArray[1] = 0;
    CmdOutArray[2] = 0;
    // The channel is stored before the range check, so a refused channel still leaves its low byte
    // in CmdOutArray, but no 2102 frame goes out.
    CmdOutArray[MUX_CHANNEL_POS] = static_cast<uint8_t>(chnl & 0xFF);
    CmdOutArray[4] = 0;
    CmdOutArray[5] = 0;
    // The whole number is checked, so that 256 and up cannot wrap onto a valid channel.
    if (chnl < 0 || chnl > MAX_MUX_CHANNEL) {
        FStatus("STMX001-Error: Invalid Channel Number", clRed);
        return false;
    }
    OutputTo2102();
    return true;
}

bool tClassIILine::Exchange2101()
{
    const std::string& address = FLink.Address(tBoardEndpoint::Board2101);
    ITcpClient& client = FLink.Client(tBoardEndpoint::Board2101);
    PointAt(client, address);
    client.SetReadTimeout(READ_TIMEOUT_2101_MS);
    // Not-connected and time-out failures are only reported and still return true; only a socket
    // error returns false, and only after the pause.
    try {
        EnsureConnected(client);
        if (client.Connected())
            SendAndRead(client, CmdOutArray, CONTROLLER_REQUEST_LENGTH, DataInArray, CONTROLLER_REPLY_LENGTH);
    } catch (const EIdNotConnected& e) {
        FLink.ShowFailure(std::string(e.KindName()) + " AMCCLASSII - Connection Error : " + address + " " + e.what());
    } catch (const EIdReadTimeout& e) {
        FLink.ShowFailure(std::string(e.KindName()) + " AMCCLASSII - Read Time Out Occurred " + address);
    } catch (const EIdSocketError& e) {
        FLink.ShowFailure(std::string(e.KindName()) + " AMCCLASSII - Connection Refused : " + address);
        FLink.Clock.Pause(REFUSED_WAIT_MS);
        return false;
    }
    return true;
}

void tClassIILine::InputFrom2101()
{
    const std::string& address = FLink.Address(tBoardEndpoint::Board2101);
    ITcpClient& client = FLink.Client(tBoardEndpoint::Board2101);
    PointAt(client, address);
    // The timeout is set only when unset, so the step added after each read time-out keeps growing
    // across calls.
    if (client.ReadTimeout() == 0)
        client.SetReadTimeout(READ_TIMEOUT_2101_MS);
    EnsureConnected(client);  // a failure here passes to the caller
    DataInArray.fill(0);
    CmdOutArray[0] = CONTROLLER_STANDALONE_READ;
    CmdOutArray[1] = 0;
    try {
        SendAndRead(client, CmdOutArray, CONTROLLER_REQUEST_LENGTH, DataInArray, CONTROLLER_REPLY_LENGTH);
    } catch (const EIdNotConnected& e) {
        FLink.ShowFailure(std::string(e.KindName()) + " IPF2101 - Connection Error : " + address + " " + e.what());
    } catch (const EIdReadTimeout& e) {
        FLink.ShowFailure(std::string(e.KindName()) + " IPF2101 - Read Time Out Occurred " + address);
        client.SetReadTimeout(client.ReadTimeout() + READ_TIMEOUT_STEP_MS);
    } catch (const EIdSocketError& e) {
        FLink.ShowFailure(std::string(e.KindName()) + " IPF2101 - Connection Refused : " + address);
    }
}

bool tClassIILine::SendLine(const std::string& sOut)
{
    // An empty sOut passes both checks, since all_of is true over no characters, and is sent with
    // a zero count.
    if (sOut.size() > MAX_CLASSII_DIGITS || !IsHexLine(sOut)) {
        FStatus("CLASSII LINE REFUSED: \"" + sOut + "\" IS NOT UP TO 27 HEXADECIMAL DIGITS", clRed);
        return false;
    }
    CmdOutArray[0] = CLASSII_SEND;
    CmdOutArray[1] = 0;
    std::fill(CmdOutArray.begin() + CLASSII_FIRST_CHAR_POS, CmdOutArray.begin() + LINE_REQUEST_LONG, 0);
    CmdOutArray[CLASSII_FIRST_CHAR_POS] = CLASSII_SEND;
    // The length in decimal digits, read back as a hexadecimal number (12 gives 0x12).
    CmdOutArray[CLASSII_COUNT_POS] = static_cast<uint8_t>((sOut.size() / 10) * 16 + sOut.size() % 10);
    // Digit k lands at CLASSII_COUNT_POS + k as its value 0 to 15; for "1F" the bytes are 1 and
    // 15.
    for (size_t k = 1; k <= sOut.size(); ++k)
        CmdOutArray[CLASSII_COUNT_POS + k] = static_cast<uint8_t>(HexValue(sOut[k - 1]));
    // Every byte from CLASSII_FIRST_CHAR_POS to CLASSII_LAST_DIGIT_POS, including the CLASSII_SEND
    // marker at the first position, passes through ClassIIChar.
    for (size_t pos = CLASSII_FIRST_CHAR_POS; pos <= CLASSII_LAST_DIGIT_POS; ++pos)
        CmdOutArray[pos] = ClassIIChar(CmdOutArray[pos]);
    return OutputTo2102();
}

uint8_t tClassIILine::ReceiveLine(const std::string& sIn, const tStopCheck& stop)
{
    std::fill(CmdOutArray.begin() + 1, CmdOutArray.end(), 0);
    std::fill(DataInArray.begin() + 1, DataInArray.end(), 0);
    CmdOutArray[0] = CLASSII_FIRST_POLL;
    InputFrom2102();
    for (;;) {
        // A line too long to fit after CLASSII_REPLY_POS never matches, so only stop can end the
        // wait; an empty sIn matches the first reply.
        bool match = sIn.size() + CLASSII_REPLY_POS <= CLASSII_BUFFER_SIZE;
        for (size_t k = 1; match && k <= sIn.size(); ++k)
            match = ReplyDigit(DataInArray[CLASSII_REPLY_POS + k - 1]) == HexValue(sIn[k - 1]);
        if (match) {
            CmdOutArray[0] = CLASSII_ACK;
            OutputTo2102();
            return CLASSII_LINE_MATCHED;
        }
        // stop runs once per unmatched poll; its nonzero result is returned unchanged and no
        // acknowledge is sent.
        const uint8_t r = stop();
        if (r != 0)
            return r;
        CmdOutArray[0] = CLASSII_POLL;
        InputFrom2102();
    }
}

bool tClassIILine::OutputTo2102()
{
    return Exchange2102("OUTT2102 - ClassII");
}

void tClassIILine::InputFrom2102()
{
    // Bytes from 1 on are cleared first, so a skipped read leaves zeros there instead of the
    // previous reply.
    std::fill(DataInArray.begin() + 1, DataInArray.end(), 0);
    ITcpClient& client = FLink.Client(tBoardEndpoint::Board2102);
    PointAt(client, FLink.Address(tBoardEndpoint::Board2102));
    EnsureConnected(client);  // a failure here passes to the caller
    // The false result of a socket error is dropped here; only the status or log text shows it.
    Exchange2102("INPT2102 - ClassII");
}

bool tClassIILine::Exchange2102(const char* proc)
{
    const std::string& address = FLink.Address(tBoardEndpoint::Board2102);
    ITcpClient& client = FLink.Client(tBoardEndpoint::Board2102);
    PointAt(client, address);
    if (client.ReadTimeout() == 0)
        client.SetReadTimeout(READ_TIMEOUT_2102_MS);
    try {
        EnsureConnected(client);
        if (client.Connected())
            SendAndRead(client, CmdOutArray, LINE_REQUEST_LONG, DataInArray, LINE_REPLY_LENGTH);
    } catch (const EIdSocketError& e) {
        ErrorRoutineProcessor(e.what(), proc, e.KindName(), address);
        return false;
    }
    return true;
}

void tClassIILine::ErrorRoutineProcessor(const std::string& Msg, const std::string& Proc, const std::string& CLName,
                                         const std::string& IPAddr)
{
    // The first row whose code appears anywhere in Msg decides the text; a message holding 10061
    // shows " - Connection Refused ", and an unknown code is only logged.
    for (const auto& row : SOCKET_ERROR_TEXTS) {
        if (Msg.find(row.Code) != std::string::npos) {
            FStatus(CLName + " " + Proc + row.Text + IPAddr, clRed);
            return;
        }
    }
    LogLine("CLASSII: " + CLName + " " + Proc + " " + Msg + " " + IPAddr);
}
