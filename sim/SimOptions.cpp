/*
 * Turns the simulator's command line into endpoint addresses, a part model, a log path and a reply
 * latency. AddSimOptions binds the plain settings straight into tSimOptions and keeps the --net,
 * --latency and per-endpoint texts in tSimArguments. ApplySimArguments must run afterwards to
 * check those texts and move the endpoints. An endpoint nobody names keeps the host and port the
 * constructor took from SimEndpoints().
 */
#include "sim/SimOptions.h"

#include <CLI/CLI.hpp>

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

void AddSimOptions(CLI::App& app, tSimOptions& options, tSimArguments& arguments)
{
    app.add_option("--part", options.PartPath, "The part model on the fixture (without it no part is connected)");
    app.add_flag("--removed", options.StartRemoved,
                 "Start with the part removed (\"part connect\" on the control "
                 "channel connects it)");
    app.add_option("--log", options.LogPath, "Also append the log to FILE");
    app.add_option("--net", arguments.Net, "Every endpoint on A.B.C.x, keeping its last address byte");
    // A callback records that the option was given at all, so an empty value is rejected later
    // instead of being read as absent.
    app.add_option_function<std::string>(
        "--latency",
        [&arguments](const std::string& value) {
            arguments.Latency = value;
            arguments.LatencyGiven = true;
        },
        "Every fixture endpoint holds each reply MS milliseconds (0 to " + std::to_string(MAX_LATENCY_MS) + ")");
    // The vector is sized before add_option binds references to its elements; growing it
    // afterwards could move them under CLI11.
    arguments.Endpoints.assign(SimEndpoints().size(), "");
    for (size_t k = 0; k < SimEndpoints().size(); ++k) {
        const tSimEndpointInfo& info = SimEndpoints()[k];
        app.add_option(info.Option, arguments.Endpoints[k],
                       std::string("HOST[:PORT] of ") + info.Name + ", by default " + info.Host + ":" +
                           std::to_string(info.Port));
    }
}

bool ApplySimArguments(const tSimArguments& arguments, tSimOptions& options, std::string& error)
{
    if (arguments.LatencyGiven && !ParseLatency(arguments.Latency, options.LatencyMs)) {
        error = "--latency \"" + arguments.Latency + "\" is not a number of milliseconds 0 to " +
                std::to_string(MAX_LATENCY_MS);
        return false;
    }
    if (!arguments.Net.empty()) {
        options.SetNetwork(arguments.Net);
        // All hosts share the prefix, so the first one tests it: "127.0" gives a three-part
        // address that inet_pton rejects, and "10.0.0" is not loopback.
        if (!IsLoopbackAddress(options.Hosts[0])) {
            error = "--net \"" + arguments.Net + "\" does not give loopback addresses such as 127.0.50";
            return false;
        }
    }
    // Named endpoints are applied after --net, so they override the moved address of that
    // endpoint.
    for (size_t k = 0; k < arguments.Endpoints.size() && k < SimEndpoints().size(); ++k) {
        if (arguments.Endpoints[k].empty())
            continue;
        const size_t e = SimIndex(SimEndpoints()[k].Id);
        if (!ParseAddress(arguments.Endpoints[k], options.Hosts[e], options.Ports[e], error))
            return false;
    }
    return true;
}

bool ParseSimOptions(const std::vector<std::string>& args, tSimOptions& options, std::string& error)
{
    CLI::App app("fixture-sim");
    tSimArguments arguments;
    AddSimOptions(app, options, arguments);
    // CLI11's vector form of parse takes the arguments last-first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    return ApplySimArguments(arguments, options, error);
}
