// The load-time readers of a step's condition: circuits into bias conditions and signatures,
// and the saved bias words of the 12 V four-wire and the ratio steps.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "model/ConditionText.h"
#include "model/Globals.h"
#include "model/StepText.h"
#include "model/tStep.h"

namespace {

/// One channel token of a circuit, as newnode will get it.
struct tNodePlan {
    uint8_t Channel;
    uint8_t Code;
    bool Diode;
    float Drop;
    int Resist;
    bool Feed;
    bool Grnd;
};

/// The channels of one circuit, bit i for channel i (channels 1 to 48 fit).
using tChannelMask = uint64_t;

/// One circuit, read and checked before anything is written: its nodes are
/// nodes[FirstNode .. EndNode).
struct tCircuitPlan {
    size_t FirstNode = 0;
    size_t EndNode = 0;
    tChannelMask Channels = 0;
    float Drop = 0;  // drop value so far; at the end, the circuit's
};

/// The whole condition, read and checked.
struct tConditionPlan {
    std::vector<tNodePlan> Nodes;
    std::vector<tCircuitPlan> Circuits;
};

/// Builds the plan of a condition from its tokens; every check happens here, so a condition
/// that cannot be built changes nothing.
class tCircuitPlanner {
public:
    explicit tCircuitPlanner(int iChlNum) : FChlNum(iChlNum) {}

    /// Fills plan (emptied first; its storage is reused from one step to the next).
    void ReadAll(const std::string& sCnd, tConditionPlan& plan)
    {
        plan.Nodes.clear();
        plan.Circuits.clear();
        const tConditionRead read = ReadCondition(sCnd);
        if (read.Fault)
            throw tStepError(read.Fault->Reason, read.Fault->Text);
        for (const tConditionCircuit* circuit : AllCircuits(read.Condition))
            plan.Circuits.push_back(PlanCircuit(*circuit, plan.Nodes));
    }

private:
    int FChlNum;

    /// The bias condition of every channel token, in the order the tokens stand.
    tCircuitPlan PlanCircuit(const tConditionCircuit& circuit, std::vector<tNodePlan>& nodes) const
    {
        tCircuitPlan plan;
        plan.FirstNode = nodes.size();
        int resist = 0;
        bool diode = false;
        bool grounded = false;
        const std::vector<tConditionToken>& tokens = circuit.Tokens;
        const auto add = [&](const tConditionToken& token, uint8_t code, bool feed, bool ground) {
            const uint8_t chl = Channel(token, circuit);
            nodes.push_back({chl, code, diode, plan.Drop, resist, feed, ground});
            plan.Channels |= tChannelMask{1} << chl;
        };
        // The feed is fed hard (P1) when a resistance follows it in the circuit.
        const bool resisted = std::any_of(tokens.begin() + (tokens.empty() ? 0 : 1), tokens.end(),
                                          [](const tConditionToken& t) { return t.Kind == tTokenKind::Resistance; });
        for (size_t k = 0; k < tokens.size(); ++k) {
            const tConditionToken& token = tokens[k];
            switch (token.Kind) {
            case tTokenKind::Channel:
                if (k == 0)
                    add(token, resisted ? P1 : P2, true, false);
                else
                    add(token, H5, false, grounded);
                break;
            case tTokenKind::Ground: {
                const bool resistFollows = LetterRFollows(tokens, k);
                if (resistFollows)
                    grounded = true;
                add(token, resistFollows ? N1 : H3, true, true);
                break;
            }
            case tTokenKind::Open:
                add(token, P2, true, false);
                break;
            case tTokenKind::Resistance:
                // The reader puts the channel the resistance is expected to right after it.
                resist = token.Value;
                add(tokens[++k], GetBiasForNextChlInCir(resist, grounded), false, grounded);
                break;
            case tTokenKind::Diode:
                plan.Drop = static_cast<float>(token.Value) / 10.0f;
                diode = true;
                break;
            case tTokenKind::Level:
                plan.Drop = static_cast<float>(token.Value) / 10.0f;
                break;
            }
        }
        plan.EndNode = nodes.size();
        return plan;
    }

