// The fault diagnosis of a conductivity step: a pure judgement over circuits and readings,
// and the gathering of those from the station's board images.
#include "engine/FaultDiagnosis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/CircuitText.h"
#include "engine/LimitWindows.h"
#include "engine/Station.h"
#include "engine/StepKinds.h"
#include "model/ConditionText.h"
#include "model/Globals.h"
#include "model/tStep.h"

namespace {

using tChannelSet = std::set<int>;

/// One circuit's channels within the station's tables, and whether a value token lies in it.
tDiagnosisCircuit DiagnosisCircuit(const tConditionCircuit& circuit)
{
    // Any token that does not name a channel marks the circuit as holding a component; channel
    // tokens outside 1..MAX_CHANNELS are dropped, so the first channel kept, in token order,
    // becomes the circuit's feed.
    tDiagnosisCircuit c;
    for (const tConditionToken& token : circuit.Tokens) {
        if (!NamesChannel(token.Kind))
            c.Component = true;
        else if (token.Value >= 1 && token.Value <= MAX_CHANNELS)
            c.Channels.push_back(token.Value);
    }
    return c;
}

// Runs the judgement in a fixed order: fail-on shorts, then swaps, then each channel's own fault.
// Every finding adds its channels to Explained, and later stages skip explained channels, so an
// earlier kind of finding takes precedence over a later one for the same pin.
class tJudge {
public:
    explicit tJudge(const tDiagnosisInput& input) : In(input) {}

    std::vector<tFaultFinding> Run()
    {
        FindFailOnShorts();
        for (const tDiagnosisCircuit& x : In.StepCircuits)
            FindSwaps(x);
        for (const tDiagnosisCircuit& x : In.StepCircuits)
            FindChannelFaults(x);
        // Findings is moved out, so each tJudge serves one Run; DiagnoseFaults builds a fresh
        // judge per call.
        return std::move(Findings);
    }

private:
    const tDiagnosisInput& In;
    std::vector<tFaultFinding> Findings;
    tChannelSet Explained;  ///< channels a finding already accounts for

    const tChannelReading* Reading(int ch) const
    {
        // Readings is indexed by channel with entry 0 unused, so channel 0, negative channels,
        // channels past the table and channels never read all yield null.
        if (ch < 1 || static_cast<size_t>(ch) >= In.Readings.size() || !In.Readings[static_cast<size_t>(ch)].Read)
            return nullptr;
        return &In.Readings[static_cast<size_t>(ch)];
    }

    bool Out(int ch) const
    {
        const tChannelReading* r = Reading(ch);
        // An unread channel never counts as out of its window.
        return r != nullptr && !r->InWindow;
    }

    bool Together(int a, int b) const
    {
        const tChannelReading* ra = Reading(a);
        const tChannelReading* rb = Reading(b);
        // Two distinct read channels share a net when their volts differ by at most
        // SAME_NET_VOLTS, e.g. 4.95 V and 5.02 V (0.07 apart); a channel is never together with
        // itself.
        return a != b && ra != nullptr && rb != nullptr && std::fabs(ra->Volts - rb->Volts) <= SAME_NET_VOLTS;
    }

    bool TogetherWithAny(int a, const std::vector<int>& channels, int except) const
    {
        // except names one channel of the list that is left out of the comparison.
        return std::any_of(channels.begin(), channels.end(), [&](int c) { return c != except && Together(a, c); });
    }

    std::string Pin(int ch) const
    {
        // Short or missing name tables give an empty name. Channel 8 with cavity "A8" and circuit
        // "SIGA3" gives "A8 SIGA3"; with neither name it gives "8".
        const auto name = [ch](const std::vector<std::string>& names) {
            return static_cast<size_t>(ch) < names.size() ? names[static_cast<size_t>(ch)] : std::string();
        };
        std::string pin = name(In.Cavity);
        const std::string circuit = name(In.Circuit);
        if (pin.empty())
            pin = std::to_string(ch);
        return circuit.empty() ? pin : pin + " " + circuit;
    }

    void Add(const std::string& kind, std::vector<int> channels, const std::string& text)
    {
        std::vector<std::string> pins;
        for (const int c : channels) {
            // Channels are marked explained here, before the finding is pushed, so every later
            // stage sees them at once.
            Explained.insert(c);
            pins.push_back(Pin(c));
        }
        Findings.push_back({kind, std::move(channels), std::move(pins), text});
    }

