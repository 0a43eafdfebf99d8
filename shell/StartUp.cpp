// The main window's life cycle: its construction, start-up (the start-up part's), activation
// and shutdown, and the screen lines.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/StationLog.h"
#include "shell/Bars.h"
#include "shell/TextHelpers.h"
#include "shell/TfrmTestRun.h"
#include "testdb/SqliteTestDatabase.h"

namespace {
tBoardClients ClientsOf(const tBoardConnections::tOwnedClients& owned)
{
    tBoardClients clients{};
    for (size_t i = 0; i < owned.size(); ++i)
        clients[i] = owned[i].get();
    return clients;
}

tBoardConnections::tOwnedClients MakeBoardClients(const tTcpClientFactory& make)
{
    tBoardConnections::tOwnedClients clients;
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        clients[EndpointIndex(info.Id)] = make(info.Id);
    return clients;
}
}  // namespace

tBoardConnections::tBoardConnections(tStationServices& services)
        : BoardClients(MakeBoardClients(services.TcpClients)),
          BoardLink(services.Clock, services.Pump, ClientsOf(BoardClients))
{}

std::unique_ptr<ITestDatabase> OpenSqliteTestDatabase(const std::string& programFolder)
{
    return std::make_unique<tSqliteTestDatabase>(programFolder);
}

TfrmTestRun::TfrmTestRun(tStationServices& services)
        : tBoardConnections(services), tStation(services.Clock, services.Pump, services.Screen, BoardLink),
          Services(services), HandOff(*this, *this, *this, Settings, services, *this), DebugViews(StepContext()),
          Diagnoser(StepContext()), Selection(*this, *this, *this, Db, services, BoardClients, HandOff, *this),
          Driver(StepContext(), services, Settings, Db, HandOff, Diagnoser, StepExecutor, Selection.Part, *this),
          Loops(StepContext(), services, Driver, HandOff, DebugViews, *this),
          StartUp(*this, *this, *this, *this, *this, Instruments, Settings, services, Db, GpibBus, RelayPort)
{
    CreateWindowElements();
    Services.Pump.SetHandler(this);
    Services.Pump.SetTimerInterval(250);
    Services.Pump.EnableTimer(true);
}

TfrmTestRun::~TfrmTestRun()
{
    FormDestroy();
    Services.Pump.SetHandler(nullptr);
}

void TfrmTestRun::FormCreate(const std::string& programFile, const std::vector<std::string>& args)
{
    FStartArgs = args;
    FLastLineProbe = Services.Clock.Now();
    StartUp.Start(programFile, args);
    Selection.Part.Scan = ScanOfArguments(args);
    Selection.Part.Rule = Settings.Serial;
    Selection.Part.BadgeRule = Settings.Operator;
    // The badge the station held before it restarted itself, if the pattern still takes it.
    if (const std::string badge = ArgumentOf(args, OPERATOR_ARGUMENT); Settings.Operator.Takes(badge))
        Selection.Part.TakeBadge(badge, Screen);
    // Likewise the next part's serial, scanned during the run before the restart.
    if (const std::string serial = ArgumentOf(args, SERIAL_ARGUMENT); Settings.Serial.Takes(serial))
        Selection.Part.TakeSerial(serial, Screen);
    ShowLineNotices();
}

std::string TfrmTestRun::LineNotices() const
{
    const std::string& offline = StartUp.LineNotice();
    return offline.empty() || FShownLineWaiting.empty() ? offline + FShownLineWaiting
                                                        : offline + "   " + FShownLineWaiting;
}

