/*
 * Learns a netlist from a sample part by setting bias codes on its channels through ILearnProbe
 * and reading the voltages back, then writes it as report lines. tLearner::Run fixes the order: a
 * weak pull-up on every channel finds the grounds, then each channel not yet placed is fed in turn
 * with the rest loaded, which groups wired channels and notes the channels reached at a lower
 * voltage. Each pair of groups so reached is measured again with the other channels held down,
 * giving a resistor when reached both ways and a diode when reached one way. The steps share the
 * group table, the reach records and the set of unstable channels, so each needs the ones before
 * it.
 */
#include "program/Learn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "boards/BiasCodes.h"

namespace {

// Supply of the H3 pull-up, used to turn a grounded group's reading into ohms.
constexpr double LEARN_FEED_VOLTS = 12.0;
constexpr double PULL_UP_P2_OHMS = 249;      ///< the learn's feed
constexpr double LOAD_N4_OHMS = 24900;       ///< the load on every other channel
constexpr double GROUND_PROBE_OHMS = 24900;  ///< H3: 12 V through 24.9 kohm
/// Under H3 a channel reading less than this is grounded directly, more than UNGROUNDED_VOLTS
/// not at all.
constexpr double GROUNDED_VOLTS = 0.02;
// At or above this under H3 a group has no path to ground and gets no ground entry.
constexpr double UNGROUNDED_VOLTS = 11.99;
/// A channel within this of the fed channel is joined to it by wire; one above REACH_VOLTS
/// is reached through something.
constexpr double WIRE_VOLTS = 0.01;
constexpr double REACH_VOLTS = 0.01;
/// A fed channel that reads less than this is held down by the part: its wires cannot be told.
constexpr double HELD_DOWN_VOLTS = 1.0;
/// A channel that reaches more than this share of the others makes the sample suspect.
constexpr double MOST_OTHERS = 0.5;

// A pull-down code and its resistance, for picking the load of a resistor measurement.
struct tPullDown {
    uint8_t Code;
    double Ohms;
};
constexpr tPullDown PULL_DOWNS[] = {{N2, 249}, {N3, 2490}, {N4, 24900}, {N5, 249000}};

/// Groups of channels joined by wire, and what each group was seen to reach.
struct tGroups {
    // Also -2 until a channel is placed; after FindNets every channel is -1 or a group index.
    std::vector<int> Of;                    ///< channel -> group, -1 for a directly grounded channel
    // The seed comes first and is the lowest channel, which every later step uses as the group's
    // channel.
    std::vector<std::vector<int>> Members;  ///< ascending
    /// (from, to) -> the first channel of `from` and the reading on `to` while `from` was fed.
    std::map<std::pair<int, int>, std::pair<double, double>> Reached;
};

// Runs one learn over channels 1..FChannels, filling R step by step.
class tLearner {
public:
    tLearner(ILearnProbe& probe, int channels) : FProbe(probe), FChannels(channels) {}

    tLearnResult Run()
    {
        // Exchanges are counted as differences, so a probe used before still gives this learn's
        // own count; Fewest covers FindNets alone.
        const uint64_t before = FProbe.Exchanges();
        FindGrounds();
        const uint64_t fewestBefore = FProbe.FewestExchanges();
        FindNets();
        R.Fewest = FProbe.FewestExchanges() - fewestBefore;
        FindComponents();
        AddGroundsAndNets();
        LeaveOutUnstable();
        CheckSample();
        NoteWhatToCheck();
        R.Exchanges = FProbe.Exchanges() - before;
        R.Netlist.Channels = FChannels;
        return R;
    }

private:
    // Vectors are indexed by channel number, so they have one slot more than the channels and slot
    // 0 is unused.
    std::vector<uint8_t> Codes(uint8_t code) const { return std::vector<uint8_t>(Size(), code); }
    size_t Size() const { return static_cast<size_t>(FChannels) + 1; }

    // Every setting goes through here, so R.Settings counts them all and a channel unstable in any
    // one of them is left out at the end.
    tProbeReading Measure(const std::vector<uint8_t>& codes)
    {
        ++R.Settings;
        tProbeReading reading = FProbe.Measure(codes);
        FUnstable.insert(reading.Unstable.begin(), reading.Unstable.end());
        return reading;
    }