    /// A fail-on circuit is present when a measured channel reads with its driven feed.
    void FindFailOnShorts()
    {
        for (const tDiagnosisCircuit& f : In.FailOnCircuits) {
            if (f.Channels.empty())
                continue;
            // The feed is the circuit's first channel. A fail-on circuit is judged only when its
            // feed reads above DRIVEN_VOLTS (6.3 V); each later channel that is within its own
            // window yet reads with the feed is a short, unless already explained.
            const int feed = f.Channels.front();
            const tChannelReading* fed = Reading(feed);
            if (fed == nullptr || fed->Volts <= DRIVEN_VOLTS)
                continue;
            for (size_t k = 1; k < f.Channels.size(); ++k) {
                const int m = f.Channels[k];
                const tChannelReading* r = Reading(m);
                if (r != nullptr && r->InWindow && Together(feed, m) && !Explained.count(m))
                    Add("SHORT", {feed, m}, "SHORT " + Pin(feed) + " - " + Pin(m));
            }
        }
    }

    /// a of x and b of y read each other's circuit and not their own.
    bool Swapped(const tDiagnosisCircuit& x, int a, const tDiagnosisCircuit& y, int b) const
    {
        // a must be out of its window and read with some channel of y other than b, but with no
        // other channel of x. b must read with some channel of x other than a, but with no other
        // channel of y.
        return Out(a) && TogetherWithAny(a, y.Channels, b) && !TogetherWithAny(a, x.Channels, a) &&
               TogetherWithAny(b, x.Channels, a) && !TogetherWithAny(b, y.Channels, b);
    }

    void FindSwaps(const tDiagnosisCircuit& x)
    {
        // Only circuits with at least two channels and no component can be swapped, on both sides.
        if (x.Component || x.Channels.size() < 2)
            return;
        for (const int a : x.Channels) {
            for (const tDiagnosisCircuit& y : In.OtherCircuits) {
                if (y.Component || y.Channels.size() < 2 || Explained.count(a))
                    continue;
                for (const int b : y.Channels)
                    if (!Explained.count(b) && Swapped(x, a, y, b))
                        Add("SWAPPED", {a, b}, "SWAPPED " + Pin(a) + " - " + Pin(b));
            }
        }
    }

    bool InStepCircuit(int b) const
    {
        return std::any_of(In.StepCircuits.begin(), In.StepCircuits.end(), [b](const tDiagnosisCircuit& c) {
            return std::find(c.Channels.begin(), c.Channels.end(), b) != c.Channels.end();
        });
    }

    bool ForeignTo(const tDiagnosisCircuit& x, int a, int b) const
    {
        return std::find(x.Channels.begin(), x.Channels.end(), b) == x.Channels.end() && Out(b) && Together(a, b);
    }

    /// A channel outside circuit x, out of its own window, reading with channel a; 0 when none.
    /// The function's other circuits are asked first; then any channel read that belongs to no
    /// circuit of the step, since in the signature phase a shorted channel leaves its own level
    /// for the circuit's whether or not a circuit of the function names it.
    int ForeignPartner(const tDiagnosisCircuit& x, int a) const
    {
        // The first match wins: other circuits in their given order, then channels in ascending
        // number.
        for (const tDiagnosisCircuit& y : In.OtherCircuits)
            for (const int b : y.Channels)
                if (ForeignTo(x, a, b))
                    return b;
        // Channels that belong to any circuit of the step are left out of this second scan.
        for (int b = 1; static_cast<size_t>(b) < In.Readings.size(); ++b)
            if (!InStepCircuit(b) && ForeignTo(x, a, b))
                return b;
        return 0;
    }

    bool ReadsWithExplained(int a) const
    {
        // A channel that reads with an already explained channel is taken as part of that finding
        // and gets none of its own.
        return std::any_of(Explained.begin(), Explained.end(), [&](int c) { return Together(a, c); });
    }

