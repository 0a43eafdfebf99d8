// The station's start-up: command line, instruments, the test database's tables, lamps, boards.
#include "shell/tStartUp.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/StepKinds.h"
#include "model/Globals.h"
#include "model/ProgramRevision.h"
#include "model/StationSetup.h"
#include "platform/BuildVersion.h"
#include "platform/StationLog.h"
#include "shell/TextHelpers.h"

// Keeps references only; Db, GpibBus and RelayPort refer to pointers their owners hold, which
// Start fills in, so they stay empty until it has run.
tStartUp::tStartUp(tStationConfig& config, tChannelLamps& lamps, tLoadedProgram& test, tRunState& run,
                   tStationBoards& boards, tLineInstruments& instruments, tStationSettings& settings,
                   tStationServices& services, std::unique_ptr<ITestDatabase>& db, std::unique_ptr<IGpibBus>& gpibBus,
                   std::unique_ptr<IRelayPort>& relayPort)
        : Config(config), Lamps(lamps), Test(test), Run(run), Boards(boards), Instruments(instruments),
          Settings(settings), Services(services), Screen(services.Screen), Db(db), GpibBus(gpibBus),
          RelayPort(relayPort)
{}

namespace {
/// A command-line number: decimal digits with an optional sign; anything else is refused.
bool ParseDecimal(const std::string& text, long& value)
{
    // Needed because strtol on empty text consumes nothing and leaves end at the terminator, so ""
    // would otherwise pass as 0.
    if (text.empty())
        return false;
    // strtol sets errno only on a range error, so a stale value left by an earlier call would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    // The end check demands that the whole text was consumed ("12x" fails), errno catches overflow
    // ("99999999999999999999" gives ERANGE), and the blank check refuses the leading whitespace
    // strtol would skip (" 12"); a sign is accepted, so "-1" and "+5" pass.
    return errno == 0 && end && *end == '\0' && text.find_first_of(" \t") == std::string::npos;
}

/// The station's test database in its program folder; the one place that names the engine.
std::string ProgramFolderOf(const std::string& programFile)
{
    // Only '/' counts as a separator: "/opt/st/run" gives "/opt/st/", and a bare "run" gives "./";
    // the trailing slash lets callers append file names directly.
    const auto slash = programFile.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : programFile.substr(0, slash + 1);
}
}  // namespace

void tStartUp::ReadCommandLine(const std::vector<std::string>& args)
{
    // Without "ZEV" as the first argument, V5 and V24 keep their values and the other arguments
    // are ignored.
    if (args.empty() || args[0] != "ZEV") {
        Boards.Link.TCPProtocol = false;
        Config.ZEVPositive = false;
        return;
    }
    long v5 = 0, v24 = 0;
    // Arguments 1 and 2 must both be present: with "ZEV 5" the missing one is read as empty text,
    // refused, and the start stops.
    for (size_t i : {size_t(1), size_t(2)}) {
        const std::string text = i < args.size() ? args[i] : std::string();
        long& v = i == 1 ? v5 : v24;
        if (!ParseDecimal(text, v))
            throw tStartupError("COMMAND LINE: \"" + text + "\" IS NOT A DECIMAL NUMBER (ZEV V5 V24)");
    }
    // Only the low byte is kept, so 300 becomes 44 and -1 becomes 255.
    Boards.Link.V5 = static_cast<uint8_t>(v5 & 0xFF);
    Boards.Link.V24 = static_cast<uint8_t>(v24 & 0xFF);
    Boards.Link.TCPProtocol = true;
    Config.ZEVPositive = true;
    // This is set only on the ZEV path; the other path leaves CheckPIPandRESET as it was.
    Config.CheckPIPandRESET = true;
}