    /// Every channel pulled up weakly: a channel the part grounds reads near 0 V, one it
    /// grounds through a resistor in between.
    void FindGrounds()
    {
        FGroundVolts = Measure(Codes(H3)).Volts;
        // -2 marks a channel not yet placed; only the ones below GROUNDED_VOLTS become -1.
        FGroups.Of.assign(Size(), -2);
        for (int c = 1; c <= FChannels; ++c)
            if (FGroundVolts[c] < GROUNDED_VOLTS)
                FGroups.Of[c] = -1;
    }

    /// Feeds the first channel of every group not yet found, every other channel loaded: the
    /// channels that read the feed are its wires, the others that read anything lie beyond a
    /// component (or two).
    void FindNets()
    {
        // Seeds are taken in ascending order and a channel placed by an earlier seed is skipped,
        // so each group's seed is its lowest channel.
        for (int seed = 1; seed <= FChannels; ++seed) {
            if (FGroups.Of[seed] != -2)
                continue;
            ++R.NetSettings;
            const int g = static_cast<int>(FGroups.Members.size());
            FGroups.Members.push_back({seed});
            FGroups.Of[seed] = g;
            std::vector<uint8_t> codes = Codes(N4);
            for (int c = 1; c <= FChannels; ++c)
                if (FGroups.Of[c] == -1)
                    codes[c] = NO_BIAS;
            codes[seed] = P2;
            const std::vector<double> v = Measure(codes).Volts;
            // The seed keeps a group of its own, but nothing is joined to it and no reach is noted
            // from it.
            if (v[seed] < HELD_DOWN_VOLTS) {
                R.CannotTell.push_back("CHANNEL " + std::to_string(seed) +
                                       " IS HELD NEAR GROUND: ITS WIRES CANNOT BE TOLD");
                continue;
            }
            for (int c = 1; c <= FChannels; ++c) {
                if (c == seed || FGroups.Of[c] == -1 || v[c] < REACH_VOLTS)
                    continue;
                // Only a channel not yet placed can join: with the seed at 11.500 V, one at 11.495
                // V joins, while one at 8.0 V, or one already in an earlier group, is noted as
                // reached.
                if (FGroups.Of[c] == -2 && std::fabs(v[c] - v[seed]) <= WIRE_VOLTS) {
                    FGroups.Of[c] = g;
                    FGroups.Members[g].push_back(c);
                } else {
                    FReachedChannels.push_back({g, c, v[seed], v[c]});
                }
            }
        }
        // Once every group is known, channel reaches become group pairs; reaches within one group
        // are dropped and only the first record of each pair is kept.
        for (const auto& [g, c, vFed, vReached] : FReachedChannels) {
            const int h = FGroups.Of[c];
            if (h >= 0 && h != g && !FGroups.Reached.count({g, h}))
                FGroups.Reached[{g, h}] = {vFed, vReached};
        }
    }

    // Picks the pull-down nearest on a log scale, so ratio counts, not difference: for 5000 ohms,
    // 2490 (ratio about 2.0) beats 24900 (about 5.0); a tie keeps the earlier entry.
    static uint8_t PullDownFor(double ohms, double& pullOhms)
    {
        const tPullDown* best = &PULL_DOWNS[0];
        for (const tPullDown& p : PULL_DOWNS)
            if (std::fabs(std::log(p.Ohms / ohms)) < std::fabs(std::log(best->Ohms / ohms)))
                best = &p;
        pullOhms = best->Ohms;
        return best->Code;
    }

    /// Feeds one group and loads the other with every other channel grounded hard, so that
    /// only a component between the two carries current. Returns the two readings.
    std::pair<double, double> MeasurePair(int from, int to, uint8_t feed, uint8_t load)
    {
        // N1 is the default for every channel; grounded channels and those of the two groups then
        // get NO_BIAS, and only the first channel of each group is driven.
        std::vector<uint8_t> codes = Codes(N1);
        for (int c = 1; c <= FChannels; ++c) {
            const int g = FGroups.Of[c];
            if (g == -1 || g == from || g == to)
                codes[c] = NO_BIAS;
        }
        const int a = FGroups.Members[from][0], b = FGroups.Members[to][0];
        codes[a] = feed;
        codes[b] = load;
        const std::vector<double> v = Measure(codes).Volts;
        return {v[a], v[b]};
    }

