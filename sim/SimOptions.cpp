#include "sim/SimOptions.h"

#include <arpa/inet.h>

namespace {

bool IsLoopbackAddress(const std::string& host)
{
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

/// HOST or HOST:PORT into the endpoint's settings.
bool ParseAddress(const std::string& text, std::string& host, uint16_t& port, std::string& error)
{
    const size_t colon = text.find(':');
    std::string h = text.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string p = text.substr(colon + 1);
        size_t used = 0;
        long v = -1;
        try {
            v = std::stol(p, &used, 10);
        } catch (const std::exception&) {
            used = 0;
        }
        if (p.empty() || used != p.size() || v < 1 || v > 65535) {
            error = "bad port in \"" + text + "\"";
            return false;
        }
        port = static_cast<uint16_t>(v);
    }
    in_addr a{};
    if (inet_pton(AF_INET, h.c_str(), &a) != 1) {
        error = "\"" + h + "\" is not an IPv4 address";
        return false;
    }
    host = h;
    return true;
}

bool ParseLatency(const std::string& text, int& ms)
{
    size_t used = 0;
    long v = -1;
    try {
        v = std::stol(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || v < 0 || v > MAX_LATENCY_MS)
        return false;
    ms = static_cast<int>(v);
    return true;
}

}  // namespace

tSimOptions::tSimOptions()
{
    for (const tSimEndpointInfo& info : SimEndpoints()) {
        Hosts[SimIndex(info.Id)] = info.Host;
        Ports[SimIndex(info.Id)] = info.Port;
    }
}

void tSimOptions::SetNetwork(const std::string& prefix)
{
    for (const tSimEndpointInfo& info : SimEndpoints()) {
        const std::string host = info.Host;
        Hosts[SimIndex(info.Id)] = prefix + host.substr(host.rfind('.'));
    }
}

bool ParseSimOptions(const std::vector<std::string>& args, tSimOptions& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            options.Help = true;
            continue;
        }
        if (a == "--removed") {
            options.StartRemoved = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = "\"" + a + "\" needs a value or is unknown";
            return false;
        }
        const std::string& value = args[++i];
        if (a == "--part") {
            options.PartPath = value;
            continue;
        }
        if (a == "--latency") {
            if (!ParseLatency(value, options.LatencyMs)) {
                error = "--latency \"" + value + "\" is not a number of milliseconds 0 to " +
                        std::to_string(MAX_LATENCY_MS);
                return false;
            }
            continue;
        }
        if (a == "--log") {
            options.LogPath = value;
            continue;
        }
        if (a == "--net") {
            options.SetNetwork(value);
            if (!IsLoopbackAddress(options.Hosts[0])) {
                error = "--net \"" + value + "\" does not give loopback addresses such as 127.0.50";
                return false;
            }
            continue;
        }
        bool known = false;
        for (const tSimEndpointInfo& info : SimEndpoints())
            if (a == info.Option) {
                const size_t e = SimIndex(info.Id);
                if (!ParseAddress(value, options.Hosts[e], options.Ports[e], error))
                    return false;
                known = true;
            }
        if (!known) {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    return true;
}

std::string SimUsage()
{
    std::string text = "usage: fixture-sim [--part MODEL.json] [--removed] [--log FILE] [--net A.B.C] [--latency MS]\n"
                       "                   [--ENDPOINT HOST[:PORT]]...\n"
                       "Plays the fixture (boards 2101, 2102, the bias endpoints, the GPIB gateway) and a part.\n"
                       "  --part FILE   the part model on the fixture (without it no part is connected)\n"
                       "  --removed     start with the part removed (\"part connect\" on the control channel)\n"
                       "  --log FILE    also append the log to FILE\n"
                       "  --net A.B.C   every endpoint on A.B.C.x, keeping its last address byte\n"
                       "  --latency MS  every fixture endpoint holds each reply MS milliseconds (0 to 10000)\n"
                       "Endpoints and their defaults:\n";
    for (const tSimEndpointInfo& info : SimEndpoints())
        text += "  " + info.Option + " " + info.Host + ":" + std::to_string(info.Port) + "\n";
    return text;
}
