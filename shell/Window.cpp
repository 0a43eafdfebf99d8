// The main window's elements, as the window file would declare them: panels, bars,
// buttons with their captions, the screen lines. Geometry that depends on the channel
// count and the options is set at start-up and on the first activation.
#include <algorithm>

#include "shell/Bars.h"
#include "shell/TfrmTestRun.h"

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

namespace {
/// How a line of the prompt area looks: its text colour, size and width, and whether it wraps.
struct tLineLook {
    uint32_t FontColor;
    int FontSize;
    int Width;
    bool WordWrap = false;
};

/// A line of the prompt area on black, hidden until it has something to say.
tScreenElement& AddHiddenLine(tScreenModel& screen, const char* name, const tLineLook& look)
{
    auto& line = screen.Add(name, tElementKind::Label, "pnlPrompt");
    line.Color = clBlack;
    line.FontColor = look.FontColor;
    line.FontSize = look.FontSize;
    line.WordWrap = look.WordWrap;
    line.Visible = false;
    line.Width = look.Width;
    return line;
}

/// The prompt area: title, prompt and status lines, the resistance line.
void AddPromptArea(tScreenModel& screen)
{
    const int w = screen.ScreenWidth;
    auto& prompt = screen.Add("pnlPrompt", tElementKind::Panel);
    prompt.Color = clBlack;
    prompt.Width = w;

    auto& title = screen.Add("pnlTitle", tElementKind::Label, "pnlPrompt");
    title.Caption = "Starting Up";
    title.Color = clBlack;
    title.FontColor = clAqua;
    title.FontSize = 22;
    title.Width = w;
    title.Height = 48;

    // The part's serial, at the right end of the title line; shown only while one is held.
    auto& serial = AddHiddenLine(screen, "lblSerial", {clAqua, 18, w / 3});
    serial.Left = w - serial.Width;
    serial.Height = 24;
    // Under it, what was scanned for the next part while a run went on, until its verdict.
    auto& next = AddHiddenLine(screen, "lblNext", {clYellow, 14, w / 3, true});
    next.Left = w - next.Width;
    next.Top = 24;
    next.Height = 24;

    auto& instr = screen.Add("lblPrompt", tElementKind::Label, "pnlPrompt");
    instr.Color = clBlack;
    instr.FontColor = clYellow;
    instr.FontSize = 40;
    instr.WordWrap = true;
    instr.Top = 48;
    instr.Width = w;

    auto& status = screen.Add("lblStatus", tElementKind::Label, "pnlPrompt");
    status.Color = clBlack;
    status.FontColor = clYellow;
    status.FontSize = 30;
    status.WordWrap = true;
    status.Width = w;

    auto& resist = screen.Add("lblResist", tElementKind::Label, "pnlPrompt");
    resist.Color = clBlack;
    resist.FontColor = clLime;
    resist.FontSize = 30;
    resist.Visible = false;
    resist.Width = w;

    // Which pins a failed or held conductivity step found wrong; shown only while it has text.
    auto& diagnosis = screen.Add("lblDiagnosis", tElementKind::Label, "pnlPrompt");
    diagnosis.Color = clBlack;
    diagnosis.FontColor = clAqua;
    diagnosis.FontSize = 24;
    diagnosis.WordWrap = true;
    diagnosis.Visible = false;
    diagnosis.Width = w;

    // The left of the title line (the serial has its right): the operator's badge in its upper
    // half while one is held, how many runs wait for the journal in its lower half while any do.
    auto& badge = AddHiddenLine(screen, "lblOperator", {clAqua, 16, w / 3});
    badge.Left = 0;
    badge.Height = title.Height / 2;
    auto& journal = AddHiddenLine(screen, "lblJournal", {clRed, 16, w / 3});
    journal.Left = 0;
    journal.Top = title.Height / 2;
    journal.Height = title.Height / 2;

    // What became of the scan that restarted the station; shown until the next part's run.
    AddHiddenLine(screen, "lblScanNote", {clYellow, 24, w, true});

    // What failed in the last run, under its verdict; shown from the verdict to the next run.
    AddHiddenLine(screen, "lblFailSummary", {clWhite, 18, w, true});
    // When the verdict was given and of which serial, under it while it shows.
    AddHiddenLine(screen, "lblVerdictWhen", {clWhite, 18, w});
    // The line's notices (runs waiting for it, programs from its copy), while they hold.
    AddHiddenLine(screen, "lblLine", {clYellow, 16, w});
    // The held step in plain words, and what each key of the bar does; shown while it holds.
    AddHiddenLine(screen, "lblGuidance", {clWhite, 16, w, true});
    // The target and window a resistance reading is judged against, beside the reading.
    AddHiddenLine(screen, "lblResistTarget", {clWhite, 16, w / 4, true});
    // This shift's counts, at the foot of the prompt area.
    AddHiddenLine(screen, "lblShift", {clAqua, 16, w});
}

void AddVersionLabel(tScreenModel& screen)
{
    auto& version = screen.Add("lblVersion", tElementKind::Label, "pnlRun");
    version.Caption = "Version 2.00 Rev: 0";
    version.Color = clGreen;
    version.FontColor = clWhite;
    version.FontSize = 11;
    version.Left = 12;
    version.Top = BAR_HEIGHT - 26;
    version.Width = 220;
    version.Height = 22;
}
}  // namespace

void TfrmTestRun::CreateWindowElements()
{
    const int w = Screen.ScreenWidth;
    Screen.WindowCaption = "KORVA Rev 120909";

    auto& channels = Screen.Add("pnlChannels", tElementKind::Panel);
    channels.Color = clSilver;
    channels.Width = w;
    channels.Height = 60;

    AddPromptArea(Screen);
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
    for (const auto& bar : BarTable()) {
        std::vector<std::pair<std::string, std::string>> captions;
        for (const auto& b : bar.Buttons)
            captions.emplace_back(b.Name, b.Caption);
        AddBar(bar.Bar, bar.Color, bar.Visible, captions);
    }
    AddVersionLabel(Screen);
    DebugViews.BuildDebug();
}