    void FindComponents()
    {
        // Map order visits pairs by ascending from; a pair seen both ways is measured once, from
        // the lower group, as a resistor, and a pair seen one way is a diode with from as its
        // anode.
        for (const auto& [pair, seen] : FGroups.Reached) {
            const auto [from, to] = pair;
            const bool bothWays = FGroups.Reached.count({to, from}) > 0;
            if (bothWays && from > to)
                continue;
            if (bothWays)
                LearnResistor(from, to, seen.first, seen.second);
            else
                LearnDiode(from, to);
        }
    }

    void LearnResistor(int from, int to, double vFed, double vReached)
    {
        // During FindNets each member of the reached group was loaded by N4 in parallel, so the
        // load was 24900 over their count, and the divider gives a first estimate: fed 10 V,
        // reached 2 V, one member gives 24900*8/2 = 99600 ohms, whose nearest pull-down is 249000
        // (N5).
        const double load = LOAD_N4_OHMS / static_cast<double>(FGroups.Members[to].size());
        double pull = 0;
        const uint8_t code = PullDownFor(load * (vFed - vReached) / vReached, pull);
        const auto [va, vb] = MeasurePair(from, to, P1, code);
        if (vb < REACH_VOLTS)
            return;  // reached through another group, not directly
        // The current vb/pull through the known pull-down also flows through the unknown, so ohms
        // = pull*(va-vb)/vb; pull 249000, va 10 V, vb 5 V gives 249000 ohms.
        const double ohms = pull * (va - vb) / vb;
        const std::string between = ChannelPair(from, to);
        if (ohms < LEARN_MIN_OHMS || ohms > LEARN_MAX_OHMS) {
            R.CannotTell.push_back("RESISTANCE " + between + " READS " + Ohms(ohms) + ": OUTSIDE " +
                                   Ohms(LEARN_MIN_OHMS) + " TO " + Ohms(LEARN_MAX_OHMS) + ", NOT LEARNED");
            return;
        }
        tComponent r;
        r.Kind = tComponent::tKind::Resistor;
        r.From = FGroups.Members[from][0];
        r.To = FGroups.Members[to][0];
        r.Value = Rounded(ohms);
        R.Netlist.Components.push_back(r);
    }

    void LearnDiode(int anode, int cathode)
    {
        // Fed by P2 and loaded by N4, the anode side's reading less the cathode side's is the
        // forward drop; 5.70 V and 5.00 V give 0.70 V, kept to hundredths.
        const auto [va, vk] = MeasurePair(anode, cathode, P2, N4);
        if (vk < REACH_VOLTS)
            return;
        const double drop = va - vk;
        const std::string between = ChannelPair(anode, cathode);
        if (drop < LEARN_MIN_DROP || drop > LEARN_MAX_DROP) {
            char text[160];
            std::snprintf(text, sizeof text, "ONE-WAY PATH %s DROPS %.2f V: OUTSIDE %.1f TO %.1f V, NOT LEARNED",
                          between.c_str(), drop, LEARN_MIN_DROP, LEARN_MAX_DROP);
            R.CannotTell.push_back(text);
            return;
        }
        tComponent d;
        d.Kind = tComponent::tKind::Diode;
        d.From = FGroups.Members[anode][0];
        d.To = FGroups.Members[cathode][0];
        d.Value = std::round(drop * 100) / 100;
        R.Netlist.Components.push_back(d);
    }

