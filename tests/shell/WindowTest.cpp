// The window's pieces that need no database: lamp geometry in the window, the bars.
#include <gtest/gtest.h>

#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"
#include "shell/Bars.h"
#include "shell/TfrmTestRun.h"

namespace {
// Builds one window on scripted services, with no database and no board connection. Members are
// initialised in declaration order: Services takes references to Clock, Pump, Process, Screen and
// Network, and Form takes Services. Those members must therefore stay declared above the members
// that use them.
struct tFormFixture {
    explicit tFormFixture(int width = 1024, int height = 768) : Screen(width, height) {}
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tRecordingProcessControl Process;
    tScreenModel Screen;
    tScriptedNetwork Network;  ///< nobody listens: start-up opens no connection
    tStationServices Services{Clock,
                              Pump,
                              Process,
                              Screen,
                              [this](tBoardEndpoint) { return std::make_unique<tScriptedTcpClient>(Network); },
                              OpenSqliteTestDatabase};
    TfrmTestRun Form{Services};
};
}  // namespace

// Lamp rows keep 37 px per lamp and are centred. At width 1024, 48 channels give two rows of 24,
// and the first lamp's Left is (1024 - 24*37)/2 = 68. The panel grows 37 px per row: 60, 97, 134.
// Row r's Top is (r+1)*40 - 22, so 18 for the first row and 58 for the second.
TEST(Lamps, RowsAndPanelHeightFollowTheScreenWidth)
{
    struct tCase {
        int Width, Channels, PanelHeight;
        std::vector<int> RowSizes;
    };
    const tCase cases[] = {
        {1024, 48, 97, {24, 24}}, {1024, 20, 60, {20}}, {1024, 27, 97, {27}},
        {1024, 28, 97, {14, 14}}, {1024, 9, 60, {9}},   {370, 25, 134, {9, 8, 8}},
    };
    for (const auto& c : cases) {
        tFormFixture f(c.Width);
        f.Form.iChlNum = c.Channels;
        f.Form.StartUp.SetChannels();
        // Slot 0 of ltCirs holds no lamp; lamps sit at 1..Channels, and each caption is its own
        // index.
        ASSERT_EQ(f.Form.ltCirs.size(), static_cast<size_t>(c.Channels) + 1);
        EXPECT_EQ(f.Screen["pnlChannels"].Height, c.PanelHeight) << c.Channels;
        // k walks the lamps row after row, so after the last row it must equal Channels + 1.
        size_t k = 1;
        for (size_t r = 0; r < c.RowSizes.size(); ++r) {
            const int n = c.RowSizes[r];
            for (int i = 1; i <= n; ++i, ++k) {
                const auto& lamp = f.Screen[f.Form.ltCirs[k]];
                EXPECT_EQ(lamp.Top, static_cast<int>(r + 1) * 40 - 22);
                EXPECT_EQ(lamp.Left, (c.Width - n * 37) / 2 + (i - 1) * 37);
                EXPECT_EQ(lamp.Width, 34);
                EXPECT_EQ(lamp.Caption, std::to_string(k));
                EXPECT_EQ(lamp.Color, clGray);
            }
        }
        EXPECT_EQ(k, static_cast<size_t>(c.Channels) + 1);
    }
}

// Hidden buttons are skipped. The visible ones get equal gaps of (width - visible*buttonWidth) /
// (visible + 1).
TEST(Bars, VisibleButtonsSpreadWithEqualGaps)
{
    tFormFixture f(1000);
    auto& s = f.Screen;
    const int BUTTON_WIDTH = s["btnRun"].Width;
    // Run and Main Menu only.
    s["btnInstruction"].Visible = false;
    s["btnChangeOver"].Visible = false;
    f.Form.SpreadButtons({"btnRun", "btnInstruction", "btnMainMenu", "btnChangeOver"});
    // Integer division: any remainder of the width is left over at the right end.
    const int gap = (1000 - 2 * BUTTON_WIDTH) / 3;
    EXPECT_EQ(s["btnRun"].Left, gap);
    EXPECT_EQ(s["btnMainMenu"].Left, gap + BUTTON_WIDTH + gap);

    // All four visible.
    s["btnInstruction"].Visible = true;
    s["btnChangeOver"].Visible = true;
    f.Form.SpreadButtons({"btnRun", "btnInstruction", "btnMainMenu", "btnChangeOver"});
    const int gap4 = (1000 - 4 * BUTTON_WIDTH) / 5;
    EXPECT_EQ(s["btnRun"].Left, gap4);
    EXPECT_EQ(s["btnInstruction"].Left, 2 * gap4 + BUTTON_WIDTH);
    EXPECT_EQ(s["btnMainMenu"].Left, 3 * gap4 + 2 * BUTTON_WIDTH);
    EXPECT_EQ(s["btnChangeOver"].Left, 4 * gap4 + 3 * BUTTON_WIDTH);

    // Inspection: the gap is computed for one button more, and one slot is left before Main Menu.
    s["btnInstruction"].Visible = false;
    f.Form.SpreadButtons({"btnRun", "btnInstruction", "btnMainMenu", "btnChangeOver"}, 2);
    const int gapI = (1000 - 3 * BUTTON_WIDTH) / 5;
    EXPECT_EQ(s["btnRun"].Left, gapI);
    EXPECT_EQ(s["btnMainMenu"].Left, 3 * gapI + BUTTON_WIDTH);
    EXPECT_EQ(s["btnChangeOver"].Left, 4 * gapI + 2 * BUTTON_WIDTH);
}

// Both a button of the idle bar and one of another bar take the same point size for each screen
// width: 13 at 1024 and 16 at 1920.
TEST(Bars, ButtonTextShrinksOnlyWithNarrowButtons)
{
    for (const auto& [width, points] : {std::pair{1024, 13}, std::pair{1920, 16}}) {
        tFormFixture f(width);
        EXPECT_EQ(f.Screen["btnRun"].FontSize, points) << width;
        EXPECT_EQ(f.Screen["btnAbort2"].FontSize, points) << width;
    }
}

TEST(Bars, EveryButtonSitsOnItsBarAndItsCaptionsStartWithItsKey)
{
    // A click and the highlight both go by a caption's first character, so every caption a
    // button ever shows must start with the key the button stands for.
    tFormFixture f;
    // BarTable drives the check: each bar's colour and visibility, and each of its buttons' parent
    // and key.
    for (const auto& bar : BarTable()) {
        EXPECT_EQ(f.Screen[bar.Bar].Color, bar.Color) << bar.Bar;
        EXPECT_EQ(f.Screen[bar.Bar].Visible, bar.Visible) << bar.Bar;
        for (const auto& b : bar.Buttons) {
            const auto& e = f.Screen[b.Name];
            EXPECT_EQ(e.Parent, bar.Bar) << b.Name;
            ASSERT_FALSE(e.Caption.empty()) << b.Name;
            EXPECT_EQ(e.Caption[0], b.Key) << b.Name;
            // EntryCaption may be null; when it is set, its first character must also be the key.
            if (b.EntryCaption) {
                EXPECT_EQ(b.EntryCaption[0], b.Key) << b.Name;
            }
        }
    }
    // BarButtonFor returns the button a key stands for on a given bar, or empty text when that bar
    // has no button for that key.
    EXPECT_EQ(BarButtonFor("pnlFail", '3'), "btnDebug2");
    EXPECT_EQ(BarButtonFor("pnlIdle", '4'), "");
}
