#include "sim/Network.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

namespace {

/// A diode changes state only for a forward excess or a backward current beyond these.
constexpr double VIOLATION_VOLTS = 1e-6;
constexpr double VIOLATION_AMPS = 1e-9;

/// Solves a x = b in place by Gaussian elimination with partial pivoting.
std::vector<double> SolveLinear(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t row = col + 1; row < n; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
                pivot = row;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        const double p = a[col][col];
        if (p == 0.0)
            continue;  // cannot happen for a driven network; leaves the node at 0 V
        for (size_t row = col + 1; row < n; ++row) {
            const double f = a[row][col] / p;
            if (f == 0.0)
                continue;
            for (size_t k = col; k < n; ++k)
                a[row][k] -= f * a[col][k];
            b[row] -= f * b[col];
        }
    }
    std::vector<double> x(n, 0.0);
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t k = i + 1; k < n; ++k)
            s -= a[i][k] * x[k];
        x[i] = a[i][i] == 0.0 ? 0.0 : s / a[i][i];
    }
    return x;
}

}  // namespace

tNetwork::tNetwork(size_t nodeCount) : FNodeCount(nodeCount), FParent(nodeCount)
{
    std::iota(FParent.begin(), FParent.end(), size_t{0});
}

size_t tNetwork::AddNode()
{
    FParent.push_back(FNodeCount);
    return FNodeCount++;
}

size_t tNetwork::Root(size_t node) const
{
    while (FParent[node] != node)
        node = FParent[node];
    return node;
}

void tNetwork::AddWire(size_t a, size_t b)
{
    const size_t ra = Root(a), rb = Root(b);
    if (ra != rb)
        FParent[rb] = ra;
}

void tNetwork::AddResistor(size_t a, size_t b, double ohms)
{
    if (!(ohms > 0.0))
        throw std::invalid_argument("a resistor needs a resistance above 0");
    FResistors.push_back({a, b, 1.0 / ohms});
}

void tNetwork::AddSource(size_t node, double volts, double ohms)
{
    if (!(ohms > 0.0))
        throw std::invalid_argument("a source needs a resistance above 0");
    FSources.push_back({node, volts, 1.0 / ohms});
}

void tNetwork::AddDiode(size_t anode, size_t cathode, double drop)
{
    FDiodes.push_back({anode, cathode, drop});
}

tNetwork::tLayout tNetwork::Lay(const std::vector<bool>& conducting) const
{
    // Collapse wired nodes; resistors and conducting diodes link the collapsed nodes.
    tLayout layout;
    layout.Root.resize(FNodeCount);
    for (size_t i = 0; i < FNodeCount; ++i)
        layout.Root[i] = Root(i);
    const std::vector<size_t>& root = layout.Root;
    for (size_t d = 0; d < FDiodes.size(); ++d)
        if (conducting[d] && root[FDiodes[d].Anode] != root[FDiodes[d].Cathode])
            layout.OnDiodes.push_back(d);
    MarkDriven(layout);

    layout.Index.assign(FNodeCount, 0);
    size_t nodes = 0;
    for (size_t i = 0; i < FNodeCount; ++i)
        if (root[i] == i && layout.Driven[i])
            layout.Index[i] = nodes++;
    // One row per driven node, one per conducting diode (whose current is an unknown, so a
    // diode carrying no current is seen exactly).
    layout.DiodeRow.assign(FDiodes.size(), 0);
    layout.Unknowns = nodes;
    for (size_t d : layout.OnDiodes)
        if (layout.Driven[root[FDiodes[d].Anode]])
            layout.DiodeRow[d] = layout.Unknowns++;
    return layout;
}

void tNetwork::MarkDriven(tLayout& layout) const
{
    const std::vector<size_t>& root = layout.Root;
    std::vector<std::pair<size_t, size_t>> links;
    for (const tResistor& r : FResistors)
        if (root[r.A] != root[r.B])
            links.push_back({root[r.A], root[r.B]});
    for (size_t d : layout.OnDiodes)
        links.push_back({root[FDiodes[d].Anode], root[FDiodes[d].Cathode]});

    // Only nodes reached from a source take part; the others float and read 0 V.
    layout.Driven.assign(FNodeCount, false);
    std::vector<size_t> todo;
    for (const tSource& s : FSources)
        if (!layout.Driven[root[s.Node]]) {
            layout.Driven[root[s.Node]] = true;
            todo.push_back(root[s.Node]);
        }
    while (!todo.empty()) {
        const size_t n = todo.back();
        todo.pop_back();
        for (const auto& [a, b] : links) {
            const size_t other = a == n ? b : (b == n ? a : n);
            if (other != n && !layout.Driven[other]) {
                layout.Driven[other] = true;
                todo.push_back(other);
            }
        }
    }
}

