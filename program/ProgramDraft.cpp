/*
 * Drafts a station test program from a netlist as rows of functions and steps, plus notes on what
 * a person must check by hand. DraftProgram runs CheckNetlist, then Continuity builds one circuit
 * step per net, and AddComponents builds the RESISTANCE, DIODE and GROUND functions. Continuity
 * and AddComponents each work out the same set of zero-ohm grounds. A net that touches one of them
 * is left to the notes, and a resistor that touches one goes to GROUND. A netlist that yields no
 * function at all is refused with tProgramError.
 */
#include "program/ProgramDraft.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/StepKinds.h"
#include "model/ConditionText.h"
#include "model/StationSetup.h"
#include "model/StepTypes.h"
#include "testdb/StationDatabaseCopy.h"

namespace {

/// The window of a plain net, diode or fail-on circuit: the channel's level +/- 0.3 V.
constexpr int PLAIN_PERCENT = 4;
/// The largest resistance the pull-down codes of the grammar judge.
constexpr double MAX_JUDGED_OHMS = 2000000;

std::string Join(const std::vector<std::string>& parts, const std::string& between)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : between) + part;
    return text;
}

// Labels come out in the order of `channels`, joined by ", ".
std::string Labels(const std::map<int, tChannelName>& names, const std::vector<int>& channels)
{
    std::vector<std::string> labels;
    for (int channel : channels)
        labels.push_back(ChannelLabel(names, channel));
    return Join(labels, ", ");
}

// Only zero-ohm ties count. Grounds reached through a resistor are checked later in AddComponents
// as resistor steps.
std::set<int> DirectGrounds(const tNetlist& netlist)
{
    std::set<int> grounds;
    for (const tGround& g : netlist.Grounds)
        if (g.Ohms == 0)
            grounds.insert(g.Channel);
    return grounds;
}

// The net's own name comes first, then the circuit name of its first channel, then "NET n" with
// that channel's number, for example "NET 7". Reads `Channels.front()`, so the net must hold at
// least one channel.
std::string NetName(const tNet& net, const std::map<int, tChannelName>& names)
{
    if (!net.Name.empty())
        return net.Name;
    const auto it = names.find(net.Channels.front());
    return it != names.end() && !it->second.Circuit.empty() ? it->second.Circuit
                                                            : "NET " + std::to_string(net.Channels.front());
}

/// A circuit the isolation check feeds or reads: a net of wires (feed its first channel, read
/// its second) or a channel connected to nothing (read only).
struct tIsolated {
    // A Feed of 0 marks a read-only circuit: a channel that is connected to nothing.
    int Feed = 0;
    int Read = 0;
};

// A channel is touched when it ends a component or has any ground. A net counts only when none of
// its channels is touched, and it is fed at `Channels[0]` and read at `Channels[1]`, so it needs
// at least two channels. Every channel from 1 to `Channels` that is in no net and untouched
// becomes a read-only circuit.
std::vector<tIsolated> IsolatedCircuits(const tNetlist& netlist)
{
    std::set<int> touched;
    for (const tComponent& c : netlist.Components)
        touched.insert({c.From, c.To});
    for (const tGround& g : netlist.Grounds)
        touched.insert(g.Channel);
    std::set<int> netted;
    std::vector<tIsolated> circuits;
    for (const tNet& net : netlist.Nets) {
        netted.insert(net.Channels.begin(), net.Channels.end());
        const bool plain = std::none_of(net.Channels.begin(), net.Channels.end(),
                                        [&](int channel) { return touched.count(channel) > 0; });
        if (plain)
            circuits.push_back({net.Channels[0], net.Channels[1]});
    }
    for (int channel = 1; channel <= netlist.Channels; ++channel)
        if (!netted.count(channel) && !touched.count(channel))
            circuits.push_back({0, channel});
    return circuits;
}

/// A condition of one alternative of one circuit.
std::string OneCircuit(std::vector<tConditionToken> tokens)
{
    tCondition condition;
    condition.Alternatives.emplace_back().Circuits.push_back({std::move(tokens)});
    return WriteCondition(condition);
}

/// "[f,r]!..." for every pair of isolated circuits one of which has a feed. Every channel keeps
/// one role (feed or read) across the alternatives, as the fail-on bias list is shared.
std::string IsolationCondition(const std::vector<tIsolated>& circuits)
{
    // Each pair a<b yields at most one alternative, fed from a when a has a feed, else from b. Two
    // read-only circuits yield nothing. Example: {feed 1, read 2}, {0,5}, {0,6} gives "1 then 5"
    // and "1 then 6", and the pair 5/6 is skipped.
    tCondition condition;
    const auto pair = [&](int feed, int read) {
        condition.Alternatives.emplace_back().Circuits.push_back({{ChannelToken(feed), ChannelToken(read)}});
    };
    for (size_t a = 0; a < circuits.size(); ++a)
        for (size_t b = a + 1; b < circuits.size(); ++b) {
            if (circuits[a].Feed != 0)
                pair(circuits[a].Feed, circuits[b].Read);
            else if (circuits[b].Feed != 0)
                pair(circuits[b].Feed, circuits[a].Read);
        }
    return WriteCondition(condition);
}

