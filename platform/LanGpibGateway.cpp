#include "platform/LanGpibGateway.h"

#include <algorithm>
#include <utility>

#include "platform/StationLog.h"

namespace {

constexpr char ESC_CHAR = 27;
constexpr char LINE_END = '\n';
/// An answer that has not ended after this many bytes is a gateway fault, not an answer.
constexpr int MAX_ANSWER_BYTES = 4096;

/// The gateway set-up sent on every new connection: controller mode, read on request only,
/// EOI on the last byte sent, no terminator added, reads end at EOI.
constexpr const char* SET_UP_LINES[] = {"++mode 1", "++auto 0", "++eoi 1", "++eos 3"};

}  // namespace

std::string EscapeGpibData(const std::string& data)
{
    std::string out;
    out.reserve(data.size());
    for (char c : data) {
        if (c == ESC_CHAR || c == '\r' || c == '\n' || c == '+')
            out += ESC_CHAR;
        out += c;
    }
    return out;
}

tLanGpibGateway::tLanGpibGateway(std::unique_ptr<ITcpClient> client, const std::string& host, uint16_t port,
                                 uint32_t readTimeoutMs)
        : FOwned(std::move(client)), FClient(*FOwned)
{
    FClient.SetHost(host);
    FClient.SetPort(port);
    FClient.SetReadTimeout(std::max<uint32_t>(1, readTimeoutMs));
}

int32_t tLanGpibGateway::Failed(const std::string& where)
{
    FClient.Disconnect();
    try {
        throw;
    } catch (const EIdAborted&) {
        LogLine("GPIB GATEWAY " + where + ": WAIT ENDED BY THE OPERATOR");
        return GPIB_ABORTED;
    } catch (const EIdException& e) {
        LogLine("GPIB GATEWAY " + where + ": " + e.what());
        return GPIB_IO_ERROR;
    }
}

int32_t tLanGpibGateway::WriteLine(const std::string& line)
{
    try {
        if (!FClient.Connected()) {
            FAddress = -1;
            FClient.PacedConnect();
            for (const char* setUp : SET_UP_LINES) {
                const std::string s = std::string(setUp) + LINE_END;
                FClient.Write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
            }
        }
        const std::string s = line + LINE_END;
        FClient.Write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        return GPIB_OK;
    } catch (const EIdException&) {
        return Failed(FClient.Host() + ":" + std::to_string(FClient.Port()));
    }
}

int32_t tLanGpibGateway::Address(int addr)
{
    if (addr == FAddress && FClient.Connected())
        return GPIB_OK;
    const int32_t status = WriteLine("++addr " + std::to_string(addr));
    if (status == GPIB_OK)
        FAddress = addr;
    return status;
}

int32_t tLanGpibGateway::Initialize(int /*addr*/, int /*level*/)
{
    // The gateway itself is the bus controller: it only has to be in controller mode.
    return WriteLine("++mode 1");
}

int32_t tLanGpibGateway::Send(int addr, const std::string& data)
{
    int32_t status = Address(addr);
    if (status == GPIB_OK)
        status = WriteLine(EscapeGpibData(data));
    return status;
}

int32_t tLanGpibGateway::Enter(char* buffer, uint16_t maxlen, uint16_t& len, int addr)
{
    len = 0;
    int32_t status = Address(addr);
    if (status == GPIB_OK)
        status = WriteLine("++read eoi");
    return status == GPIB_OK ? ReadAnswer(buffer, maxlen, len, addr) : status;
}

int32_t tLanGpibGateway::ReadAnswer(char* buffer, uint16_t maxlen, uint16_t& len, int addr)
{
    // The instrument ends its answer with a line feed (the gateway passes it on as sent); each
    // byte waits at most the read time-out, in slices that service the window.
    try {
        for (int n = 0; n < MAX_ANSWER_BYTES; ++n) {
            uint8_t c = 0;
            FClient.ReadExact(&c, 1);
            if (c == LINE_END) {
                if (len > 0 && buffer[len - 1] == '\r')
                    --len;  // the instrument's CR LF ends the answer; neither is part of it
                return GPIB_OK;
            }
            if (len < maxlen)
                buffer[len++] = static_cast<char>(c);
        }
        LogLine("GPIB GATEWAY: ANSWER FROM ADDRESS " + std::to_string(addr) + " DOES NOT END");
        FClient.Disconnect();
        return GPIB_IO_ERROR;
    } catch (const EIdReadTimeout&) {
        LogLine("GPIB GATEWAY: NO ANSWER FROM ADDRESS " + std::to_string(addr));
        FClient.Disconnect();
        return GPIB_TIMEOUT;
    } catch (const EIdException&) {
        return Failed(FClient.Host());
    }
}
