// Start-up, station configuration and shutdown of the main window.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/StepKinds.h"
#include "model/Globals.h"
#include "testdb/SqliteTestDatabase.h"
#include "model/StationSetup.h"
#include "platform/StationLog.h"
#include "shell/Bars.h"
#include "shell/TextHelpers.h"
#include "shell/TfrmTestRun.h"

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
} // namespace

tBoardConnections::tBoardConnections(tStationServices& services)
    : BoardClients(MakeBoardClients(services.TcpClients)),
      BoardLink(services.Clock, services.Pump, ClientsOf(BoardClients))
{
}

std::unique_ptr<ITestDatabase> OpenSqliteTestDatabase(const std::string& programFolder)
{
    return std::make_unique<tSqliteTestDatabase>(programFolder);
}

TfrmTestRun::TfrmTestRun(tStationServices& services)
    : tBoardConnections(services),
      tStation(services.Clock, services.Pump, services.Screen, BoardLink), Services(services),
      HandOff(*this, *this, *this, Settings, services, *this), DebugViews(StepContext()),
      Diagnoser(StepContext()), Selection(*this, *this, *this, Db, services, BoardClients, HandOff, *this),
      Driver(StepContext(), services, Settings, Db, HandOff, Diagnoser, StepExecutor, Selection.FTheScanString,
             *this),
      Loops(StepContext(), services, Driver, HandOff, DebugViews, *this)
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

namespace {
/// A command-line number: decimal digits with an optional sign; anything else is refused.
bool ParseDecimal(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && text.find_first_of(" \t") == std::string::npos;
}

/// The station's test database in its program folder; the one place that names the engine.
std::string ProgramFolderOf(const std::string& programFile)
{
    const auto slash = programFile.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : programFile.substr(0, slash + 1);
}
} // namespace

void TfrmTestRun::ReadCommandLine(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] != "ZEV") {
        TCPProtocol = false;
        ZEVPositive = false;
        return;
    }
    long v5 = 0, v24 = 0;
    for (size_t i : {size_t(1), size_t(2)}) {
        const std::string text = i < args.size() ? args[i] : std::string();
        long& v = i == 1 ? v5 : v24;
        if (!ParseDecimal(text, v))
            throw tStartupError("COMMAND LINE: \"" + text + "\" IS NOT A DECIMAL NUMBER (ZEV V5 V24)");
    }
    V5 = static_cast<uint8_t>(v5 & 0xFF);
    V24 = static_cast<uint8_t>(v24 & 0xFF);
    TCPProtocol = true;
    ZEVPositive = true;
    CheckPIPandRESET = true;
}

void TfrmTestRun::FormCreate(const std::string& programFile, const std::vector<std::string>& args)
{
    sPath = ProgramFolderOf(programFile);
    LogLine("Station starting in " + sPath);
    ReadCommandLine(args);
    TTLStatus = 0;
    V24Status = 0;
    Settings = tStationSettings::Load(sPath);
    CreateInstruments();

    // Any database failure while the station sets itself up stops the start: the text names
    // the table, column and row.
    try {
        OpenAndSetUp();
    } catch (const tDatabaseError& e) {
        throw tStartupError(std::string("TEST DATABASE: ") + e.what());
    }
}

void TfrmTestRun::OpenAndSetUp()
{
    if (!Services.OpenDatabase)
        throw tDatabaseError("no test database is given to the station");
    Db = Services.OpenDatabase(sPath);
    Db->CheckSchema();
    Db->EliminateDuplicatesInSelectTable();
    LoadTestOptions();

    if (RunTestStndFlag)
        ZEVPositive = false;  // the frameless full-screen window is the Qt window's normal form

    auto& buttons = Screen["pnlButtons"];
    buttons.Height = Screen["pnlIdle"].Height;
    ltFailOn.assign(FAILON_ENTRIES, std::nullopt);
    MyStringList.clear();

    GetConnector();
    ltChlinTree.assign(static_cast<size_t>(iChlNum), '0');
    ltChlInTreeFailOn.assign(static_cast<size_t>(iChlNum), '0');
    SetChannels();
    BuildColors();
    ResetCount = 0;
    iBrdNum = (iChlNum - 1) / 8 + 1;
    CreateBoards();
    LogLine("Channels " + MyIntToStr(iChlNum) + ", boards " + MyIntToStr(iBrdNum));
    LoadFunctions();
}