/// A net's circuit: fed at its first channel, every other one read.
std::string NetCondition(const std::vector<int>& channels)
{
    // The token order follows the net's channel order, so the net's first channel is the feed.
    std::vector<tConditionToken> tokens;
    for (int channel : channels)
        tokens.push_back(ChannelToken(channel));
    return OneCircuit(std::move(tokens));
}

tDraftFunction Continuity(const tNetlist& netlist, const std::map<int, tChannelName>& names,
                          std::vector<std::string>& notes)
{
    const std::set<int> grounds = DirectGrounds(netlist);
    std::vector<tDraftStep> nets;
    for (const tNet& net : netlist.Nets) {
        // A net with any directly grounded channel would read ground rather than its own wires, so
        // it gets only a note.
        const bool grounded = std::any_of(net.Channels.begin(), net.Channels.end(),
                                          [&](int channel) { return grounds.count(channel) > 0; });
        const std::string name = NetName(net, names);
        if (grounded) {
            notes.push_back("net " + name + " is tied to ground: its wires are not checked, check them by hand");
            continue;
        }
        nets.push_back({STEP_CONDUCTIVITY, "CHECK " + name + ": " + Labels(names, net.Channels),
                        NetCondition(net.Channels), PLAIN_PERCENT,
                        "CHECK THE WIRES OF " + name + " BETWEEN " + Labels(names, net.Channels)});
    }
    tDraftFunction function{"CONTINUITY", {}};
    const std::string isolation = IsolationCondition(IsolatedCircuits(netlist));
    // Without net steps or without any isolation pair, the function is just the net steps,
    // possibly none, which DraftProgram then drops.
    if (nets.empty() || isolation.empty()) {
        function.Steps = nets;
        return function;
    }
    const std::string armed = "NO CIRCUIT REACHES ANOTHER";
    // The isolation is armed by FAILON_ON, stays armed across the first net step only, and is
    // disarmed by FAILON_OFF, which carries the same condition text. The remaining net steps
    // follow after it.
    function.Steps.push_back({STEP_FAILON_ON, armed, isolation, PLAIN_PERCENT,
                              "A CIRCUIT READS ANOTHER ONE: LOOK FOR A SHORT OR A WIRE IN THE WRONG CAVITY"});
    function.Steps.push_back(nets.front());
    function.Steps.push_back({STEP_FAILON_OFF, "ISOLATION CHECK OFF", isolation, PLAIN_PERCENT, ""});
    function.Steps.insert(function.Steps.end(), nets.begin() + 1, nets.end());
    return function;
}

// Unnamed components get a number from their own kind's counter. The counter advances for named
// ones too, so with R1 named the next unnamed resistor is "R2".
std::string ComponentName(const tComponent& c, int index)
{
    if (!c.Name.empty())
        return c.Name;
    return (c.Kind == tComponent::tKind::Resistor ? "R" : "D") + std::to_string(index);
}

// The check `!(c.Value >= 1)` also rejects NaN. Accepted values from 1 to 2000000 are rounded, so
// 999.6 gives 1000.
long JudgedOhms(const tComponent& c, const std::string& name)
{
    if (!(c.Value >= 1) || c.Value > MAX_JUDGED_OHMS)
        throw tProgramError(name + ": " + std::to_string(static_cast<long long>(c.Value)) +
                            " ohms is beyond what the boards judge (1 to 2000000 ohms)");
    return std::lround(c.Value);
}

/// A resistor check fed at `feed` (tied to ground when `grounded`), the value read at `read`.
tDraftStep ResistorStep(const std::string& name, bool grounded, int feed, int read, long ohms, int percent,
                        const std::map<int, tChannelName>& names)
{
    // When `grounded` is set, the feed token is a ground token, so the resistor is checked from
    // the station's ground side.
    const std::string between = ChannelLabel(names, feed) + " - " + ChannelLabel(names, read);
    return {STEP_CONDUCTIVITY, "CHECK RESISTOR " + name + " " + std::to_string(ohms) + " OHMS: " + between,
            OneCircuit({grounded ? GroundToken(feed) : ChannelToken(feed), ResistanceToken(ohms), ChannelToken(read)}),
            percent, "RESISTOR " + name + " BETWEEN " + between + ": MISSING, WRONG VALUE OR NOT CRIMPED"};
}