    /// The letter r stands somewhere in the circuit's text after token k: a resistance, or an
    /// r in a value's note.
    static bool LetterRFollows(const std::vector<tConditionToken>& tokens, size_t k)
    {
        return std::any_of(tokens.begin() + static_cast<std::ptrdiff_t>(k) + 1, tokens.end(),
                           [](const tConditionToken& t) {
                               return t.Kind == tTokenKind::Resistance || t.Note.find('r') != std::string::npos;
                           });
    }

    /// A channel token's channel, within the station's channels.
    uint8_t Channel(const tConditionToken& token, const tConditionCircuit& circuit) const
    {
        if (token.Value < 1 || token.Value > FChlNum)
            throw tStepError("CHANNEL " + std::to_string(token.Value) + " OUTSIDE 1 TO " + std::to_string(FChlNum),
                             WriteCircuit(circuit));
        return static_cast<uint8_t>(token.Value);
    }
};

/// The text after the first "&" of a condition; a step that needs it throws without one.
std::string TextAfterAmpersand(const std::string& sCnd, const char* what)
{
    const size_t amp = sCnd.find('&');
    if (amp == std::string::npos)
        throw tStepError(std::string(what) + " WITHOUT ITS & PART", sCnd);
    return sCnd.substr(amp + 1);
}

}  // namespace

std::string tStep::SpecifyCircuits(tBiasList& AList, const std::string& ChlStep, const tChannelDefaults& Def)
{
    // Loading reads thousands of conditions one after another on the window's thread: the
    // plan's storage is kept and reused.
    static thread_local tConditionPlan plan;
    tCircuitPlanner(ChannelCount()).ReadAll(sCnd, plan);
    if (AList.size() < static_cast<size_t>(ChannelCount()) + 1)
        AList.resize(static_cast<size_t>(ChannelCount()) + 1);
    std::string result = ChlStep;
    result.resize(static_cast<size_t>(ChannelCount()), '0');
    const uint8_t percent = static_cast<uint8_t>(iPer);
    for (const tCircuitPlan& circuit : plan.Circuits) {
        for (size_t n = circuit.FirstNode; n < circuit.EndNode; ++n) {
            const tNodePlan& node = plan.Nodes[n];
            newnode(node.Channel, node.Code, percent, node.Diode, node.Drop, node.Resist, node.Feed, node.Grnd, AList);
            result[node.Channel - 1u] = '1';
        }
        WriteSignature(circuit.Channels, AList, circuit.Drop, Def);
    }
    return result;
}

void tStep::newnode(uint8_t iChl, uint8_t iBias, uint8_t AxPer, bool bDiode, float VoltDrop, int ARst, bool bFeed,
                    bool bGrnd, tBiasList& AList)
{
    if (iChl < AList.size())
        AList[iChl] = tBias(iChl, iBias, AxPer, bDiode, VoltDrop, ARst, bFeed, bGrnd);
}

void tStep::SpecifySigniture(const std::string& ChlInPath, const tBiasList& AList, float voltDrop,
                             const tChannelDefaults& Def)
{
    uint64_t channels = 0;
    for (size_t i = 1; i <= ChlInPath.size() && i < 64; ++i)
        if (ChlInPath[i - 1] == '1')
            channels |= uint64_t{1} << i;
    WriteSignature(channels, AList, voltDrop, Def);
}