void tStartUp::Start(const std::string& programFile, const std::vector<std::string>& args)
{
    // sPath comes first, because the settings, the databases and the log line are all found
    // through it.
    Config.sPath = ProgramFolderOf(programFile);
    LogLine("Station starting in " + Config.sPath + ", software " + StationSoftwareVersion());
    ReadCommandLine(args);
    Boards.Link.TTLStatus = 0;
    Boards.Link.V24Status = 0;
    // Settings must be loaded before CreateInstruments, which reads the GPIB port and the relay
    // port from them.
    Settings = tStationSettings::Load(Config.sPath);
    CreateInstruments();

    // Any database failure while the station sets itself up stops the start: the text names
    // the table, column and row.
    try {
        // Only tDatabaseError is rewrapped; a tStartupError or any other exception passes through
        // unchanged.
        OpenAndSetUp();
    } catch (const tDatabaseError& e) {
        throw tStartupError(std::string("TEST DATABASE: ") + e.what());
    }
}

void tStartUp::OpenAndSetUp()
{
    if (!Services.OpenDatabase)
        throw tDatabaseError("no test database is given to the station");
    Db = Services.OpenDatabase(ProgramsFolder());
    // The schema is checked and duplicate selection rows are removed before any option, connector
    // or test table is read.
    Db->CheckSchema();
    Db->EliminateDuplicatesInSelectTable();
    LoadTestOptions();

    // The options read just above can override the ZEVPositive set by the command line, so this
    // has to follow LoadTestOptions.
    if (Config.RunTestStndFlag)
        Config.ZEVPositive = false;  // the frameless full-screen window is the Qt window's normal form

    auto& buttons = Screen["pnlButtons"];
    buttons.Height = Screen["pnlIdle"].Height;
    // ltFailOn is reset to FAILON_ENTRIES empty entries before LoadFunctions fills them through
    // its context.
    Run.ltFailOn.assign(FAILON_ENTRIES, std::nullopt);
    Config.MyStringList.clear();

    // GetConnector sets iChlNum, which every following step sizes by: the channel trees, the
    // lamps, the colours, the board count and the boards.
    GetConnector();
    Run.ltChlinTree.assign(static_cast<size_t>(Config.iChlNum), '0');
    Run.ltChlInTreeFailOn.assign(static_cast<size_t>(Config.iChlNum), '0');
    SetChannels();
    BuildColors();
    Run.ResetCount = 0;
    // Eight channels per board, rounded up: 8 channels give 1 board, 9 give 2 and 17 give 3; 0
    // channels still give 1, since -1/8 truncates to 0.
    Config.iBrdNum = (Config.iChlNum - 1) / 8 + 1;
    CreateBoards();
    LogLine("Channels " + MyIntToStr(Config.iChlNum) + ", boards " + MyIntToStr(Config.iBrdNum));
    LoadFunctions();
    // The notice is shown last, after LoadFunctions has restored the status line, so the load
    // progress does not overwrite it.
    if (!sLineNotice.empty()) {
        Screen["lblStatus"].Caption = sLineNotice;
        Screen["lblStatus"].FontColor = clYellow;
    }
}

std::string tStartUp::ProgramsFolder()
{
    // Both are cleared on each call, so a notice or version from a previous line load does not
    // carry over.
    sLineNotice.clear();
    LineProgramVersion = 0;
    // With no line URL the programs come from the station's own folder and LineProgramVersion
    // stays 0.
    if (Settings.LineUrl.empty())
        return Config.sPath;
    if (!Services.LoadLine)
        throw tDatabaseError("station.ini names a line, but this station has no line access");
    const tLinePrograms programs = Services.LoadLine(Config.sPath, Settings);
    sLineNotice = programs.OfflineNotice;
    LineProgramVersion = programs.ProgramVersion;
    if (sLineNotice.empty())
        LogLine("Programs from the line, copy in " + programs.ProgramFolder);
    else
        LogLine(sLineNotice + " (" + programs.Why + ")");
    return programs.ProgramFolder;
}

