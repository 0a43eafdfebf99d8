/*
 * Opens a fresh connection for each call, writes one newline-terminated line, then reads single
 * bytes until the newline that ends the answer.
 */
#include "sim/ControlClient.h"

#include "platform/PosixTcpClient.h"

std::string ControlLine(const std::string& host, uint16_t port, const std::string& line)
{
    tPosixTcpClient c;
    c.SetHost(host);
    c.SetPort(port);
    c.SetReadTimeout(CONTROL_READ_TIMEOUT_MS);
    c.Connect();
    const std::string out = line + "\n";
    c.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    std::string answer;
    // The newline itself is never appended, so the answer holds only the bytes before it.
    for (uint8_t ch = 0;;) {
        c.ReadExact(&ch, 1);
        if (ch == '\n')
            return answer;
        answer += static_cast<char>(ch);
    }
}