    /// Grounds from the weak pull-up setting; a resistor to ground is drawn to the first
    /// directly grounded channel when there is one, as a program checks it.
    void AddGroundsAndNets()
    {
        // firstGround is the lowest directly grounded channel, 0 when there is none.
        int firstGround = 0;
        for (int c = 1; c <= FChannels; ++c)
            if (FGroups.Of[c] == -1) {
                R.Netlist.Grounds.push_back({c, 0});
                if (firstGround == 0)
                    firstGround = c;
            }
        for (size_t g = 0; g < FGroups.Members.size(); ++g) {
            const std::vector<int>& m = FGroups.Members[g];
            const double v = FGroundVolts[m[0]];
            // A group of one channel is no net; nets are numbered in group order, NET 1 upward.
            if (m.size() > 1)
                R.Netlist.Nets.push_back({"NET " + std::to_string(R.Netlist.Nets.size() + 1), m});
            if (v >= UNGROUNDED_VOLTS)
                continue;
            // Each member's own H3 pull-up feeds the group in parallel, so the probe is 24900 over
            // the count and the divider is inverted: two members reading 6 V give 12450*6/6 =
            // 12450 ohms. Only the first member's reading is used.
            const double ohms = GROUND_PROBE_OHMS / static_cast<double>(m.size()) * v / (LEARN_FEED_VOLTS - v);
            if (ohms > LEARN_MAX_GROUND_OHMS) {
                R.CannotTell.push_back("CHANNEL " + std::to_string(m[0]) + " REACHES GROUND THROUGH " + Ohms(ohms) +
                                       ": ABOVE " + Ohms(LEARN_MAX_GROUND_OHMS) + ", NOT LEARNED");
            } else if (firstGround != 0) {
                R.Netlist.Components.push_back({tComponent::tKind::Resistor, "", firstGround, m[0], Rounded(ohms)});
            } else {
                R.Netlist.Grounds.push_back({m[0], Rounded(ohms)});
            }
        }
        // Called here so that ground resistors are numbered with the other components.
        NameComponents();
    }

    void NameComponents()
    {
        // Components are ordered by their lower channel, then numbered R1, R2... and D1, D2...
        // separately in that order.
        std::sort(
            R.Netlist.Components.begin(), R.Netlist.Components.end(),
            [](const tComponent& a, const tComponent& b) { return std::min(a.From, a.To) < std::min(b.From, b.To); });
        int resistors = 0, diodes = 0;
        for (tComponent& c : R.Netlist.Components)
            c.Name = c.Kind == tComponent::tKind::Resistor ? "R" + std::to_string(++resistors)
                                                           : "D" + std::to_string(++diodes);
    }

    /// An unstable channel is reported and left out of everything learned.
    void LeaveOutUnstable()
    {
        // Runs after naming, so removing a component leaves a gap in the numbering.
        if (FUnstable.empty())
            return;
        for (const int c : FUnstable)
            R.Unstable.push_back("CHANNEL " + std::to_string(c) +
                                 ": READINGS MOVED BY MORE THAN THE BOARD'S RESOLUTION, NOT LEARNED");
        tNetlist& n = R.Netlist;
        for (tNet& net : n.Nets)
            net.Channels.erase(std::remove_if(net.Channels.begin(), net.Channels.end(),
                                              [this](int c) { return FUnstable.count(c) > 0; }),
                               net.Channels.end());
        // A net left with fewer than two channels is no longer a net and is removed.
        n.Nets.erase(std::remove_if(n.Nets.begin(), n.Nets.end(), [](const tNet& t) { return t.Channels.size() < 2; }),
                     n.Nets.end());
        n.Components.erase(std::remove_if(n.Components.begin(), n.Components.end(),
                                          [this](const tComponent& t) {
                                              return FUnstable.count(t.From) > 0 || FUnstable.count(t.To) > 0;
                                          }),
                           n.Components.end());
        n.Grounds.erase(std::remove_if(n.Grounds.begin(), n.Grounds.end(),
                                       [this](const tGround& t) { return FUnstable.count(t.Channel) > 0; }),
                        n.Grounds.end());
    }