void tStartUp::CreateInstruments()
{
    // Out-of-range ports such as 0 or 70000 are refused before any bus is made.
    if (Settings.GpibPort < 1 || Settings.GpibPort > UINT16_MAX)
        throw tStartupError("STATION.INI: GPIB PORT " + std::to_string(Settings.GpibPort) + " IS NOT 1 TO 65535");
    // When there is no bus service, GpibBus keeps its value; it may be empty, and SetBus then
    // receives a null pointer.
    if (Services.GpibBus)
        GpibBus = Services.GpibBus(Settings);
    if (GpibBus) {
        // The supply's waits are serviced and paced as the boards' are (see tBoardLink).
        tEventPump& pump = Services.Pump;
        // The hook captures the pump by reference, so every wait on the bus keeps the event pump
        // serviced.
        GpibBus->SetWaitHook([&pump] { return pump.ServiceWhileWaiting(); });
        GpibBus->SetBackOffClock(&Services.Clock);
    }
    Instruments.Gpib.SetBus(GpibBus.get());
    try {
        // When no relay service is given, a "LOG" relay port is made; a runtime_error from either
        // source stops the start.
        RelayPort = Services.RelayPort ? Services.RelayPort(Settings) : MakeRelayPort("LOG");
    } catch (const std::runtime_error& e) {
        throw tStartupError(e.what());
    }
    Instruments.Relay = RelayPort.get();
    LogLine("Relay port " + Settings.RelayPort + ", GPIB gateway " + Settings.GpibAddress + ":" +
            std::to_string(Settings.GpibPort));
}

void tStartUp::CreateBoards()
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
        const std::string& address = Settings.Address(info.Id);
        ITcpClient& client = Boards.Link.Client(info.Id);
        // Settings of 0 or less become a 1 ms timeout.
        client.SetConnectTimeout(static_cast<uint32_t>(std::max(1, Settings.ConnectTimeoutMs)));
        client.SetHost(address);
        client.SetPort(info.Port);
        Boards.Link.SetAddress(info.Id, address);
    }
    Boards.Link.Pacing = Settings.Pacing;
    // Seconds are turned into milliseconds in 32-bit unsigned arithmetic.
    Services.Pump.SetMessageCloseMs(static_cast<uint32_t>(Settings.MessageCloseSeconds) * 1000U);

    Boards.TempMem = std::make_unique<tPE2013>(Boards.Link);
    Boards.PE2014 = std::make_unique<tPE2014>(Boards.Link);
    Boards.PE2014->IP2101 = Settings.Address(tBoardEndpoint::Board2101);
    Boards.PE2014->IP2102 = Settings.Address(tBoardEndpoint::Board2102);
    Boards.PE2014->TwentyOneOTwoOn = false;
    // The list is cleared so that a second call does not append; ltMem[0] holds board 1 and
    // ltMem[iBrdNum-1] the last board.
    Boards.ltMem.clear();
    for (int b = 1; b <= Config.iBrdNum; ++b)
        Boards.ltMem.push_back(std::make_unique<tPE2013>(Boards.Link));
}