void AddComponents(const tNetlist& netlist, const std::map<int, tChannelName>& names, int percent,
                   tDraftedProgram& program)
{
    const std::set<int> grounds = DirectGrounds(netlist);
    tDraftFunction resistance{"RESISTANCE", {}};
    tDraftFunction diode{"DIODE", {}};
    tDraftFunction ground{"GROUND", {}};
    // Each direct ground gets a bias step "G<n>" with percent 0. These steps alone do not keep
    // GROUND in the program (see below).
    for (int g : grounds)
        ground.Steps.push_back({STEP_BIAS_CHANNEL, "HOLD " + ChannelLabel(names, g) + " AT STATION GROUND",
                                "G" + std::to_string(g), 0, ""});
    int resistors = 0, diodes = 0;
    std::set<std::pair<int, int>> groundResistors;
    for (const tComponent& c : netlist.Components) {
        if (c.Kind == tComponent::tKind::Diode) {
            const std::string name = ComponentName(c, ++diodes);
            // The drop is held in tenths of a volt: 0.7 V gives 7. Only 1 to 60 tenths, that is
            // 0.1 to 6.0 V, pass; 0.04 V rounds to 0 and is refused.
            const long tenths = std::lround(c.Value * 10);
            if (tenths < 1 || tenths > 60)
                throw tProgramError(name + ": a drop of " + std::to_string(c.Value) + " V is not a diode's");
            const std::string between = ChannelLabel(names, c.From) + " - " + ChannelLabel(names, c.To);
            diode.Steps.push_back({STEP_CONDUCTIVITY, "CHECK DIODE " + name + ": " + between,
                                   OneCircuit({ChannelToken(c.From), DiodeToken(tenths), ChannelToken(c.To)}),
                                   PLAIN_PERCENT,
                                   "DIODE " + name + " ANODE " + between + " CATHODE: MISSING OR TURNED"});
            continue;
        }
        const std::string name = ComponentName(c, ++resistors);
        const long ohms = JudgedOhms(c, name);
        // A resistor with either end on a direct ground goes to GROUND, fed at the ground end.
        // When both ends are grounded, To is the one used.
        if (grounds.count(c.To) || grounds.count(c.From)) {
            const int g = grounds.count(c.To) ? c.To : c.From;
            const int other = g == c.To ? c.From : c.To;
            // The pair (other end, ground) is recorded so a resistive ground tie on the same
            // channel and ground is not checked twice.
            groundResistors.insert({other, g});
            ground.Steps.push_back(ResistorStep(name, true, g, other, ohms, percent, names));
        } else {
            resistance.Steps.push_back(ResistorStep(name, false, c.From, c.To, ohms, percent, names));
        }
    }
    for (const tGround& g : netlist.Grounds) {
        if (g.Ohms == 0)
            continue;
        if (grounds.empty()) {
            program.Notes.push_back(ChannelLabel(names, g.Channel) +
                                    " reaches ground through a resistor but no cavity is grounded: check it by hand");
            continue;
        }
        // A resistive ground is checked against the lowest-numbered direct ground only.
        const int to = *grounds.begin();
        if (groundResistors.count({g.Channel, to}))
            continue;
        const std::string name = "R" + std::to_string(++resistors);
        // Builds a temporary resistor only to reuse the range check. Its number continues after
        // the netlist's resistors: with two of them, this one is "R3".
        const long ohms = JudgedOhms({tComponent::tKind::Resistor, name, g.Channel, to, g.Ohms}, name);
        ground.Steps.push_back(ResistorStep(name, true, to, g.Channel, ohms, percent, names));
    }
    // The order is RESISTANCE, DIODE, GROUND. A function is kept only if it holds a conductivity
    // step, so a GROUND of bias steps alone is dropped, while the notes below are still added.
    for (tDraftFunction* f : {&resistance, &diode, &ground})
        if (std::any_of(f->Steps.begin(), f->Steps.end(),
                        [](const tDraftStep& s) { return s.Type == STEP_CONDUCTIVITY; }))
            program.Functions.push_back(*f);
    for (int g : grounds)
        program.Notes.push_back("the tie of " + ChannelLabel(names, g) + " to ground is held by the test, not checked");
}

}  // namespace

tDraftedProgram DraftProgram(const tNetlist& netlist, const std::map<int, tChannelName>& names, int percent)
{
    // CheckNetlist runs before anything reads the nets or channels.
    CheckNetlist(netlist);
    tDraftedProgram program;
    tDraftFunction continuity = Continuity(netlist, names, program.Notes);
    if (!continuity.Steps.empty())
        program.Functions.push_back(continuity);
    AddComponents(netlist, names, percent, program);
    if (program.Functions.empty())
        throw tProgramError("the netlist has nothing to check: no net, component or ground");
    return program;
}
