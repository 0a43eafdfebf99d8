#pragma once
// A DC network of resistors, sources and diodes, solved by nodal analysis. The fixture's bias
// sources are Thevenin sources (a potential behind a resistance); a diode conducts as an
// ideal forward drop. Nodes that nothing drives read 0 V.
#include <cstddef>
#include <vector>

/// Resistance of the stiff sources: hard feed, hard ground and the part's ground ties.
/// Small enough that a divider against 249 R is off by far less than one A/D step.
constexpr double STIFF_OHMS = 0.001;

class tNetwork {
public:
    explicit tNetwork(size_t nodeCount = 0);

    /// Adds a node and returns its index.
    size_t AddNode();
    size_t NodeCount() const { return FNodeCount; }

    /// Joins two nodes by a wire: they become one node of the solution.
    void AddWire(size_t a, size_t b);
    /// A resistor between two nodes; ohms must be above 0.
    void AddResistor(size_t a, size_t b, double ohms);
    /// Drives a node toward `volts` (against the fixture's ground) through `ohms` (above 0).
    void AddSource(size_t node, double volts, double ohms);
    /// A diode from anode to cathode that conducts with a forward drop of `drop` volts.
    void AddDiode(size_t anode, size_t cathode, double drop);

    /// The voltage of every node. Diode states are found by iteration: a blocking diode
    /// whose forward voltage exceeds its drop starts to conduct, a conducting one whose
    /// current would flow backwards stops, until no diode wants to change.
    std::vector<double> Solve() const;

private:
    struct tResistor {
        size_t A, B;
        double Siemens;
    };
    struct tSource {
        size_t Node;
        double Volts;
        double Siemens;
    };
    struct tDiode {
        size_t Anode, Cathode;
        double Drop;
    };

    /// The solution's layout for one set of conducting diodes: collapsed nodes, which of them
    /// a source reaches, and the row of each driven node and conducting diode.
    struct tLayout {
        std::vector<size_t> Root;      ///< the collapsed node of every node
        std::vector<size_t> OnDiodes;  ///< conducting diodes that join two collapsed nodes
        std::vector<bool> Driven;      ///< by collapsed node: reached from a source
        std::vector<size_t> Index;     ///< by collapsed node: its row
        std::vector<size_t> DiodeRow;  ///< by diode: its row when it conducts and is driven
        size_t Unknowns = 0;
    };

    size_t Root(size_t node) const;
    tLayout Lay(const std::vector<bool>& conducting) const;
    /// Marks every collapsed node that a source reaches through resistors and conducting diodes.
    void MarkDriven(tLayout& layout) const;
    /// The nodal equations of the layout: conductances and currents, g x = rhs.
    void Stamp(const tLayout& layout, std::vector<std::vector<double>>& g, std::vector<double>& rhs) const;
    /// Node voltages with the given diodes conducting; their currents go to diodeAmps.
    std::vector<double> SolveWithDiodes(const std::vector<bool>& conducting, std::vector<double>& diodeAmps) const;
    /// The diode that most wants to change state, or none when the states are consistent.
    bool FindViolation(const std::vector<double>& volts, const std::vector<double>& diodeAmps,
                       const std::vector<bool>& conducting, size_t& which) const;

    size_t FNodeCount;
    std::vector<size_t> FParent;  ///< wire joins: union-find over the nodes
    std::vector<tResistor> FResistors;
    std::vector<tSource> FSources;
    std::vector<tDiode> FDiodes;
};