void TfrmTestRun::LineIdle()
{
    FShownLineWaiting = Driver.LineWaiting();
    ShowLineNotices();
    if (StartUp.LineNotice().empty() || !Services.ProbeLine || FLineRestartAsked ||
        (Services.Clock.Now() - FLastLineProbe) * SECPERDAY < LINE_PROBE_EVERY_S)
        return;
    FLastLineProbe = Services.Clock.Now();
    if (!Services.ProbeLine(Settings))
        return;
    FLineRestartAsked = true;
    LogLine("LINE ANSWERS AGAIN: RESTARTING ON ITS PROGRAMS");
    for (auto& client : BoardClients)
        client->Disconnect();
    // The same command line, with the scan still waiting for its run, if any.
    std::vector<std::string> args;
    for (const std::string& a : FStartArgs)
        if (!tPartScans::IsRestartArgument(a))
            args.push_back(a);
    for (const std::string& a : Selection.Part.RestartArguments())
        args.push_back(a);
    Services.Process.RestartSelf(sPath + "pZandor", args);
    Services.Process.Terminate(0);
}

void TfrmTestRun::SpreadButtons(const std::vector<std::string>& buttons, int extraGapBefore)
{
    // Equal gaps between the visible buttons; a hidden button takes no room. extraGapBefore
    // counts one button more for the gap and leaves that extra gap ahead of the named button.
    std::vector<tScreenElement*> shown;
    int widths = 0;
    for (const auto& name : buttons) {
        auto& b = Screen[name];
        if (b.Visible) {
            shown.push_back(&b);
            widths += b.Width;
        }
    }
    const int slots = static_cast<int>(shown.size()) + (extraGapBefore >= 0 ? 1 : 0);
    const int gap = (Screen.ScreenWidth - widths) / (slots + 1);
    int left = gap;
    for (auto* b : shown) {
        if (extraGapBefore >= 0 && b->Name == buttons[static_cast<size_t>(extraGapBefore)])
            left += gap;
        b->Left = left;
        left += b->Width + gap;
    }
}

void TfrmTestRun::LayOutBars()
{
    auto& prompt = Screen["pnlPrompt"];
    prompt.Top = Screen["pnlChannels"].Height;
    prompt.Height = Screen.ScreenHeight - Screen["pnlChannels"].Height - Screen["pnlButtons"].Height;
    for (const char* diag : {"pnlDebug", "pnlRstDebug"}) {
        Screen[diag].Top = prompt.Top;
        Screen[diag].Height = prompt.Height;
    }
    auto& buttons = Screen["pnlButtons"];
    buttons.Top = Screen.ScreenHeight - buttons.Height;

    // The prompt line takes the upper part of the prompt area, the status line the lower.
    const int body = prompt.Height - Screen["pnlTitle"].Height;
    Screen["lblPrompt"].Height = body * 55 / 100;
    Screen["lblStatus"].Top = Screen["lblPrompt"].Top + Screen["lblPrompt"].Height;
    Screen["lblStatus"].Height = body * 30 / 100;
    Screen["lblResist"].Top = Screen["lblStatus"].Top + Screen["lblStatus"].Height;
    Screen["lblResist"].Height = body - Screen["lblPrompt"].Height - Screen["lblStatus"].Height;
    // The diagnosis line shares the resistance line's place: it shows only for conductivity
    // steps, the resistance line only for resistance steps.
    Screen["lblDiagnosis"].Top = Screen["lblResist"].Top;
    Screen["lblDiagnosis"].Height = Screen["lblResist"].Height;
    // The scan's note shows only while idle, when neither of those lines does.
    Screen["lblScanNote"].Top = Screen["lblResist"].Top;
    Screen["lblScanNote"].Height = Screen["lblResist"].Height;
    LayOutRunNotes();

    // With inspection on, the inspection button takes the place before Main Menu.
    SpreadButtons(BarButtonNames("pnlIdle"));
    SpreadButtons(BarButtonNames("pnlPause"));
    SpreadButtons(BarButtonNames("pnlFail"));
    auto& stop = Screen["btnStop"];
    stop.Left = (Screen.ScreenWidth - stop.Width) / 2;
}

