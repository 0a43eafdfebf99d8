// Live channel colours: grouping by agreeing readings, the palette, lone channels, the feed
// rule, freeing colours and the repaint rule. Passes are fed the way the comparison pass does:
// every channel of the tree in order, then the end of the pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineStation.h"
#include "model/Globals.h"
#include "platform/Clock.h"
#include "platform/ScreenModel.h"

namespace {

constexpr int NO_NET = 198;  // never listened on: these tests make no exchange

// Lime, blue, yellow: no palette colour equals the red handed out when none is free.
const std::vector<std::string> PALETTE = {"00FF00", "FF0000", "00FFFF"};

/// A station with gray lamps, a palette and every channel in the live tree, and one
/// conductivity step whose colour display is live.
struct tColorRig {
    explicit tColorRig(int channels = 8, const std::vector<std::string>& palette = PALETTE)
            : St(NO_NET, channels), Step(St.Step(STEP_CONDUCTIVITY))
    {
        St.ltCirs.assign(1, "");
        for (int k = 1; k <= channels; ++k) {
            const std::string name = "ltCirs" + std::to_string(k);
            St.Screen.Add(name, tElementKind::Lamp).Color = clGray;
            St.ltCirs.push_back(name);
        }
        St.ltChlCol.assign(static_cast<size_t>(channels) + 1, "0");
        St.ltColList.assign(1, "");
        St.ltColList.insert(St.ltColList.end(), palette.begin(), palette.end());
        St.ltColUsed.assign(palette.size(), '0');
        St.ltChlinTree.assign(static_cast<size_t>(channels), '1');
        Step.bSig = true;
        St.ChangeDelay = CHANGE_DELAY / MILLIPERDAY;
    }

    /// One pass: readings[i - 1] for channel i, channels outside the tree skipped.
    /// True when the readings changed the display (before the end of the pass).
    bool Pass(const std::vector<float>& readings)
    {
        std::string alone(static_cast<size_t>(St.iChlNum), '1');
        bool changed = false;
        for (int i = 1; i <= static_cast<int>(readings.size()); ++i)
            if (St.ltChlinTree[static_cast<size_t>(i) - 1] == '1' &&
                Run().ColorReading(i, readings[static_cast<size_t>(i) - 1], alone))
                changed = true;
        Run().ColorEndOfPass(alone, changed);
        return changed;
    }
    tStepRun Run() { return St.Exec(Step); }
    uint32_t Color(int i) { return St.Screen[St.ltCirs[static_cast<size_t>(i)]].Color; }
    void MakeFeed(int i)
    {
        tBias feed;
        feed.bFeed = true;
        Step.ltbiasList[static_cast<size_t>(i)] = feed;
    }
    void Advance(double ms) { St.Rig.Clock.Advance(ms); }

    tFakeStation St;
    tStep Step;
};

}  // namespace

TEST(ChannelColors, ReadingsAgreeOnlyStrictlyWithinPointThreeVolts)
{
    struct tCase {
        float First, Second;
        bool Share;
    };
    const tCase cases[] = {
        {5.0f, 5.2f, true},
        {5.0f, 5.3f, false},
        {5.3f, 5.0f, false},
        {5.0f, 4.7f, false},
        {1.0f, 1.3f, false},
        {1.0f, 1.29f, true},
        {12.0f, 11.71f, true},
        {0.0f, 0.0f, true},
        // Board readings are steps of 1/4096 V: 1228 steps agree, 1229 steps do not.
        {2.0f, 2.0f + 1228.0f / 4096, true},
        {2.0f, 2.0f + 1229.0f / 4096, false},
    };
    for (const tCase& c : cases) {
        tColorRig rig(2);
        rig.Pass({c.First, c.Second});
        if (c.Share) {
            EXPECT_EQ(rig.Color(1), rig.Color(2)) << c.First << " " << c.Second;
            EXPECT_EQ(rig.Color(1), 0x00FF00u) << c.First << " " << c.Second;
        } else {
            EXPECT_EQ(rig.Color(1), clWhite) << c.First << " " << c.Second;
            EXPECT_EQ(rig.Color(2), clWhite) << c.First << " " << c.Second;
        }
    }
}