void TfrmTestRun::CreateInstruments()
{
    if (Settings.GpibPort < 1 || Settings.GpibPort > UINT16_MAX)
        throw tStartupError("STATION.INI: GPIB PORT " + std::to_string(Settings.GpibPort) + " IS NOT 1 TO 65535");
    if (Services.GpibBus)
        GpibBus = Services.GpibBus(Settings);
    Instruments.Gpib.SetBus(GpibBus.get());
    try {
        RelayPort = Services.RelayPort ? Services.RelayPort(Settings) : MakeRelayPort("LOG");
    } catch (const std::runtime_error& e) {
        throw tStartupError(e.what());
    }
    Instruments.Relay = RelayPort.get();
    LogLine("Relay port " + Settings.RelayPort + ", GPIB gateway " + Settings.GpibAddress + ":" +
            std::to_string(Settings.GpibPort));
}

void TfrmTestRun::CreateBoards()
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
        const std::string& address = Settings.Address(info.Id);
        ITcpClient& client = Link.Client(info.Id);
        client.SetConnectTimeout(static_cast<uint32_t>(std::max(1, Settings.ConnectTimeoutMs)));
        client.SetHost(address);
        client.SetPort(info.Port);
        Link.SetAddress(info.Id, address);
    }
    Link.Pacing = Settings.Pacing;

    TempMem = std::make_unique<tPE2013>(Link);
    PE2014 = std::make_unique<tPE2014>(Link);
    PE2014->IP2101 = Settings.Address(tBoardEndpoint::Board2101);
    PE2014->IP2102 = Settings.Address(tBoardEndpoint::Board2102);
    PE2014->TwentyOneOTwoOn = false;
    ltMem.clear();
    for (int b = 1; b <= iBrdNum; ++b)
        ltMem.push_back(std::make_unique<tPE2013>(Link));
}

void TfrmTestRun::LoadFunctions()
{
    tLoadContext context;
    context.Database = Db.get();
    context.iChlNum = iChlNum;
    context.iBrdNum = iBrdNum;
    context.ltCirID = &ltCirID;
    context.bInsp = bInsp;
    context.ltFailOn = &ltFailOn;
    context.Kinds = FindStepLoad;
    context.Def = &Def;
    tLoadedTest loaded = ::LoadFunctions(context);
    const size_t stepCount = loaded.StepCount();
    ltFuncName = std::move(loaded.ltFuncName);
    ltFuncList = std::move(loaded.ltFuncList);
    ltResp = std::move(loaded.ltResp);
    LoadErrors = std::move(loaded.Errors);
    sOrigin = loaded.sOrigin;
    if (loaded.ShowString)
        ShowString = *loaded.ShowString;
    if (loaded.OKtoRunTest)
        OKtoRunTest = *loaded.OKtoRunTest;
    if (RunRefused())
        OKtoRunTest = false;
    LogLine("Loaded " + sOrigin + ": " + MyIntToStr(static_cast<int32_t>(ltFuncName.empty() ? 0 : ltFuncName.size() - 1)) +
            " functions, " + MyIntToStr(static_cast<int32_t>(stepCount)) + " steps");
    for (const tLoadError& e : LoadErrors)
        LogLine("STEP CANNOT BE BUILT: " + e.Message());
}

void TfrmTestRun::LoadTestOptions()
{
    const tOptionsSetup setup = ReadOptionsSetup(*Db);
    const tOptionsRow& o = setup.Options;
    FailDelay = o.FailDelaySeconds / SECPERDAY;
    DurDelay = o.DurationMs / MILLIPERDAY;
    bRepeatOp = o.bRepeatOp;
    bExitOnFail = o.bExitOnFail;
    bInsp = o.bInsp;
    bDebug = o.bDebug;
    iStamp = static_cast<uint16_t>(o.iStamp);
    bChange = o.bChange;
    bBeep = o.bBeep;
    TextStartPosition = o.TextStartPosition;
    TextLength = o.TextLength;
    bAutoRunTest = o.bAutoRunTest;
    bRestoreSelection = o.bRestoreSelection;
    PulseDuration = o.PulseDuration;
    TTLAbortFlag = o.TTLAbortFlag;
    V24AbortFlag = o.V24AbortFlag;
    RunTestStndFlag = o.RunTestStndFlag;
    NoSignatureTest = o.NoSignatureTest;
    for (int b = 1; b <= 8; ++b) {
        TTLBitFlag[b] = o.TTLBitFlag[b];
        V24BitFlag[b] = o.V24BitFlag[b];
    }
    ApplyOptionVisibilities();
    ChangeDelay = CHANGE_DELAY / MILLIPERDAY;

    ApplyChannelDefaults(setup.ChannelDefaults, Def);
}