void tStartUp::LoadFunctions()
{
    tLoadContext context;
    context.Database = Db.get();
    context.iChlNum = Config.iChlNum;
    context.iBrdNum = Config.iBrdNum;
    context.ltCirID = &Config.ltCirID;
    context.bInsp = Config.bInsp;
    context.ltFailOn = &Run.ltFailOn;
    context.Kinds = FindStepLoad;
    context.Def = &Config.Def;
    context.Options = &Options;
    context.ltChlID = &Config.ltChlID;
    // A window without a status line (a part tested alone) loads without showing progress.
    const bool hasStatus = Screen.Has("lblStatus");
    // The status line is copied before loading, because the progress callback overwrites it; the
    // copy is put back once loading ends.
    const tScreenElement before = hasStatus ? std::as_const(Screen)["lblStatus"] : tScreenElement{};
    if (hasStatus)
        context.Progress = [this](size_t steps) { ShowLoadProgress(steps); };
    tLoadedTest loaded = ::LoadFunctions(context);
    if (hasStatus) {
        auto& status = Screen["lblStatus"];
        status.Caption = before.Caption;
        status.FontColor = before.FontColor;
    }
    // The step count is taken before the loaded vectors are moved out below.
    const size_t stepCount = loaded.StepCount();
    Test.ltFuncName = std::move(loaded.ltFuncName);
    Test.ltFuncList = std::move(loaded.ltFuncList);
    Test.ltResp = std::move(loaded.ltResp);
    Test.LoadErrors = std::move(loaded.Errors);
    Test.sOrigin = loaded.sOrigin;
    Test.PartName = loaded.PartName;
    Test.DepartmentName = loaded.DepartmentName;
    Test.ProgramRevision = ProgramRevisionText(loaded.Revision, LineProgramVersion);
    // ShowString and OKtoRunTest change only when the load supplies them; after that, RunRefused
    // forces OKtoRunTest false whatever was loaded.
    if (loaded.ShowString)
        Test.ShowString = *loaded.ShowString;
    if (loaded.OKtoRunTest)
        Test.OKtoRunTest = *loaded.OKtoRunTest;
    if (RunRefused())
        Test.OKtoRunTest = false;
    LogLine("Loaded " + Test.sOrigin + ": " +
            MyIntToStr(static_cast<int32_t>(Test.ltFuncName.empty() ? 0 : Test.ltFuncName.size() - 1)) +
            " functions, " + MyIntToStr(static_cast<int32_t>(stepCount)) + " steps" +
            (Test.ProgramRevision.empty() ? "" : ", revision " + Test.ProgramRevision));
    // Load errors are only logged, and the station goes on with what was built.
    for (const tLoadError& e : Test.LoadErrors)
        LogLine("STEP CANNOT BE BUILT: " + e.Message());
}

void tStartUp::ShowLoadProgress(size_t steps)
{
    // The window is drawn but nothing is delivered: no handler may run inside the start-up.
    auto& status = Screen["lblStatus"];
    // The text is replaced on each call, so it shows the latest step count.
    status.Caption = "LOADING TEST: " + std::to_string(steps) + " STEPS";
    status.FontColor = clYellow;
    Services.Pump.ServiceWhileWaiting();
}

void tStartUp::LoadTestOptions()
{
    const tOptionsSetup setup = ReadOptionsSetup(*Db);
    const tOptionsRow& o = setup.Options;
    Options = o;
    // Delays are kept in days, the unit of the station's clock: seconds divided by seconds per
    // day, and milliseconds by milliseconds per day.
    Config.FailDelay = o.FailDelaySeconds / SECPERDAY;
    Config.DurDelay = o.DurationMs / MILLIPERDAY;
    Config.bRepeatOp = o.bRepeatOp;
    Config.bExitOnFail = o.bExitOnFail;
    Config.bInsp = o.bInsp;
    Config.bDebug = o.bDebug;
    Config.iStamp = static_cast<uint16_t>(o.iStamp);
    Config.bChange = o.bChange;
    Config.bBeep = o.bBeep;
    Config.TextStartPosition = o.TextStartPosition;
    Config.TextLength = o.TextLength;
    Config.bAutoRunTest = o.bAutoRunTest;
    Config.bRestoreSelection = o.bRestoreSelection;
    Config.PulseDuration = o.PulseDuration;
    Config.TTLAbortFlag = o.TTLAbortFlag;
    Config.V24AbortFlag = o.V24AbortFlag;
    Config.RunTestStndFlag = o.RunTestStndFlag;
    Config.NoSignatureTest = o.NoSignatureTest;
    // Entries 1 to 8 are copied; entry 0 is left untouched.
    for (int b = 1; b <= 8; ++b) {
        Config.TTLBitFlag[b] = o.TTLBitFlag[b];
        Config.V24BitFlag[b] = o.V24BitFlag[b];
    }
    // This must follow the Config assignments above, because it reads bDebug, bChange and bInsp.
    ApplyOptionVisibilities();
    // The change delay is fixed by CHANGE_DELAY whatever the options say.
    Config.ChangeDelay = CHANGE_DELAY / MILLIPERDAY;

    ApplyChannelDefaults(setup.ChannelDefaults, Config.Def);
}