    /// A channel that reaches most of the others, or a net of every channel, is a sample to
    /// doubt: insulation damage, a wet or crushed harness, a fixture short.
    void CheckSample()
    {
        if (FChannels < 3)
            return;
        for (const tNet& net : R.Netlist.Nets)
            if (static_cast<int>(net.Channels.size()) == FChannels)
                R.BadSample.push_back("EVERY CHANNEL IS IN ONE NET: " + ChannelList(net.Channels));
        // A group's reach is its members plus every channel noted as reached while it was fed,
        // before any unstable channel is removed; with 9 channels a group reaching 5 or more of
        // the other 8 is flagged, unless it holds every channel.
        std::map<int, std::set<int>> reaches;
        for (const auto& [g, c, vFed, vReached] : FReachedChannels)
            reaches[g].insert(c);
        for (size_t g = 0; g < FGroups.Members.size(); ++g) {
            std::set<int> all = reaches[static_cast<int>(g)];
            all.insert(FGroups.Members[g].begin(), FGroups.Members[g].end());
            const int others = static_cast<int>(all.size()) - 1;
            if (FGroups.Members[g].size() < static_cast<size_t>(FChannels) && others > MOST_OTHERS * (FChannels - 1))
                R.BadSample.push_back("CHANNEL " + std::to_string(FGroups.Members[g][0]) + " REACHES " +
                                      std::to_string(others) + " OF THE OTHER " + std::to_string(FChannels - 1) +
                                      " CHANNELS: " + ChannelList(std::vector<int>(all.begin(), all.end())));
        }
    }

    void NoteWhatToCheck()
    {
        // The two general notes always come first, then one per component, ground resistors
        // included.
        R.ToCheck.push_back("A KNOWN-GOOD SAMPLE IS ONLY A PRESUMED-GOOD ONE: CHECK AGAINST THE HARNESS DRAWING");
        R.ToCheck.push_back("EVERY NET: A WIRE MISSING FROM THE SAMPLE READS AS AN UNCONNECTED CHANNEL, A SHORT AS A "
                            "WIRE");
        for (const tComponent& c : R.Netlist.Components)
            if (c.Kind == tComponent::tKind::Resistor)
                R.ToCheck.push_back("RESISTOR " + std::to_string(c.From) + "-" + std::to_string(c.To) +
                                    ": RESISTORS IN PARALLEL THERE READ AS ONE OF THEIR COMBINED VALUE");
            else
                R.ToCheck.push_back("DIODE " + std::to_string(c.From) + "-" + std::to_string(c.To) +
                                    ": ITS DIRECTION AND TYPE");
    }

    // Groups are named by their first channels: groups whose first channels are 3 and 7 give
    // "3-7".
    std::string ChannelPair(int from, int to) const
    {
        return std::to_string(FGroups.Members[from][0]) + "-" + std::to_string(FGroups.Members[to][0]);
    }

    static std::string ChannelList(const std::vector<int>& channels)
    {
        std::string text;
        for (const int c : channels)
            text += (text.empty() ? "" : ",") + std::to_string(c);
        return text;
    }

    static double Rounded(double ohms)
    {
        // three significant figures: the learn's tolerance is wider than that
        if (ohms <= 0)
            return 0;
        // 24873 ohms: floor(log10) is 4, the scale 100, giving 24900; the ohms <= 0 case keeps
        // log10 away from a zero or negative value.
        const double scale = std::pow(10.0, std::floor(std::log10(ohms)) - 2);
        return std::round(ohms / scale) * scale;
    }

    static std::string Ohms(double ohms)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.0f OHMS", ohms);
        return text;
    }

    // One reach seen in FindNets: the group fed, the channel that read something, and the seed's
    // and the channel's voltages.
    struct tReach {
        int Group;
        int Channel;
        double VFed;
        double VReached;
    };

    ILearnProbe& FProbe;
    int FChannels;
    tLearnResult R;
    std::vector<double> FGroundVolts;
    tGroups FGroups;
    std::vector<tReach> FReachedChannels;
    // Every channel any Measure called unstable, gathered across all settings.
    std::set<int> FUnstable;
};

// names is indexed by channel; a missing or empty name leaves the number alone, and 8 with
// names[8] "A8" gives "8 A8".
std::string Named(int channel, const std::vector<std::string>& names)
{
    const size_t c = static_cast<size_t>(channel);
    const std::string name = c < names.size() ? names[c] : "";
    return std::to_string(channel) + (name.empty() ? "" : " " + name);
}