TEST(ChannelColors, GroupsTakeDistinctColoursLoneChannelsWhiteOthersUntouched)
{
    tColorRig rig(8);
    rig.St.ltChlinTree = "11111110";  // channel 8 is not in the tree
    EXPECT_TRUE(rig.Pass({5.0f, 12.0f, 5.1f, 0.2f, 12.1f, 0.0f, 8.0f, 5.0f}));

    const uint32_t expected[] = {0, 0x00FF00, 0xFF0000, 0x00FF00, 0x00FFFF, 0xFF0000, 0x00FFFF, clWhite, clGray};
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(rig.Color(i), expected[i]) << i;
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(rig.St.ltChlCol[static_cast<size_t>(i)], std::to_string(expected[i])) << i;
    EXPECT_EQ(rig.St.ltChlCol[8], "0");
    EXPECT_EQ(rig.St.ltColUsed, "111");
    EXPECT_EQ(rig.Step.volts[7], 8.0f);
    EXPECT_EQ(rig.Step.volts[8], 0.0f);  // not read
}

TEST(ChannelColors, ASingleChannelInTheTreeEndsTheFirstPassWhite)
{
    tColorRig rig(4);
    rig.St.ltChlinTree = "0010";
    EXPECT_TRUE(rig.Pass({5.0f, 5.0f, 5.0f, 5.0f}));
    EXPECT_EQ(rig.Color(3), clWhite);
    EXPECT_EQ(rig.St.ltChlCol[3], std::to_string(clWhite));
    for (int i : {1, 2, 4})
        EXPECT_EQ(rig.Color(i), clGray) << i;
    EXPECT_EQ(rig.St.ltColUsed, "000");
    EXPECT_EQ(rig.Step.iRepaints, 1);
}

TEST(ChannelColors, GroupsBeyondTheFreeColoursAreRed)
{
    // Palette entries that cannot be read, and white and gray, are never handed out.
    struct tCase {
        std::vector<std::string> Palette;
        uint32_t Groups[3];
        std::string UsedAfter;
    };
    const tCase cases[] = {
        {{"00FF00", "FF0000"}, {0x00FF00, 0xFF0000, 255}, "11"},
        {{"FFFFFF", "808080", "X1", "", "123456789", "00ff00"}, {0x00FF00, 255, 255}, "000001"},
    };
    for (const tCase& c : cases) {
        tColorRig rig(6, c.Palette);
        rig.Pass({1.0f, 1.0f, 4.0f, 4.0f, 9.0f, 9.0f});
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(rig.Color(2 * g + 1), c.Groups[g]) << c.UsedAfter << " group " << g;
            EXPECT_EQ(rig.Color(2 * g + 2), c.Groups[g]) << c.UsedAfter << " group " << g;
        }
        EXPECT_EQ(rig.St.ltColUsed, c.UsedAfter);
    }
}

TEST(ChannelColors, AFeedTakesItsColourFromAChannelThatLeftItsGroup)
{
    // Pass one: channels 1 to 3 form one group. Pass two: channel 2 moves over to channel 4.
    // The feed (channel 3) still agrees with 1 and whitens 2, so 2 and 4 form a group of their
    // own; a circuit channel in its place leaves 2 in the old group, and 4 joins it there.
    for (bool feed : {true, false}) {
        tColorRig rig(4);
        if (feed)
            rig.MakeFeed(3);
        rig.Pass({5.0f, 5.0f, 5.0f, 8.0f});
        const uint32_t first = rig.Color(1);
        ASSERT_EQ(rig.Color(3), first);

        std::string alone(4, '1');
        EXPECT_FALSE(rig.Run().ColorReading(1, 5.0f, alone));
        EXPECT_FALSE(rig.Run().ColorReading(2, 8.0f, alone));
        EXPECT_EQ(rig.Run().ColorReading(3, 5.0f, alone), feed);
        EXPECT_EQ(rig.Color(2), feed ? clWhite : first);
        EXPECT_EQ(rig.St.ltChlCol[2], std::to_string(rig.Color(2)));
        rig.Run().ColorReading(4, 8.0f, alone);
        rig.Run().ColorEndOfPass(alone, false);

        EXPECT_EQ(rig.Color(1), first);
        EXPECT_EQ(rig.Color(3), first);
        EXPECT_EQ(rig.Color(4), rig.Color(2));
        EXPECT_EQ(rig.Color(2) != first, feed);
        EXPECT_EQ(alone, "0000");
    }
}

