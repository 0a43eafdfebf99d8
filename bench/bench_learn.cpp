// Learning a part through the station's board link against the simulator in-process: the
// demo part (24 channels) and a 48-channel part of 12 nets of four, at 0 and 1 ms board
// latency. Prints the exchanges made, the fewest that find the nets and the wall time.
//
// The fewest: every group of channels that the part does not ground (a net, or a channel on
// its own) must be fed once, since a group that is never fed cannot be told joined or not;
// each such bias setting needs a command to every board whose bias words change (all boards
// at the first, the fed channel's old and new boards after) and two reads of every board,
// since each reading is taken twice. The learn adds one setting for the grounds and one per
// component between nets, and any busy or repeated exchange.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/StationLog.h"
#include "tests/program/LearnRig.h"

namespace {

struct tFigure {
    uint64_t Exchanges = 0;
    uint64_t Fewest = 0;
    double Ms = 0;
    bool Right = false;
};

bool SameWiring(const tNetlist& a, const tNetlist& b)
{
    if (a.Nets.size() != b.Nets.size() || a.Components.size() != b.Components.size() ||
        a.Grounds.size() != b.Grounds.size())
        return false;
    for (size_t i = 0; i < a.Nets.size(); ++i)
        if (a.Nets[i].Channels != b.Nets[i].Channels)
            return false;
    return true;
}

tFigure LearnOnce(const tPartModel& model, int channels, int latencyMs)
{
    tLearnRig rig(model, latencyMs);
    const auto start = std::chrono::steady_clock::now();
    const tLearnResult learned = rig.Learn(channels);
    const auto end = std::chrono::steady_clock::now();
    tFigure f;
    f.Exchanges = learned.Exchanges;
    f.Fewest = learned.Fewest;
    f.Ms = std::chrono::duration<double, std::milli>(end - start).count();
    f.Right = SameWiring(learned.Netlist, NetlistOfModel(model, channels));
    return f;
}

}  // namespace

int main()
{
    StationLog().SetEcho(false);
    const struct {
        const char* Name;
        tPartModel Model;
        int Channels;
    } PARTS[] = {
        {"demo part, 24 channels", LoadPartModel(std::string(SIM_PARTS_DIR) + "/demo-good.json"), 24},
        {"12 nets of 4, 48 channels", ParsePartModel(NetsModelJson(12, 4, 3300)), 48},
    };
    double worst = 0;
    for (const auto& part : PARTS)
        for (const int latency : {0, 1}) {
            const tFigure f = LearnOnce(part.Model, part.Channels, latency);
            const double ratio = static_cast<double>(f.Exchanges) / static_cast<double>(f.Fewest);
            worst = ratio > worst ? ratio : worst;
            std::printf("%-28s latency %d ms: %4llu exchanges, fewest %4llu, ratio %.2f, %8.1f ms%s\n", part.Name,
                        latency, static_cast<unsigned long long>(f.Exchanges),
                        static_cast<unsigned long long>(f.Fewest), ratio, f.Ms, f.Right ? "" : "  LEARNED WRONG");
        }
    std::printf("learn exchanges / fewest that find the nets: %.2f (target below 2)\n", worst);
    return 0;
}
