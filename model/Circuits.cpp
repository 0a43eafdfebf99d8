// The load-time readers of a step's condition: circuits into bias conditions and signatures,
// and the saved bias words of the 12 V four-wire and the ratio steps.
#include <algorithm>
#include <bit>
#include <cstdint>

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
    float Drop = 0;  // drop value at the end of the circuit
};

/// The whole condition, read and checked.
struct tConditionPlan {
    std::vector<tNodePlan> Nodes;
    std::vector<tCircuitPlan> Circuits;
};

/// Reads circuits one token at a time; every check happens here, so a condition that cannot
/// be built changes nothing.
class tCircuitReader {
public:
    tCircuitReader(const std::string& sCnd, int iChlNum) : FCnd(sCnd), FChlNum(iChlNum) {}

    /// Fills plan (emptied first; its storage is reused from one step to the next).
    void ReadAll(tConditionPlan& plan)
    {
        plan.Nodes.clear();
        plan.Circuits.clear();
        if (FCnd.empty() || FCnd.front() != '[')
            throw tStepError("CONDITION DOES NOT BEGIN WITH [", FCnd);
        size_t open = 0;
        while ((open = FCnd.find('[', open)) != std::string::npos) {
            const size_t close = FCnd.find(']', open + 1);
            if (close == std::string::npos)
                throw tStepError("CIRCUIT NOT CLOSED WITH ]", FCnd.substr(open));
            plan.Circuits.push_back(ReadCircuit(std::string_view(FCnd).substr(open + 1, close - open - 1), plan.Nodes));
            open = close + 1;
        }
    }

private:
    const std::string& FCnd;
    int FChlNum;

    tCircuitPlan ReadCircuit(std::string_view text, std::vector<tNodePlan>& nodes)
    {
        if (text.empty())
            throw tStepError("EMPTY CIRCUIT", "[]");
        if (text.back() == ',')  // the token after the last comma is empty
            throw tStepError("EMPTY TOKEN IN CIRCUIT", Bracketed(text));
        tCircuitPlan circuit;
        circuit.FirstNode = nodes.size();
        int resist = 0;
        bool diode = false;
        bool grounded = false;
        bool nextIsFeed = true;
        const auto add = [&](uint8_t chl, uint8_t code, bool feed, bool ground) {
            nodes.push_back({chl, code, diode, circuit.Drop, resist, feed, ground});
            circuit.Channels |= tChannelMask{1} << chl;
        };
        std::string_view rest = text;
        while (!rest.empty()) {
            std::string_view token = GetChannelFromCircuit(rest);
            if (token.empty())
                throw tStepError("EMPTY TOKEN IN CIRCUIT", Bracketed(text));
            const char kind = token.front();
            const std::string_view value = token.substr(1);
            if (IsDigit(kind)) {
                const uint8_t chl = Channel(token, text);
                if (nextIsFeed)
                    add(chl, text.find(",r") != std::string_view::npos ? P1 : P2, true, false);
                else
                    add(chl, H5, false, grounded);
            } else if (kind == 'g') {
                const uint8_t chl = Channel(value, text);
                const bool resistFollows = rest.find('r') != std::string_view::npos;
                if (resistFollows)
                    grounded = true;
                add(chl, resistFollows ? N1 : H3, true, true);
            } else if (kind == 'o') {
                add(Channel(value, text), P2, true, false);
            } else if (kind == 'r') {
                resist = Number(value, token);
                if (rest.empty())
                    throw tStepError("RESISTANCE WITHOUT ITS CHANNEL", Bracketed(text));
                token = GetChannelFromCircuit(rest);
                add(Channel(token, text), GetBiasForNextChlInCir(resist, grounded), false, grounded);
            } else if (kind == 'd') {
                circuit.Drop = static_cast<float>(Number(value, token)) / 10.0f;
                diode = true;
            } else if (kind == 'l') {
                circuit.Drop = static_cast<float>(Number(value, token)) / 10.0f;
            } else {
                throw tStepError("UNKNOWN TOKEN IN CIRCUIT", std::string(token));
            }
            nextIsFeed = false;
        }
        circuit.EndNode = nodes.size();
        return circuit;
    }

    static std::string Bracketed(std::string_view circuit) { return "[" + std::string(circuit) + "]"; }

    /// A channel token: decimal digits naming a channel of the station.
    uint8_t Channel(std::string_view digits, std::string_view circuit) const
    {
        bool plain = !digits.empty();
        for (const char c : digits)
            plain = plain && IsDigit(c);
        const std::optional<int> chl = plain ? ToInt(digits) : std::nullopt;
        if (!chl)
            throw tStepError("CHANNEL DOES NOT CONVERT", digits.empty() ? Bracketed(circuit) : std::string(digits));
        if (*chl < 1 || *chl > FChlNum)
            throw tStepError("CHANNEL " + std::to_string(*chl) + " OUTSIDE 1 TO " + std::to_string(FChlNum),
                             Bracketed(circuit));
        return static_cast<uint8_t>(*chl);
    }

    static int Number(std::string_view value, std::string_view token)
    {
        const std::optional<int> number = NumberBeforeColon(value);
        if (!number)
            throw tStepError("NUMBER DOES NOT CONVERT", std::string(token));
        return *number;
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
    tCircuitReader(sCnd, ChannelCount()).ReadAll(plan);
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