void TfrmTestRun::LayOutRunNotes()
{
    const int w = Screen.ScreenWidth;
    const auto& status = Screen["lblStatus"];
    const auto& resist = Screen["lblResist"];
    // The shift's counts take the foot of the prompt area, the line's notices the row above.
    auto& shift = Screen["lblShift"];
    shift.Height = 24;
    shift.Top = Screen["pnlPrompt"].Height - shift.Height;
    auto& line = Screen["lblLine"];
    line.Height = 24;
    line.Top = shift.Top - line.Height;
    // The verdict's time sits at the foot of the prompt line, under the verdict.
    const auto& prompt = Screen["lblPrompt"];
    auto& when = Screen["lblVerdictWhen"];
    when.Height = 28;
    when.Top = prompt.Top + prompt.Height - when.Height;
    // The target sits at the right end of the resistance line, clear of the centred reading.
    auto& target = Screen["lblResistTarget"];
    target.Width = w / 4;
    target.Left = w - target.Width;
    target.Top = resist.Top;
    target.Height = line.Top - resist.Top;
    // Guidance and the failed run's summary leave the status line's upper two thirds, where
    // its centred text lies, to the status.
    auto& guidance = Screen["lblGuidance"];
    guidance.Top = status.Top + status.Height * 2 / 3;
    guidance.Height = resist.Top - guidance.Top;
    auto& summary = Screen["lblFailSummary"];
    summary.Top = guidance.Top;
    summary.Height = line.Top - summary.Top;
}

void TfrmTestRun::FormActivate()
{
    if (FActivated)
        return;
    FActivated = true;
    bScanning = false;
    LayOutBars();
    HandOff.CreateInspectSheet();
    IdleLoop();
    FormClose();
}

void TfrmTestRun::FormClose()
{
    LogLine("Station closing");
    bcontinue = false;
}

void TfrmTestRun::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    MyStringList.clear();
    ltChlID.clear();
    ltCirID.clear();
    ltDesc.clear();
    ltCirs.clear();
    ltChlCol.clear();
    ltColList.clear();
    ltMem.clear();
    ltFailOn.clear();
    TempMem.reset();
    PE2014.reset();
    ltFuncList.clear();
    ltFuncName.clear();
    ltResp.clear();
    Db.reset();
}

void TfrmTestRun::ShowLine(const std::string& element, const std::string& logName, const std::string& text,
                           uint32_t color)
{
    auto& l = Screen[element];
    // Loops re-show the same line on every pass; the log keeps the changes only.
    if (l.Caption != text || l.FontColor != color)
        LogLine(logName + text);
    l.Caption = text;
    l.FontColor = color;
    Services.Pump.ProcessMessages();
}

void TfrmTestRun::DisplayInstr(const std::string& text, uint32_t color)
{
    ShowLine("lblPrompt", "PROMPT: ", text, color);
}

void TfrmTestRun::DisplayStatus(const std::string& text, uint32_t color)
{
    ShowLine("lblStatus", "STATUS: ", text, color);
}

void TfrmTestRun::ShowLineNotices()
{
    // The line's notices have a line of their own, seen beside whatever the status line says.
    const std::string text = LineNotices();
    if (!Screen.Has("lblLine") || Screen["lblLine"].Caption == text)
        return;
    auto& line = Screen["lblLine"];
    if (!text.empty())
        LogLine("LINE NOTICE: " + text);
    line.Caption = text;
    line.Visible = !text.empty();
}

void TfrmTestRun::SetTitle(const std::string& text)
{
    if (Screen["pnlTitle"].Caption == text)
        return;
    Screen["pnlTitle"].Caption = text;
    LogLine("TITLE: " + text);
}

void TfrmTestRun::ShowRefusal()
{
    if (!StartUp.ConnectorFault().empty())
        DisplayInstr(StartUp.ConnectorFault(), clRed);
    else if (!LoadErrors.empty())
        DisplayInstr(LoadErrors.front().Message(), clRed);
    else if (Selection.Part.BadgeMissing())
        DisplayInstr(SCAN_YOUR_BADGE, clRed);
    else if (Selection.Part.SerialMissing())
        DisplayInstr(SCAN_THE_SERIAL, clRed);
}