void tNetwork::Stamp(const tLayout& layout, std::vector<std::vector<double>>& g, std::vector<double>& rhs) const
{
    const std::vector<size_t>& root = layout.Root;
    const std::vector<size_t>& index = layout.Index;
    for (const tResistor& r : FResistors) {
        const size_t ra = root[r.A], rb = root[r.B];
        if (ra == rb || !layout.Driven[ra])
            continue;
        const size_t a = index[ra], b = index[rb];
        g[a][a] += r.Siemens;
        g[b][b] += r.Siemens;
        g[a][b] -= r.Siemens;
        g[b][a] -= r.Siemens;
    }
    for (const tSource& s : FSources) {
        const size_t n = index[root[s.Node]];
        g[n][n] += s.Siemens;
        rhs[n] += s.Siemens * s.Volts;
    }
    for (size_t d : layout.OnDiodes) {
        const size_t ra = root[FDiodes[d].Anode];
        if (!layout.Driven[ra])
            continue;
        const size_t a = index[ra], k = index[root[FDiodes[d].Cathode]], row = layout.DiodeRow[d];
        g[a][row] += 1.0;  // the diode's current leaves the anode ...
        g[k][row] -= 1.0;  // ... and enters the cathode
        g[row][a] = 1.0;   // anode minus cathode equals the drop
        g[row][k] = -1.0;
        rhs[row] = FDiodes[d].Drop;
    }
}

std::vector<double> tNetwork::SolveWithDiodes(const std::vector<bool>& conducting, std::vector<double>& diodeAmps) const
{
    // Modified nodal analysis over the driven nodes and the conducting diodes.
    const tLayout layout = Lay(conducting);
    std::vector<std::vector<double>> g(layout.Unknowns, std::vector<double>(layout.Unknowns, 0.0));
    std::vector<double> rhs(layout.Unknowns, 0.0);
    Stamp(layout, g, rhs);

    const std::vector<double> x = SolveLinear(std::move(g), std::move(rhs));
    const std::vector<size_t>& root = layout.Root;
    std::vector<double> volts(FNodeCount, 0.0);
    for (size_t i = 0; i < FNodeCount; ++i)
        if (layout.Driven[root[i]])
            volts[i] = x[layout.Index[root[i]]];
    diodeAmps.assign(FDiodes.size(), 0.0);
    for (size_t d : layout.OnDiodes)
        if (layout.Driven[root[FDiodes[d].Anode]])
            diodeAmps[d] = x[layout.DiodeRow[d]];
    return volts;
}

bool tNetwork::FindViolation(const std::vector<double>& volts, const std::vector<double>& diodeAmps,
                             const std::vector<bool>& conducting, size_t& which) const
{
    // Scores above 1 are violations: forward volts beyond the drop of a blocking diode,
    // backward current through a conducting one.
    double worst = 1.0;
    bool found = false;
    for (size_t d = 0; d < FDiodes.size(); ++d) {
        const tDiode& di = FDiodes[d];
        const double score = conducting[d] ? -diodeAmps[d] / VIOLATION_AMPS
                                           : (volts[di.Anode] - volts[di.Cathode] - di.Drop) / VIOLATION_VOLTS;
        if (score > worst) {
            worst = score;
            which = d;
            found = true;
        }
    }
    return found;
}

std::vector<double> tNetwork::Solve() const
{
    std::vector<bool> conducting(FDiodes.size(), false);
    std::vector<double> amps;
    std::vector<double> volts = SolveWithDiodes(conducting, amps);
    // One diode changes per round, the worst first; such networks settle in a few rounds.
    const size_t maxRounds = 10 + 4 * FDiodes.size();
    size_t which = 0;
    for (size_t round = 0; round < maxRounds && FindViolation(volts, amps, conducting, which); ++round) {
        conducting[which] = !conducting[which];
        volts = SolveWithDiodes(conducting, amps);
    }
    return volts;
}