void TfrmTestRun::ApplyOptionVisibilities()
{
    Screen["btndebug"].Visible = bDebug;
    Screen["btnDebug2"].Visible = bDebug;
    Screen["btnInstruction"].Visible = bDebug;
    Screen["btnChangeOver"].Visible = bChange;
}

void TfrmTestRun::GetConnector()
{
    tConnectorSetup c = ReadConnectorSetup(*Db);
    iConnectorID = c.iConnectorID;
    iChlNum = c.iChlNum;
    if (!c.sConnectorFault.empty())
        sConnectorFault = std::move(c.sConnectorFault);
    ltChlID = std::move(c.ltChlID);
    ltCirID = std::move(c.ltCirID);
    ltDesc = std::move(c.ltDesc);
}

void TfrmTestRun::SetChannels()
{
    for (size_t k = 1; k < ltCirs.size(); ++k)
        Screen.Remove(ltCirs[k]);
    ltCirs.assign(1, "");
    auto& panel = Screen["pnlChannels"];
    const int w = panel.Width;
    const int perRow = std::max(1, w / LAMP_PITCH);
    const int q = iChlNum / perRow;
    panel.Height = (q + 1) * LAMP_PITCH + 23;
    const int rows = q + (iChlNum % perRow != 0 ? 1 : 0);
    for (int r = 1; r <= rows; ++r) {
        const int n = iChlNum / rows + (r <= iChlNum % rows ? 1 : 0);
        for (int i = 1; i <= n; ++i) {
            const std::string name = "ltCirs" + MyIntToStr(static_cast<int32_t>(ltCirs.size()));
            auto& lamp = Screen.Add(name, tElementKind::Lamp, "pnlChannels");
            lamp.Color = clGray;
            lamp.FontColor = clBlack;
            lamp.Width = LAMP_SIZE;
            lamp.Height = LAMP_SIZE;
            lamp.Top = r * 40 - 22;
            lamp.Left = (w - n * LAMP_PITCH) / 2 + (i - 1) * LAMP_PITCH;
            lamp.Caption = MyIntToStr(static_cast<int32_t>(ltCirs.size()));
            lamp.FontSize = 11;
            ltCirs.push_back(name);
        }
    }
}

void TfrmTestRun::BuildColors()
{
    while (ltChlCol.size() < static_cast<size_t>(iChlNum) + 1)
        ltChlCol.push_back("0");
    ltColList.assign(1, "");
    ltColUsed.clear();
    for (const std::string& colour : Db->ReadPalette()) {
        ltColList.push_back(colour);
        ltColUsed.push_back('0');
    }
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

    // With inspection on, the idle bar keeps room for one more button before Main Menu.
    SpreadButtons(BarButtonNames("pnlIdle"), bInsp ? 2 : -1);
    SpreadButtons(BarButtonNames("pnlPause"));
    SpreadButtons(BarButtonNames("pnlFail"));
    auto& stop = Screen["btnStop"];
    stop.Left = (Screen.ScreenWidth - stop.Width) / 2;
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

void TfrmTestRun::SetTitle(const std::string& text)
{
    if (Screen["pnlTitle"].Caption == text)
        return;
    Screen["pnlTitle"].Caption = text;
    LogLine("TITLE: " + text);
}

void TfrmTestRun::ShowRefusal()
{
    if (!sConnectorFault.empty())
        DisplayInstr(sConnectorFault, clRed);
    else if (!LoadErrors.empty())
        DisplayInstr(LoadErrors.front().Message(), clRed);
}