std::string NetLine(const tNet& net, const std::vector<std::string>& names)
{
    std::string line = net.Name + ":";
    // The comma is left off after the last channel: "NET 1: 3 A3, 5".
    for (const int c : net.Channels)
        line += " " + Named(c, names) + (c == net.Channels.back() ? "" : ",");
    return line;
}

// Resistor: "R1 24900 OHMS BETWEEN 2 AND 5"; diode: "D1 DROP 0.70 V ANODE 1 CATHODE 4".
std::string ComponentLine(const tComponent& c, const std::vector<std::string>& names)
{
    char value[40];
    if (c.Kind == tComponent::tKind::Resistor) {
        std::snprintf(value, sizeof value, "%.0f OHMS", c.Value);
        return c.Name + " " + value + " BETWEEN " + Named(c.From, names) + " AND " + Named(c.To, names);
    }
    std::snprintf(value, sizeof value, "DROP %.2f V", c.Value);
    return c.Name + " " + value + " ANODE " + Named(c.From, names) + " CATHODE " + Named(c.To, names);
}

std::string GroundLine(const tGround& g, const std::vector<std::string>& names)
{
    char value[40];
    std::snprintf(value, sizeof value, "THROUGH %.0f OHMS", g.Ohms);
    // Ohms 0 marks a direct ground.
    return "GROUND " + Named(g.Channel, names) + " " + (g.Ohms == 0 ? "DIRECT" : value);
}

void AddFindings(std::vector<std::string>& lines, const char* kind, const std::vector<std::string>& findings)
{
    for (const std::string& f : findings)
        lines.push_back(kind + f);
}

}  // namespace

std::string LearnRanges()
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "RANGES: RESISTORS %.0f OHMS TO %.0f MOHMS (WITHIN %.0f %%), TO GROUND UP TO %.0f KOHMS; "
                  "DIODE DROPS %.1f TO %.1f V",
                  LEARN_MIN_OHMS, LEARN_MAX_OHMS / 1e6, LEARN_TOLERANCE_PERCENT, LEARN_MAX_GROUND_OHMS / 1e3,
                  LEARN_MIN_DROP, LEARN_MAX_DROP);
    return text;
}

// A channel count below 1 is refused with std::out_of_range before any setting is made.
tLearnResult LearnPart(ILearnProbe& probe, int channels)
{
    if (channels < 1)
        throw std::out_of_range("channel count " + std::to_string(channels) + " is below 1");
    return tLearner(probe, channels).Run();
}

// Lines go header, nets, components, grounds, the channels in none of them, the ranges, then each
// kind of finding under its prefix.
std::vector<std::string> LearnReport(const tLearnResult& result, const std::vector<std::string>& names)
{
    const tNetlist& n = result.Netlist;
    std::vector<std::string> lines;
    lines.push_back("LEARNED NETLIST, " + std::to_string(n.Channels) + " CHANNELS");
    std::set<int> used;
    for (const tNet& net : n.Nets) {
        lines.push_back(NetLine(net, names));
        used.insert(net.Channels.begin(), net.Channels.end());
    }
    for (const tComponent& c : n.Components) {
        lines.push_back(ComponentLine(c, names));
        used.insert({c.From, c.To});
    }
    for (const tGround& g : n.Grounds) {
        lines.push_back(GroundLine(g, names));
        used.insert(g.Channel);
    }
    std::string lone;
    // A channel counts as connected when it is in any net, component or ground entry; unstable
    // ones removed from all of them read as unconnected.
    for (int c = 1; c <= n.Channels; ++c)
        if (!used.count(c))
            lone += (lone.empty() ? "" : ", ") + Named(c, names);
    lines.push_back("UNCONNECTED: " + (lone.empty() ? std::string("NONE") : lone));
    lines.push_back(LearnRanges());
    AddFindings(lines, "UNSTABLE: ", result.Unstable);
    AddFindings(lines, "SAMPLE LOOKS WRONG: ", result.BadSample);
    AddFindings(lines, "CANNOT TELL: ", result.CannotTell);
    AddFindings(lines, "CHECK BY A PERSON: ", result.ToCheck);
    return lines;
}