TEST(ChannelColors, AColourNobodyShowsIsFreedAndHandedOutAgain)
{
    tColorRig rig(4);
    rig.Pass({1.0f, 1.0f, 6.0f, 6.0f});
    EXPECT_EQ(rig.St.ltColUsed, "110");

    rig.Pass({1.0f, 1.0f, 6.0f, 9.0f});  // the second group breaks up
    EXPECT_EQ(rig.Color(3), clWhite);
    EXPECT_EQ(rig.Color(4), clWhite);
    EXPECT_EQ(rig.St.ltColUsed, "100");

    rig.Pass({1.0f, 1.0f, 9.0f, 9.0f});
    EXPECT_EQ(rig.Color(3), 0xFF0000u);
    EXPECT_EQ(rig.St.ltColUsed, "110");

    // Directly: a colour marked taken that no lamp shows is freed, a shown one is kept.
    rig.St.ltColUsed = "111";
    rig.Run().UpdateColors();
    EXPECT_EQ(rig.St.ltColUsed, "110");
}

TEST(ChannelColors, RepaintAtOnceOnAChangeOtherwiseAfterTheQuietDelay)
{
    tColorRig rig(2);
    rig.Pass({5.0f, 8.0f});  // gray to white
    EXPECT_EQ(rig.Step.iRepaints, 1);
    EXPECT_FALSE(rig.Step.bPossUpdate);

    // Channel 2 joins channel 1: a colour is handed out, yet nothing counts as changed.
    EXPECT_FALSE(rig.Pass({5.0f, 5.1f}));
    EXPECT_TRUE(rig.Step.bPossUpdate);
    EXPECT_EQ(rig.Step.iRepaints, 1);

    rig.Advance(1.5);  // not more than the delay yet
    rig.Pass({5.0f, 5.1f});
    EXPECT_EQ(rig.Step.iRepaints, 1);

    rig.Advance(1);
    rig.Pass({5.0f, 5.1f});
    EXPECT_EQ(rig.Step.iRepaints, 2);
    EXPECT_FALSE(rig.Step.bPossUpdate);

    // Quiet passes with nothing handed out never repaint, however long they last.
    rig.Advance(1000);
    rig.Pass({5.0f, 5.1f});
    rig.Advance(1000);
    rig.Pass({5.0f, 5.1f});
    EXPECT_EQ(rig.Step.iRepaints, 2);

    rig.Pass({5.0f, 9.0f});  // channel 2 leaves: both alone, both white again
    EXPECT_EQ(rig.Step.iRepaints, 3);
}

TEST(ChannelColors, ChannelsOrLampsThatDoNotExistAreIgnored)
{
    tColorRig rig(4);
    rig.Pass({5.0f, 5.0f, 5.0f, 5.0f});
    const std::string used = rig.St.ltColUsed;
    std::string alone(4, '1');
    for (int chl : {0, -1, 5, 48, 49, 1000}) {
        EXPECT_FALSE(rig.Run().ColorReading(chl, 5.0f, alone)) << chl;
        EXPECT_FALSE(rig.Run().HandleFeedColor(chl, alone)) << chl;
        EXPECT_FALSE(rig.Run().HandleCircuitColor(chl, alone)) << chl;
    }
    EXPECT_EQ(alone, "1111");
    EXPECT_EQ(rig.Step.volts[5], 0.0f);
    EXPECT_EQ(rig.St.ltColUsed, used);

    // A missing lamp, short channel strings and a short colour list change nothing they lack.
    rig.St.Screen.Remove(rig.St.ltCirs[4]);
    rig.St.ltChlinTree = "11";
    rig.St.ltChlCol.resize(2);
    EXPECT_FALSE(rig.Run().ColorReading(4, 9.0f, alone));
    EXPECT_FALSE(rig.Run().ColorReading(3, 9.0f, alone));
    rig.Run().ColorEndOfPass("1", true);
    EXPECT_EQ(rig.Color(1), clWhite);
    EXPECT_EQ(rig.Color(3), 0x00FF00u);  // outside the shortened tree: kept
    EXPECT_EQ(rig.St.ltColUsed, "100");
}
