/*
 * Runs the fixture simulator in-process on loopback addresses derived from the process id, aims
 * the rig's board link at it, and turns a part model into the netlist a learn should find. The
 * constructor starts the server thread before it aims each endpoint's client at its host and port,
 * and the destructor stops the server before anything else goes. NetlistOfModel merges wires with
 * a union of channels, and NetsModelJson writes a model of equal neighbouring nets.
 */
#include "tests/program/LearnRig.h"

#include <unistd.h>

#include "sim/ControlClient.h"
#include "sim/FixtureSim.h"
#include "sim/SimServer.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace {

constexpr uint32_t RIG_READ_TIMEOUT_MS = 3000;

/// A network prefix "127.A.B" that no other test process uses at the same time.
std::string UniqueNet()
{
    // For pid 70000 this gives 127.123.112: 70000/256 is 273, 273%200 is 73, plus 50 is 123, and
    // 70000%256 is 112; the second part stays in 50..249.
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(50 + (pid / 256) % 200) + "." + std::to_string(pid % 256);
}

}  // namespace

struct tLearnRig::tSim {
    tSimOptions Options;
    tFixtureSim Fixture;
    std::unique_ptr<tSimServer> Server;
};

tLearnRig::tLearnRig(const tPartModel& model, int latencyMs) : Sim(std::make_unique<tSim>())
{
    tSimOptions& Options = Sim->Options;
    Options.SetNetwork(UniqueNet());
    Options.LatencyMs = latencyMs;
    Sim->Fixture.SetModel(model, "learn model");
    Sim->Server = std::make_unique<tSimServer>(Sim->Fixture, Options);
    std::string error;
    if (!Sim->Server->StartThread(error))
        throw std::runtime_error(error);
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
        const std::string host = Options.Hosts[SimIndex(SimEndpoint(info.Id))];
        ITcpClient& client = Link.Client(info.Id);
        client.SetHost(host);
        client.SetPort(Options.Ports[SimIndex(SimEndpoint(info.Id))]);
        client.SetReadTimeout(RIG_READ_TIMEOUT_MS);
        Link.SetAddress(info.Id, host);
    }
}

tLearnRig::~tLearnRig()
{
    // This body runs before the members declared after Sim are destroyed, so the server stops
    // while the link and its clients still exist; tSim is complete only in this file, which the
    // unique_ptr needs in order to delete it.
    Sim->Server.reset();
}

std::string tLearnRig::Control(const std::string& line)
{
    return ControlLine(Sim->Options.Hosts[SimIndex(SIM_CONTROL)], Sim->Options.Ports[SimIndex(SIM_CONTROL)], line);
}

tLearnResult tLearnRig::Learn(int channels)
{
    tLearnProbe probe(Link, channels);
    return LearnPart(probe, channels);
}

namespace {

/// The model's wires: the first channel of each channel's net, and whether a wire grounds it.
struct tModelWiring {
    std::vector<int> First;
    std::vector<bool> Grounded;
};

// First is a union-find parent array whose roots are always the smallest channel of their set;
// each channel on the wire is joined to the one before it (the first joins itself), and each is
// marked grounded when any terminal on the wire is ground.
void JoinWire(tModelWiring& w, const std::vector<tPartTerminal>& wire)
{
    const auto first = [&](int c) {
        while (w.First[c] != c)
            c = w.First[c];
        return c;
    };
    const bool toGround = std::any_of(wire.begin(), wire.end(),
                                      [](const tPartTerminal& t) { return t.Kind == tPartTerminal::tKind::Ground; });
    int joined = 0;
    for (const tPartTerminal& t : wire) {
        if (t.Kind != tPartTerminal::tKind::Channel)
            continue;
        w.Grounded[t.Channel] = w.Grounded[t.Channel] || toGround;
        const int a = first(joined ? joined : t.Channel), b = first(t.Channel);
        w.First[std::max(a, b)] = std::min(a, b);
        joined = t.Channel;
    }
    for (size_t c = 1; c < w.First.size(); ++c)
        w.First[c] = first(static_cast<int>(c));
}

}  // namespace

tNetlist NetlistOfModel(const tPartModel& model, int channels)
{
    tModelWiring w;
    w.First.resize(static_cast<size_t>(channels) + 1);
    std::iota(w.First.begin(), w.First.end(), 0);
    w.Grounded.assign(w.First.size(), false);
    for (const auto& wire : model.Wires)
        JoinWire(w, wire);
    tNetlist n;
    n.Channels = channels;
    for (int c = 1; c <= channels; ++c)
        if (w.Grounded[c])
            n.Grounds.push_back({c, 0});
    for (int c = 1; c <= channels; ++c) {
        tNet net{"", {}};
        // Only a root scans, and only upward, since no member of its set is smaller; grounded
        // channels stay out of nets. Wires [1,3] and [3,5] give First 1 for channels 1, 3 and 5,
        // and one net 1,3,5.
        for (int m = c; m <= channels && w.First[c] == c; ++m)
            if (!w.Grounded[m] && w.First[m] == c)
                net.Channels.push_back(m);
        if (net.Channels.size() > 1)
            n.Nets.push_back(net);
    }
    const int firstGround = n.Grounds.empty() ? 0 : n.Grounds[0].Channel;
    // A component end on a grounded channel moves to the first grounded channel, and any other end
    // moves to its net's first channel, so a resistor 2-5 with wire [1,2] becomes 1-5.
    const auto end = [&](int c) { return w.Grounded[c] ? firstGround : w.First[c]; };
    for (const tPartResistor& r : model.Resistors)
        n.Components.push_back({tComponent::tKind::Resistor, "", end(r.A.Channel), end(r.B.Channel), r.Ohms});
    for (const tPartDiode& d : model.Diodes)
        n.Components.push_back({tComponent::tKind::Diode, "", end(d.Anode.Channel), end(d.Cathode.Channel), d.Drop});
    return n;
}

std::string NetsModelJson(int nets, int size, double ohms)
{
    std::string wires, levels;
    for (int n = 0; n < nets; ++n) {
        wires += n ? ", [" : "[";
        // nets=2 and size=3 give wires [1, 2, 3], [4, 5, 6] and a resistor between 3 and 4, the
        // last channel of the first net and the first of the second.
        for (int i = 1; i <= size; ++i)
            wires += std::to_string(n * size + i) + (i < size ? ", " : "]");
    }
    return R"({"name": "NETS", "signatureLevels": {"default": 2.0}, "wires": [)" + wires +
           R"(], "resistors": [{"between": [)" + std::to_string(size) + ", " + std::to_string(size + 1) +
           R"(], "ohms": )" + std::to_string(ohms) + "}]}";
}
