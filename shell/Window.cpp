// The main window's elements, as the window file would declare them: panels, bars,
// buttons with their captions, the screen lines. Geometry that depends on the channel
// count and the options is set at start-up and on the first activation.
#include <algorithm>

#include "shell/TfrmTestRun.h"

namespace {
// bar, colour, visible at start, then its buttons: name and caption.
struct tBarDef {
    const char* Bar;
    uint32_t Color;
    bool Visible;
    std::vector<std::pair<std::string, std::string>> Buttons;
};

const std::vector<tBarDef> BARS = {
    {"pnlIdle", clBlue, true,
     {{"btnRun", "1) Run Test"}, {"btnInstruction", "2) Instruction"}, {"btnMainMenu", "3) Main Menu"},
      {"btnChangeOver", "5) Change Over"}}},
    {"pnlRun", clGreen, false, {{"btnStop", "*)  Stop Execution"}}},
    {"pnlPause", clYellow, false,
     {{"btnResume", "1)  Resume"}, {"btndebug", "2)  Debug"}, {"btnInstr", "3)  Instruction"},
      {"btnAbort", "4)  Abort"}}},
    {"pnlFail", clRed, false,
     {{"btnRepeat", "1) Repeat"}, {"btnSkip", "2) Skip Step"}, {"btnDebug2", "3) Debug"},
      {"btnInstruction2", "4) Instruction"}, {"btnAbort2", "5)  Abort"}}},
};
} // namespace

void TfrmTestRun::AddBar(const std::string& bar, uint32_t color, bool visible,
                         const std::vector<std::pair<std::string, std::string>>& buttons)
{
    auto& p = Screen.Add(bar, tElementKind::Panel, "pnlButtons");
    p.Color = color;
    p.Visible = visible;
    p.Width = Screen.ScreenWidth;
    p.Height = BAR_HEIGHT;
    for (const auto& [name, caption] : buttons) {
        auto& b = Screen.Add(name, tElementKind::Button, bar);
        b.Caption = caption;
        b.Color = clSilver;
        b.FontColor = clBlack;
        b.Width = std::min(BUTTON_WIDTH, Screen.ScreenWidth / 7);
        b.FontSize = b.Width < 200 ? 13 : 16;
        b.Height = BUTTON_HEIGHT;
        b.Top = (BAR_HEIGHT - BUTTON_HEIGHT) / 2;
    }
}

void TfrmTestRun::CreateWindowElements()
{
    const int w = Screen.ScreenWidth;
    Screen.WindowCaption = "KORVA Rev 120909";

    auto& channels = Screen.Add("pnlChannels", tElementKind::Panel);
    channels.Color = clSilver;
    channels.Width = w;
    channels.Height = 60;

    auto& prompt = Screen.Add("pnlPrompt", tElementKind::Panel);
    prompt.Color = clBlack;
    prompt.Width = w;

    auto& title = Screen.Add("pnlTitle", tElementKind::Label, "pnlPrompt");
    title.Caption = "Starting Up";
    title.Color = clBlack;
    title.FontColor = clAqua;
    title.FontSize = 22;
    title.Width = w;
    title.Height = 48;

    auto& instr = Screen.Add("lblPrompt", tElementKind::Label, "pnlPrompt");
    instr.Color = clBlack;
    instr.FontColor = clYellow;
    instr.FontSize = 40;
    instr.WordWrap = true;
    instr.Top = 48;
    instr.Width = w;

    auto& status = Screen.Add("lblStatus", tElementKind::Label, "pnlPrompt");
    status.Color = clBlack;
    status.FontColor = clYellow;
    status.FontSize = 30;
    status.WordWrap = true;
    status.Width = w;

    auto& resist = Screen.Add("lblResist", tElementKind::Label, "pnlPrompt");
    resist.Color = clBlack;
    resist.FontColor = clLime;
    resist.FontSize = 30;
    resist.Visible = false;
    resist.Width = w;

    for (const char* diag : {"pnlDebug", "pnlRstDebug"}) {
        auto& d = Screen.Add(diag, tElementKind::Panel);
        d.Color = clSilver;
        d.Visible = false;
        d.Width = w;
    }

    auto& buttons = Screen.Add("pnlButtons", tElementKind::Panel);
    buttons.Width = w;
    buttons.Height = BAR_HEIGHT;
    buttons.Color = clBlack;
    for (const auto& bar : BARS)
        AddBar(bar.Bar, bar.Color, bar.Visible, bar.Buttons);

    auto& version = Screen.Add("lblVersion", tElementKind::Label, "pnlRun");
    version.Caption = "Version 2.00 Rev: 0";
    version.Color = clGreen;
    version.FontColor = clWhite;
    version.FontSize = 11;
    version.Left = 12;
    version.Top = BAR_HEIGHT - 26;
    version.Width = 220;
    version.Height = 22;
}
