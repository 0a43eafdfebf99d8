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

    size_t Root(size_t node) const;
    /// Node voltages with the given diodes conducting; their currents go to diodeAmps.
    std::vector<double> SolveWithDiodes(const std::vector<bool>& conducting,
                                        std::vector<double>& diodeAmps) const;
    /// The diode that most wants to change state, or none when the states are consistent.
    bool FindViolation(const std::vector<double>& volts, const std::vector<double>& diodeAmps,
                       const std::vector<bool>& conducting, size_t& which) const;

    size_t FNodeCount;
    std::vector<size_t> FParent;  ///< wire joins: union-find over the nodes
    std::vector<tResistor> FResistors;
    std::vector<tSource> FSources;
    std::vector<tDiode> FDiodes;
};
