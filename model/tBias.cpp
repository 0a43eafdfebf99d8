#include "model/tBias.h"

#include <cmath>

#include "boards/BiasCodes.h"

namespace {

constexpr int FRACTION_BITS = 12;
constexpr double LIMIT_WORD_MAX_VOLTS = 16.0 - 1.0 / 4096.0;

/// What the nominal voltage of a biased channel follows.
enum class tBiasKind { GROUND, PULL_DOWN, FEED, PULL_UP, FED, GROUND_OR_FED, HALF, OTHER };

struct tBiasVolts {
    uint8_t Code;
    tBiasKind Kind;
    double Resistor;  // the pull resistor in ohms (pull-down and pull-up codes)
};

// code, kind, pull resistor
constexpr tBiasVolts BIAS_VOLTS[] = {
    {N1, tBiasKind::GROUND, 0},
    {N2, tBiasKind::PULL_DOWN, 249},
    {N3, tBiasKind::PULL_DOWN, 2490},
    {N4, tBiasKind::PULL_DOWN, 24900},
    {N5, tBiasKind::PULL_DOWN, 249000},
    {P1, tBiasKind::FEED, 0},
    {P2, tBiasKind::PULL_UP, 249},
    {P3, tBiasKind::PULL_UP, 2490},
    {P4, tBiasKind::PULL_UP, 24900},
    {P5, tBiasKind::PULL_UP, 249000},
    {H2, tBiasKind::FED, 0},
    {H3, tBiasKind::GROUND_OR_FED, 0},
    {H4, tBiasKind::HALF, 0},
    {H5, tBiasKind::FED, 0},
};

/// The row of a code, or the OTHER row for H1 and codes not in the table (0.3 V, no fields).
tBiasVolts FindBiasVolts(uint8_t code)
{
    for (const tBiasVolts& row : BIAS_VOLTS)
        if (row.Code == code)
            return row;
    return {code, tBiasKind::OTHER, 0};
}

/// Nominal voltage of a channel with feed voltage V0 and circuit resistance R.
double NominalVolts(const tBiasVolts& bias, double V0, double R, bool bGrnd)
{
    switch (bias.Kind) {
    case tBiasKind::PULL_DOWN:
        return V0 * bias.Resistor / (R + bias.Resistor);
    case tBiasKind::PULL_UP:
        return bGrnd ? V0 * R / (R + bias.Resistor) : V0;
    case tBiasKind::GROUND_OR_FED:
        return bGrnd ? WINDOW_VOLTS : V0;
    case tBiasKind::FEED:
    case tBiasKind::FED:
        return V0;
    case tBiasKind::HALF:
        return 6.0;
    case tBiasKind::GROUND:
    case tBiasKind::OTHER:
        break;
    }
    return WINDOW_VOLTS;
}

}  // namespace

uint16_t LimitWord(double fLimit)
{
    if (!(fLimit > 0))
        return 0;  // also NaN
    if (fLimit > LIMIT_WORD_MAX_VOLTS)
        fLimit = LIMIT_WORD_MAX_VOLTS;
    const int a = static_cast<int>(fLimit);
    const double f = std::fabs(fLimit - a);
    // The twelve fraction bits taken greedily from 1/2 down to 1/4096, never rounded: scaling
    // by a power of two is exact, so this is the same truncation in one step.
    const unsigned bits = static_cast<unsigned>(std::floor(f * (1 << FRACTION_BITS)));
    const unsigned low = static_cast<unsigned>(a) * 16u + (bits >> 8);
    const unsigned high = bits & 0xFFu;
    return static_cast<uint16_t>((high << 8) | (low & 0xFFu));
}

double LimitWordVolts(uint16_t word)
{
    const unsigned value = ((word & 0xFFu) << 8) | (word >> 8);
    return value / 4096.0;
}

uint8_t GetBiasForNextChlInCir(int ARst, bool bGrndRst)
{
    // upper bound of R (ohms), code in a grounded circuit, code otherwise
    struct tBand {
        int UpTo;
        uint8_t Grounded;
        uint8_t Fed;
    };
    static constexpr tBand BANDS[] = {
        {999, P2, N2},
        {9999, P3, N3},
        {100000, P4, N4},
        {2000000, P5, N5},
    };
    if (ARst < 0)
        return N1;
    for (const tBand& band : BANDS)
        if (ARst <= band.UpTo)
            return bGrndRst ? band.Grounded : band.Fed;
    return N1;
}

std::string_view GetChannelFromCircuit(std::string_view& sCir)
{
    const size_t comma = sCir.find(',');
    const std::string_view sChl = sCir.substr(0, comma);
    sCir = comma == std::string_view::npos ? std::string_view() : sCir.substr(comma + 1);
    return sChl;
}

void GetChannelFromCircuit(std::string& sCir, std::string& sChl)
{
    std::string_view rest = sCir;
    sChl = GetChannelFromCircuit(rest);
    sCir = std::string(rest);
}

tBias::tBias(uint8_t iChl, uint8_t iBias, uint8_t AxPer, bool bDiode, float VoltDrop, int AResist, bool bFeed_,
             bool bGrnd_)
        : iSpecialCond(bDiode ? DIODE : 0), bFeed(bFeed_), bGrnd(bGrnd_), Channel(iChl), BiasNumber(iBias)
{
    const tBiasVolts bias = FindBiasVolts(iBias);
    if (bias.Kind != tBiasKind::OTHER) {
        const tBiasCode fields = BoardBiasFields(iBias);
        const unsigned s = (iChl - 1u) % 8u + 1u;
        iHardFeed = static_cast<uint16_t>(fields.HardFeed << (2 * (s - 1)));
        if (s <= 4)
            iBiasMap56 = static_cast<uint16_t>(fields.BiasMap << (4 * (s - 1)));
        else
            iBiasMap34 = static_cast<uint16_t>(fields.BiasMap << (4 * (s - 5)));
    }

    const double V0 = bDiode ? FEED_VOLTS - VoltDrop : FEED_VOLTS;
    const double R = AResist;
    const double V = NominalVolts(bias, V0, R, bGrnd);
    const double o = AxPer / 100.0;
    const double RB = bias.Resistor;
    if (AxPer == PLAIN_WINDOW_PERCENT) {
        iNewUpper = cv(V + WINDOW_VOLTS);
        iNewLower = cv(V - WINDOW_VOLTS);
    } else if (bias.Kind == tBiasKind::PULL_DOWN) {
        iNewUpper = cv(V0 * RB / (R - R * o + RB));
        iNewLower = cv(V0 * RB / (R + R * o + RB));
    } else if (bias.Kind == tBiasKind::PULL_UP && bGrnd) {
        iNewUpper = cv(V0 * R * (1 + o) / (R * (1 + o) + RB));
        iNewLower = cv(V0 * R * (1 - o) / (R * (1 - o) + RB));
    } else if (bias.Kind == tBiasKind::PULL_UP) {
        iNewUpper = cv(V0 + WINDOW_VOLTS);
        iNewLower = cv(V0 - WINDOW_VOLTS);
    } else {
        iNewUpper = cv(V + WINDOW_VOLTS);
        iNewLower = cv(V - WINDOW_VOLTS);
    }
}