void tStep::WriteSignature(uint64_t channels, const tBiasList& AList, float voltDrop, const tChannelDefaults& Def)
{
    const auto conditionOf = [&AList](size_t chl) -> const tBias* {
        return chl < AList.size() && AList[chl] ? &*AList[chl] : nullptr;
    };
    const size_t last = std::min<size_t>(static_cast<size_t>(ChannelCount()), 63);
    const uint64_t inRange = last >= 63 ? ~uint64_t{1} : ((uint64_t{1} << (last + 1)) - 2);
    channels &= inRange;
    size_t feed = 0;
    for (uint64_t rest = channels; rest != 0 && feed == 0; rest &= rest - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(rest));
        if (conditionOf(i) && conditionOf(i)->bFeed)
            feed = i;
    }
    const double fed = feed < Def.size() ? Def[feed] : 0.0;
    for (uint64_t rest = channels; rest != 0; rest &= rest - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(rest));
        const tBias* bias = conditionOf(i);
        const size_t board = (i - 1) / 8 + 1;
        if (bias == nullptr || board >= ltSigList.size())
            continue;
        tSigniture& sig = ltSigList[board];
        const size_t s = (i - 1) % 8 + 1;
        if (bias->iSpecialCond == DIODE) {
            sig.volt[s] = cv(fed - voltDrop / 2.0);
            sig.Upper[s] = cv(fed + WINDOW_VOLTS - voltDrop / 2.0);
            sig.Lower[s] = cv(fed - WINDOW_VOLTS - voltDrop);
        } else if (bias->bGrnd) {
            sig.volt[s] = 0;
            sig.Upper[s] = cv(2 * WINDOW_VOLTS);
            sig.Lower[s] = 0;
        } else {
            sig.volt[s] = cv(fed);
            sig.Upper[s] = cv(fed + WINDOW_VOLTS);
            sig.Lower[s] = cv(fed - WINDOW_VOLTS);
        }
    }
}

void tStep::Specify12Volt()
{
    const std::string fourWire = TextAfterAmpersand(sCnd, "12 V STEP");
    const size_t amp = sCnd.find('&');
    const size_t comma = sCnd.find(',');
    const size_t end = comma < amp ? comma : amp;
    const int fed = CheckedChannel(sCnd.substr(0, end), sCnd);

    BiasStore = std::make_unique<tBiasSave>(static_cast<uint8_t>(BoardCount()));
    for (int b = 1; b <= BoardCount(); ++b)
        BiasStore->SetBoardBias(0xFFFF, 0xFFFF, 0xFFFF, 0, static_cast<uint8_t>(b));
    limits[1] = fed;
    BiasStore->Biasing(static_cast<uint8_t>(fed), P1);
    sCnd = fourWire;
}

void tStep::SpecifyEVO()
{
    constexpr size_t RATIO_CHANNELS = 3;
    constexpr size_t RATIO_PERCENTAGES = 4;
    const std::string percentages = TextAfterAmpersand(sCnd, "RATIO STEP");
    const std::string head = sCnd.substr(0, sCnd.find('&'));
    const std::vector<std::string> channels = SplitCommas(head);
    if (channels.size() != RATIO_CHANNELS)
        throw tStepError("RATIO STEP NEEDS THREE CHANNELS", head);
    const int c1 = CheckedChannel(channels[0], head);
    const int c2 = CheckedChannel(channels[1], head);
    const int c3 = CheckedChannel(channels[2], head);
    const std::vector<std::string> percents = SplitCommas(percentages);
    if (percents.size() != RATIO_PERCENTAGES)
        throw tStepError("RATIO STEP NEEDS FOUR PERCENTAGES", percentages);
    for (const std::string& percent : percents)
        if (!ToInt(percent))
            throw tStepError("PERCENTAGE DOES NOT CONVERT", percent);

    BiasStore = std::make_unique<tBiasSave>(static_cast<uint8_t>(BoardCount()));
    for (int b = 1; b <= BoardCount(); ++b)
        BiasStore->SetBoardBias(0xFFFF, 0x3333, 0x3333, 0, static_cast<uint8_t>(b));
    limits[1] = c1;
    limits[2] = c2;
    limits[3] = c3;
    BiasStore->Biasing(static_cast<uint8_t>(c3), N1);
    BiasStore->Biasing(static_cast<uint8_t>(c1), P1);
    BiasStore->Biasing(static_cast<uint8_t>(c2), N4);
    sCnd = percentages;
}