    void FindChannelFaults(const tDiagnosisCircuit& x)
    {
        for (const int a : x.Channels) {
            if (Explained.count(a) || ReadsWithExplained(a))
                continue;
            // Precedence for a channel: a foreign partner makes a SHORT. Otherwise, an
            // out-of-window channel is a VALUE fault in a component circuit and OPEN elsewhere. An
            // in-window channel with no partner gives nothing.
            if (const int b = ForeignPartner(x, a); b != 0 && !Explained.count(b)) {
                Add("SHORT", {a, b}, "SHORT " + Pin(a) + " - " + Pin(b));
            } else if (Out(a)) {
                const tChannelReading& r = *Reading(a);
                if (x.Component) {
                    char text[96];
                    // The fixed buffer bounds the text, e.g. " 3.41 V, WINDOW 2.90-3.30 V";
                    // snprintf truncates anything longer.
                    std::snprintf(text, sizeof text, " %.2f V, WINDOW %.2f-%.2f V", static_cast<double>(r.Volts),
                                  static_cast<double>(r.Lower), static_cast<double>(r.Upper));
                    Add("VALUE", {a}, "VALUE " + Pin(a) + text);
                    // Add builds the finding without a reading, so the VALUE reading is set on the
                    // finding just pushed.
                    Findings.back().Reading = r;
                } else {
                    Add("OPEN", {a}, "OPEN " + Pin(a));
                }
            }
        }
    }
};

bool Contains(const std::vector<tDiagnosisCircuit>& circuits, const tDiagnosisCircuit& c)
{
    // Only the channel lists are compared, in order; the Component flag is ignored.
    return std::any_of(circuits.begin(), circuits.end(),
                       [&](const tDiagnosisCircuit& k) { return k.Channels == c.Channels; });
}

/// The circuits of the function's diagnosed steps other than the step's own.
std::vector<tDiagnosisCircuit> FunctionCircuits(const tStepContext& C, const std::vector<tDiagnosisCircuit>& own)
{
    std::vector<tDiagnosisCircuit> others;
    const auto f = static_cast<size_t>(C.Run.iFuncCount);
    // iFuncCount indexes ltFuncList directly; values below 1 or past the end give no other
    // circuits.
    if (C.Run.iFuncCount < 1 || f >= C.Test.ltFuncList.size())
        return others;
    for (const auto& s : C.Test.ltFuncList[f]) {
        // Null steps and step kinds that are not diagnosed are skipped. Circuits already in the
        // step's own list, or collected from an earlier step, are dropped.
        if (!s || !IsDiagnosed(s->iType))
            continue;
        for (tDiagnosisCircuit& c : CircuitsOfCondition(s->sCnd))
            if (!Contains(own, c) && !Contains(others, c))
                others.push_back(std::move(c));
    }
    return others;
}

std::vector<tChannelReading> BoardReadings(const tStepContext& C)
{
    // One entry more than iChlNum so that the index equals the channel; a negative count leaves
    // only the unused entry 0.
    std::vector<tChannelReading> readings(static_cast<size_t>(std::max(C.Config.iChlNum, 0)) + 1);
    for (int i = 1; i <= C.Config.iChlNum; ++i) {
        const int b = BoardOfChannel(i);
        const bool used = Marked(C.Run.ltBrdUsed, b) || Marked(C.Run.ltBrdUsedFailOn, b);
        const bool live = Marked(C.Run.ltChlinTree, i) || Marked(C.Run.ltChlInTreeFailOn, i);
        const tPE2013* board = C.GetMem(static_cast<uint8_t>(b));
        // A channel stays at the default unread entry unless its board is used in the normal or
        // fail-on tree, the channel is in either tree, and the board object exists.
        if (!used || !live || board == nullptr)
            continue;
        const auto s = static_cast<uint8_t>(SubChannelOf(i));
        // Aggregate order is Read, Volts, InWindow, Lower, Upper; InWindow comes from
        // ReadsInLimits on the channel's flag.
        readings[static_cast<size_t>(i)] = {true, board->GetADValue(s), ReadsInLimits(board->GetFlag(s)),
                                            board->GetNewLower(s), board->GetNewUpper(s)};
    }
    return readings;
}

}  // namespace

std::vector<tDiagnosisCircuit> CircuitsOfCondition(const std::string& condition)
{
    // A condition the loader refuses never runs: it has no circuits to judge. An alternative
    // the run took off a condition may start with what stood between the "!" and its "[".
    const size_t open = condition.find('[');
    // Everything before the first '[' is cut off; a text with no '[' is read as an empty view.
    const tConditionRead read =
        ReadCondition(open == std::string::npos ? std::string_view() : std::string_view(condition).substr(open));
    std::vector<tDiagnosisCircuit> circuits;
    if (read.Fault)
        return circuits;
    for (const tConditionCircuit* circuit : AllCircuits(read.Condition)) {
        tDiagnosisCircuit c = DiagnosisCircuit(*circuit);
        // Circuits with no channel kept, such as a circuit holding only out-of-range values, are
        // left out.
        if (!c.Channels.empty())
            circuits.push_back(std::move(c));
    }
    return circuits;
}

std::vector<tFaultFinding> DiagnoseFaults(const tDiagnosisInput& input)
{
    return tJudge(input).Run();
}

tDiagnosisInput GatherDiagnosisInput(const tStepContext& C, const tStep& step)
{
    tDiagnosisInput input;
    input.StepCircuits = CircuitsOfCondition(step.sCnd);
    // Built after StepCircuits because the step's own circuits are excluded from it.
    input.OtherCircuits = FunctionCircuits(C, input.StepCircuits);
    // Without a present fail-on condition FailOnCircuits stays empty, and no fail-on short can be
    // found.
    if (C.Run.bFailOnConditionPresent)
        input.FailOnCircuits = CircuitsOfCondition(C.Run.sFailOnFound);
    input.Readings = BoardReadings(C);
    input.Cavity = C.Config.ltChlID;
    input.Circuit = C.Config.ltCirID;
    return input;
}

std::string DiagnosisLine(const std::vector<tFaultFinding>& findings)
{
    std::string line;
    for (const tFaultFinding& f : findings)
        line += (line.empty() ? "" : "; ") + f.Text;
    return line;
}
