// The load-time readers of a step's condition: circuits into bias conditions and signatures,
// and the saved bias words of the 12 V four-wire and the ratio steps.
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

/// One circuit, read and checked before anything is written.
struct tCircuitPlan {
    std::vector<tNodePlan> Nodes;
    std::string Channels; // channel string of the circuit
    float Drop = 0;       // drop value at the end of the circuit
};

/// Reads circuits one token at a time; every check happens here, so a condition that cannot
/// be built changes nothing.
class tCircuitReader {
public:
    tCircuitReader(const std::string& sCnd, int iChlNum) : FCnd(sCnd), FChlNum(iChlNum) {}

    std::vector<tCircuitPlan> ReadAll()
    {
        if (FCnd.empty() || FCnd.front() != '[')
            throw tStepError("CONDITION DOES NOT BEGIN WITH [", FCnd);
        std::vector<tCircuitPlan> circuits;
        size_t open = 0;
        while ((open = FCnd.find('[', open)) != std::string::npos) {
            const size_t close = FCnd.find(']', open + 1);
            if (close == std::string::npos)
                throw tStepError("CIRCUIT NOT CLOSED WITH ]", FCnd.substr(open));
            circuits.push_back(ReadCircuit(FCnd.substr(open + 1, close - open - 1)));
            open = close + 1;
        }
        return circuits;
    }

private:
    const std::string& FCnd;
    int FChlNum;

    tCircuitPlan ReadCircuit(const std::string& text)
    {
        if (text.empty())
            throw tStepError("EMPTY CIRCUIT", "[]");
        tCircuitPlan circuit;
        circuit.Channels.assign(static_cast<size_t>(FChlNum), '0');
        int resist = 0;
        bool diode = false;
        bool grounded = false;
        bool nextIsFeed = true;
        std::string rest = text;
        std::string token;
        while (!rest.empty()) {
            GetChannelFromCircuit(rest, token);
            if (token.empty())
                throw tStepError("EMPTY TOKEN IN CIRCUIT", "[" + text + "]");
            const char kind = token.front();
            const std::string value = token.substr(1);
            if (IsDigit(kind)) {
                const uint8_t chl = Channel(token, text);
                if (nextIsFeed) {
                    const uint8_t code = text.find(",r") != std::string::npos ? P1 : P2;
                    Add(circuit, {chl, code, diode, circuit.Drop, resist, true, false});
                } else {
                    Add(circuit, {chl, H5, diode, circuit.Drop, resist, false, grounded});
                }
            } else if (kind == 'g') {
                const uint8_t chl = Channel(value, text);
                const bool resistFollows = rest.find('r') != std::string::npos;
                if (resistFollows)
                    grounded = true;
                Add(circuit, {chl, resistFollows ? N1 : H3, diode, circuit.Drop, resist, true, true});
            } else if (kind == 'o') {
                Add(circuit, {Channel(value, text), P2, diode, circuit.Drop, resist, true, false});
            } else if (kind == 'r') {
                resist = Number(value, token);
                if (rest.empty())
                    throw tStepError("RESISTANCE WITHOUT ITS CHANNEL", "[" + text + "]");
                GetChannelFromCircuit(rest, token);
                const uint8_t chl = Channel(token, text);
                Add(circuit, {chl, GetBiasForNextChlInCir(resist, grounded), diode, circuit.Drop, resist, false,
                              grounded});
            } else if (kind == 'd') {
                circuit.Drop = static_cast<float>(Number(value, token)) / 10.0f;
                diode = true;
            } else if (kind == 'l') {
                circuit.Drop = static_cast<float>(Number(value, token)) / 10.0f;
            } else {
                throw tStepError("UNKNOWN TOKEN IN CIRCUIT", token);
            }
            nextIsFeed = false;
        }
        return circuit;
    }

    /// A channel token: decimal digits naming a channel of the station.
    uint8_t Channel(const std::string& digits, const std::string& circuit) const
    {
        bool plain = !digits.empty();
        for (const char c : digits)
            plain = plain && IsDigit(c);
        const std::optional<int> chl = plain ? ToInt(digits) : std::nullopt;
        if (!chl)
            throw tStepError("CHANNEL DOES NOT CONVERT", digits.empty() ? "[" + circuit + "]" : digits);
        if (*chl < 1 || *chl > FChlNum)
            throw tStepError("CHANNEL " + std::to_string(*chl) + " OUTSIDE 1 TO " + std::to_string(FChlNum),
                             "[" + circuit + "]");
        return static_cast<uint8_t>(*chl);
    }

    static int Number(const std::string& value, const std::string& token)
    {
        const std::optional<int> number = NumberBeforeColon(value);
        if (!number)
            throw tStepError("NUMBER DOES NOT CONVERT", token);
        return *number;
    }

    static void Add(tCircuitPlan& circuit, const tNodePlan& node)
    {
        circuit.Nodes.push_back(node);
        circuit.Channels[node.Channel - 1u] = '1';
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

} // namespace

std::string tStep::SpecifyCircuits(tBiasList& AList, const std::string& ChlStep)
{
    const std::vector<tCircuitPlan> circuits = tCircuitReader(sCnd, ChannelCount()).ReadAll();
    if (AList.size() < static_cast<size_t>(ChannelCount()) + 1)
        AList.resize(static_cast<size_t>(ChannelCount()) + 1);
    std::string result = ChlStep;
    result.resize(static_cast<size_t>(ChannelCount()), '0');
    const uint8_t percent = static_cast<uint8_t>(iPer);
    for (const tCircuitPlan& circuit : circuits) {
        for (const tNodePlan& node : circuit.Nodes) {
            newnode(node.Channel, node.Code, percent, node.Diode, node.Drop, node.Resist, node.Feed, node.Grnd,
                    AList);
            result[node.Channel - 1u] = '1';
        }
        SpecifySigniture(circuit.Channels, AList, circuit.Drop);
    }
    return result;
}

void tStep::newnode(uint8_t iChl, uint8_t iBias, uint8_t AxPer, bool bDiode, float VoltDrop, int ARst, bool bFeed,
                    bool bGrnd, tBiasList& AList)
{
    if (iChl < AList.size())
        AList[iChl] = tBias(iChl, iBias, AxPer, bDiode, VoltDrop, ARst, bFeed, bGrnd);
}

void tStep::SpecifySigniture(const std::string& ChlInPath, const tBiasList& AList, float voltDrop)
{
    const auto conditionOf = [&AList](size_t chl) -> const tBias* {
        return chl < AList.size() && AList[chl] ? &*AList[chl] : nullptr;
    };
    size_t feed = 0;
    for (size_t i = 1; i <= ChlInPath.size() && feed == 0; ++i)
        if (ChlInPath[i - 1] == '1' && conditionOf(i) && conditionOf(i)->bFeed)
            feed = i;
    const double fed = Def[feed];
    for (size_t i = 1; i <= ChlInPath.size(); ++i) {
        const tBias* bias = conditionOf(i);
        const size_t board = (i - 1) / 8 + 1;
        if (ChlInPath[i - 1] != '1' || bias == nullptr || board >= ltSigList.size())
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