void tStartUp::ApplyOptionVisibilities()
{
    Screen["btndebug"].Visible = Config.bDebug;
    Screen["btnDebug2"].Visible = Config.bDebug;
    Screen["btnInstruction"].Visible = Config.bDebug;
    Screen["btnChangeOver"].Visible = Config.bChange;
    if (Screen.Has("btnInspection"))
        Screen["btnInspection"].Visible = Config.bInsp;
    // With inspection key 3 opens the sheet and key 4 is Main Menu: the caption names its key.
    if (Screen.Has("btnMainMenu") && !Screen["btnMainMenu"].Caption.empty())
        Screen["btnMainMenu"].Caption[0] = Config.bInsp ? '4' : '3';
}

void tStartUp::GetConnector()
{
    tConnectorSetup c = ReadConnectorSetup(*Db);
    Config.iConnectorID = c.iConnectorID;
    Config.iChlNum = c.iChlNum;
    // An earlier fault is kept when a later read reports none.
    if (!c.sConnectorFault.empty())
        sConnectorFault = std::move(c.sConnectorFault);
    Config.ltChlID = std::move(c.ltChlID);
    Config.ltCirID = std::move(c.ltCirID);
    Config.ltDesc = std::move(c.ltDesc);
}

void tStartUp::SetChannels()
{
    // Entry 0 is an empty placeholder; the lamps named from entry 1 on are removed, so SetChannels
    // can run again without leaving stale lamps behind.
    for (size_t k = 1; k < Lamps.ltCirs.size(); ++k)
        Screen.Remove(Lamps.ltCirs[k]);
    Lamps.ltCirs.assign(1, "");
    auto& panel = Screen["pnlChannels"];
    const int w = panel.Width;
    // At least one lamp fits per row, so a narrow panel cannot cause a division by zero.
    const int perRow = std::max(1, w / LAMP_PITCH);
    const int q = Config.iChlNum / perRow;
    panel.Height = (q + 1) * LAMP_PITCH + 23;
    const int rows = q + (Config.iChlNum % perRow != 0 ? 1 : 0);
    for (int r = 1; r <= rows; ++r) {
        // Channels are spread evenly, and the first rows take the remainder: 10 channels at 4 per
        // row give q 2, rows 3, with 4, 3 and 3 lamps.
        const int n = Config.iChlNum / rows + (r <= Config.iChlNum % rows ? 1 : 0);
        for (int i = 1; i <= n; ++i) {
            // Names and captions are numbered from the list's size, so lamp k is channel k,
            // counting from 1.
            const std::string name = "ltCirs" + MyIntToStr(static_cast<int32_t>(Lamps.ltCirs.size()));
            auto& lamp = Screen.Add(name, tElementKind::Lamp, "pnlChannels");
            lamp.Color = clGray;
            lamp.FontColor = clBlack;
            lamp.Width = LAMP_SIZE;
            lamp.Height = LAMP_SIZE;
            lamp.Top = r * 40 - 22;
            // Each row is centred: it starts (w - n*LAMP_PITCH)/2 from the panel's left edge.
            lamp.Left = (w - n * LAMP_PITCH) / 2 + (i - 1) * LAMP_PITCH;
            lamp.Caption = MyIntToStr(static_cast<int32_t>(Lamps.ltCirs.size()));
            lamp.FontSize = 11;
            Lamps.ltCirs.push_back(name);
        }
    }
}

void tStartUp::BuildColors()
{
    // ltChlCol only grows, to iChlNum + 1 entries padded with "0"; the entries it already has keep
    // their values.
    while (Lamps.ltChlCol.size() < static_cast<size_t>(Config.iChlNum) + 1)
        Lamps.ltChlCol.push_back("0");
    // ltColList starts with a placeholder, so palette colour i sits at index i; ltColUsed has
    // none, so that colour's flag sits at i - 1.
    Lamps.ltColList.assign(1, "");
    Lamps.ltColUsed.clear();
    for (const std::string& colour : Db->ReadPalette()) {
        Lamps.ltColList.push_back(colour);
        Lamps.ltColUsed.push_back('0');
    }
}
