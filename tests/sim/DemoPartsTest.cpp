// The demo part models against the demo test's windows: the boards are set as the demo's
// steps set them (signature state, then each circuit biased) and every channel the step
// judges must read inside its window on the good part; each faulty variant misses the
// windows it is made to miss.
#include "SimRig.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

constexpr int DEMO_CHANNELS = 24;
constexpr int DEMO_BOARDS = 3;
constexpr uint8_t NO_BIAS_CODE = 0;  ///< in a check: the channel is set to no bias

double Level(int channel)
{
    return 1.00 + 0.15 * (channel - 1);
}

struct tWindow {
    double Lo, Hi;
};

tWindow Own(int channel)
{
    return {Level(channel) - 0.3, Level(channel) + 0.3};
}

/// One board set-up of a demo step and the windows it is judged by.
struct tCheck {
    const char* Name;
    bool Signature;  ///< signature state (H1 everywhere) or bias phase (H5 everywhere)
    std::map<int, uint8_t> Codes;
    std::map<int, tWindow> Windows;
};

std::map<int, tWindow> Same(std::initializer_list<int> channels, tWindow w)
{
    std::map<int, tWindow> m;
    for (int c : channels)
        m[c] = w;
    return m;
}

std::map<int, tWindow> Join(std::map<int, tWindow> a, const std::map<int, tWindow>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

std::map<int, tWindow> OwnLevels(std::initializer_list<int> channels)
{
    std::map<int, tWindow> m;
    for (int c : channels)
        m[c] = Own(c);
    return m;
}

const tWindow FED = {11.7, 12.3};
const tWindow IDLE = {5.7, 6.3};
const tWindow GROUND = {0.0, 0.6};

std::vector<tCheck> DemoChecks()
{
    return {
        {"SIG-B signature",
         true,
         {{11, NO_BIAS_CODE}},
         Join(Same({10, 11}, Own(10)), OwnLevels({1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 21}))},
        {"SIG-A signature",
         true,
         {{6, NO_BIAS_CODE}, {8, NO_BIAS_CODE}, {9, NO_BIAS_CODE}},
         Join(Same({6, 7, 8, 9}, Own(7)), OwnLevels({1, 2, 3, 4, 5, 10, 11, 16, 17, 18, 21}))},
        {"LAMP signature", true, {{13, NO_BIAS_CODE}}, Join(Same({12, 13}, Own(12)), OwnLevels({23, 24}))},
        {"BLEED signature", true, {{24, NO_BIAS_CODE}}, Join(Same({23, 24}, {4.00, 4.60}), OwnLevels({12, 13}))},
        {"GROUND signature", true, {{19, N1}, {20, NO_BIAS_CODE}}, Same({19, 20}, GROUND)},
        {"BATT biased",
         false,
         {{1, P2}},
         Join(Same({1, 2, 3}, FED), Same({4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 21}, IDLE))},
        {"IGN biased",
         false,
         {{5, P2}},
         Join(Same({4, 5}, FED), Same({1, 2, 3, 6, 7, 8, 9, 10, 11, 16, 17, 18, 21}, IDLE))},
        {"SIG-A biased", false, {{7, P2}}, Join(Same({6, 7, 8, 9}, FED), Same({10, 16, 22}, IDLE))},
        {"LAMP biased", false, {{12, P1}, {13, N3}}, Join({{12, FED}, {13, {8.32, 8.81}}}, Same({23, 24}, IDLE))},
        {"BLEED biased", false, {{23, P2}}, Join({{23, FED}, {24, {8.50, 9.50}}}, Same({12, 13}, IDLE))},
        {"DIODE biased", false, {{14, P2}}, {{14, FED}, {15, {11.0, 11.6}}, {21, IDLE}, {22, IDLE}}},
        {"GROUND biased", false, {{19, N1}, {20, P3}}, {{19, GROUND}, {20, {7.55, 8.10}}}},
    };
}

/// Sets the demo's three boards for a check and returns the checks' channels out of window.
std::vector<int> Misses(tSimRig& rig, const tCheck& check)
{
    for (int b = 1; b <= DEMO_BOARDS; ++b) {
        tPE2013& board = *rig.Boards[b];
        if (check.Signature)
            board.SetBias(0xFFFF, 0x5555, 0x5555, 0xFF);
        else
            board.SetBias(0xFFFF, 0x0000, 0x0000, 0x00);
        for (const auto& [channel, code] : check.Codes) {
            if ((channel - 1) / 8 + 1 != b)
                continue;
            const uint8_t s = static_cast<uint8_t>((channel - 1) % 8 + 1);
            if (code == NO_BIAS_CODE)
                board.SetToNoBias(s);
            else
                board.Biasing(s, code);
        }
        EXPECT_EQ(rig.Command(b, 1), 2);
    }
    std::vector<int> misses;
    for (int b = 1; b <= DEMO_BOARDS; ++b) {
        EXPECT_EQ(rig.Read(b), 0);
        for (uint8_t s = 1; s <= 8; ++s) {
            const int channel = (b - 1) * 8 + s;
            const auto w = check.Windows.find(channel);
            const double v = rig.Boards[b]->GetADValue(s);
            if (w != check.Windows.end() && (v < w->second.Lo || v > w->second.Hi))
                misses.push_back(channel);
        }
    }
    return misses;
}

/// The checks a model misses, by name.
std::set<std::string> MissedChecks(const std::string& file)
{
    tSimRig rig(LoadPartModel(std::string(SIM_PARTS_DIR) + "/" + file));
    std::set<std::string> missed;
    for (const tCheck& check : DemoChecks()) {
        const std::vector<int> m = Misses(rig, check);
        if (!m.empty())
            missed.insert(check.Name);
    }
    return missed;
}

TEST(SimDemoParts, TheGoodPartMeetsEveryWindow)
{
    EXPECT_EQ(MissedChecks("demo-good.json"), std::set<std::string>{});
}

TEST(SimDemoParts, EachFaultyPartMissesWhereItShould)
{
    const struct {
        const char* File;
        std::set<std::string> Missed;
    } CASES[] = {
        {"demo-open-wire.json", {"SIG-A signature", "SIG-A biased"}},
        {"demo-short.json", {"SIG-B signature", "SIG-A signature", "BATT biased"}},
        {"demo-swapped-pins.json", {"SIG-B signature", "SIG-A signature"}},
        {"demo-resistor-out.json", {"LAMP biased"}},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(MissedChecks(c.File), c.Missed) << c.File;
}

TEST(SimDemoParts, TheGoodPartsLevelsAreTheDemoChannelDefaults)
{
    const tPartModel m = LoadPartModel(std::string(SIM_PARTS_DIR) + "/demo-good.json");
    for (int c = 1; c <= DEMO_CHANNELS; ++c)
        EXPECT_NEAR(m.SignatureLevels[static_cast<size_t>(c)], Level(c), 1e-9) << c;
}

}  // namespace
