#pragma once
// The station's main window logic: the one state holder every part of the station reads.
// It reaches the outside world only through the seams in tStationServices.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Station.h"
#include "engine/FaultDiagnosis.h"
#include "engine/StepKinds.h"
#include "journal/RunJournal.h"
#include "journal/SqliteRunJournal.h"
#include "model/ITestDatabase.h"
#include "platform/Clock.h"
#include "platform/CollectorLink.h"
#include "platform/EventPump.h"
#include "platform/GpibBus.h"
#include "platform/ProcessControl.h"
#include "platform/RelayPort.h"
#include "platform/ScreenModel.h"
#include "platform/TcpClient.h"
#include "shell/StationSettings.h"
#include "shell/TfrmInspection.h"


struct tKeyRow;
struct tLines;
struct tLoopRules;
struct tLoopState;
struct tPresenceOp;

/// Makes the TCP client of one board endpoint.
using tTcpClientFactory = std::function<std::unique_ptr<ITcpClient>(tBoardEndpoint)>;
/// Opens the test database of a program folder; throws tDatabaseError when it cannot.
using tDatabaseOpener = std::function<std::unique_ptr<ITestDatabase>(const std::string& programFolder)>;

/// The station's test database: the SQLite file in the DataBase folder of the program folder.
std::unique_ptr<ITestDatabase> OpenSqliteTestDatabase(const std::string& programFolder);

/// Makes the supply's GPIB bus from the settings (the gateway's address, port, time-out).
using tGpibBusFactory = std::function<std::unique_ptr<IGpibBus>(const tStationSettings&)>;
/// Makes the relay port the settings choose; throws std::runtime_error when it cannot be had.
using tRelayPortFactory = std::function<std::unique_ptr<IRelayPort>(const tStationSettings&)>;

struct tStationServices {
    IClock& Clock;
    tEventPump& Pump;
    IProcessControl& Process;
    tScreenModel& Screen;
    tTcpClientFactory TcpClients;  ///< one client per board endpoint, made at construction
    tDatabaseOpener OpenDatabase = OpenSqliteTestDatabase;  ///< opened at start-up
    tCollectorOpener OpenCollector = OpenUnixCollectorLink;  ///< the verdicts' way to the collector
    tSheetPrinter PrintSheet = nullptr;  ///< the inspection sheet's PDF printer; none: printing is refused
    tGpibBusFactory GpibBus = {};      ///< none: the supply steps find no bus
    tRelayPortFactory RelayPort = {};  ///< none: relay bytes go to a logging port
    tJournalOpener OpenJournal = OpenSqliteRunJournal;  ///< the run journal; none: no journal
};

/// Start-up cannot go on: bad command line, missing or unusable database.
class tStartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The board endpoints' clients (from the services) and the state the board objects share;
/// made before the station state, which refers to them.
struct tBoardConnections {
    using tOwnedClients = std::array<std::unique_ptr<ITcpClient>, BOARD_ENDPOINT_COUNT>;

    explicit tBoardConnections(tStationServices& services);
    tOwnedClients BoardClients;  ///< by endpoint, in the order of the endpoint table
    tBoardLink BoardLink;
};

class TfrmTestRun : public tBoardConnections, public tStation, public IStationEvents {
public:
    explicit TfrmTestRun(tStationServices& services);
    ~TfrmTestRun() override;
    TfrmTestRun(const TfrmTestRun&) = delete;
    TfrmTestRun& operator=(const TfrmTestRun&) = delete;

    // Window life cycle.
    void FormCreate(const std::string& programFile, const std::vector<std::string>& args);
    void FormActivate();
    void FormClose();
    void FormDestroy();

    // Start-up pieces (also used by the barcode selection).
    void OpenAndSetUp();
    void CreateBoards();
    /// The supply's bus and the relay port from the services, as the settings ask.
    void CreateInstruments();
    void LoadFunctions();
    void ReadCommandLine(const std::vector<std::string>& args);
    void LoadTestOptions();
    void GetConnector();
    void SetChannels();
    void BuildColors();
    void SpreadButtons(const std::vector<std::string>& buttons, int extraGapBefore = -1);

    // Screen lines; every change is written to the station log.
    void DisplayInstr(const std::string& text, uint32_t color) override;
    void DisplayStatus(const std::string& text, uint32_t color) override;
    void SetTitle(const std::string& text);
    void ShowLine(const std::string& element, const std::string& logName, const std::string& text, uint32_t color);

    // Handlers fed by the event pump.
    void FormKeyDown(uint16_t key, tShiftState shift) override;
    void FormKeyPress(char key) override;
    void ButtonClick(const std::string& button) override;
    void btnStopClick();
    void Timer1Timer() override;
    void EnableTimer(bool enabled);

    // Services of the run driver to step code.
    uint8_t HandleError(const std::string& AStr, TErrorSeverity severity) override;
    uint8_t reset() override;
    bool ResetTester() override;
    uint8_t CheckPause(uint8_t& iResult, uint8_t Anibble) override;
    bool CheckTTLStatus() override;
    bool Check24VStatus() override;

    // The run.
    void RunTest();
    /// Ends the run as "TEST ABORTED" with the reason on the status line and in the log.
    void AbortRun(const std::string& reason);
    void TestPassed(uint8_t result);
    void DisplayFailedFunction();
    void FailBeep();
    void DoStamp(uint8_t signal);
    void DisplayLoadingTests();
    void LoadTestsFailed();
    /// The results file, in the program folder unless the setting names an absolute path.
    std::string ResultsPath() const;

    // Barcode selection and the selection table.
    const std::string& TheScanString() const { return FTheScanString; }
    /// Selects the test named in a complete scan; on success the program restarts on it.
    void SetTheScanString(const std::string& Value);
    bool LoadSelectTable(const std::string& name);
    int32_t GetProgramIDFromSelectTable();
    void EmptySelectTable();
    void BackupSelectTable();
    void RestoreSelectTable();
    void EliminateDuplicatesInSelectTable();
    void SetOKtoRunTest(bool Value);
    std::string FTheScanString;
    std::string TheTest;
    std::string TheTestold;
    int32_t TheTestID = 0;
    int32_t TheFunctionID = 0;
    int32_t TheFunctionTypeID = 0;
    int32_t ThePartID = 0;
    int32_t TheSelectedOrder = 0;

    // Hand-off of results.
    /// Sends a verdict text to the collector; "Receiver NOT found!" when none listens.
    void SendString(const std::string& text);
    void SendData(const tCopyDataStruct& record);
    void SendPulseForPCL();
    /// The inspection sheet, made when the inspection option is on and it does not exist yet.
    void CreateInspectSheet();
    /// Hands the responses of the run just ended to the inspection sheet.
    void UpdateInspectSheet();
    std::unique_ptr<TfrmInspection> InspectSheet;

    // The operator loops.
    void IdleLoop();
    uint8_t PausedLoop(uint8_t Anibble);
    uint8_t FailedLoop();
    void ColorButtons(int number, const std::string& bar);

    // The diagnostic displays: the channel view and the resistance view.
    void BuildDebug();
    void ChangeDebug();
    void DebugLimits(uint8_t b) override;
    void DebugValues(uint8_t b) override;
    void BuildResistDebug();
    void ChangeResistDebug();
    /// The draw rule of stgVals: a value cell takes GridColor.
    void stgValsDrawCell(int ACol, int ARow);
    uint32_t GridColor = clLime;
    std::string PFlag;
    float fShownResist = 0;  ///< the value the resistance view's value line shows

    // The run journal and the diagnosis of a failed or held step.
    /// The journal's file: in the program folder unless the setting names an absolute path;
    /// empty when the setting is empty.
    std::string JournalPath() const;
    void StepHolds(const tStep& step) override;
    /// Works out which pins are wrong now; shows, logs and journals the line when it changed.
    void DiagnoseStep(const tStep& step);
    void ClearDiagnosis();
    std::unique_ptr<IRunJournal> Journal;
    /// What the operator did while the current step ran, and the diagnosis shown for it.
    struct tStepTally {
        int Repeats = 0;
        int Skips = 0;
        int Keys = 0;
        double LastDiagnosis = 0;  ///< when the held step was last diagnosed
        std::string Diagnosis;     ///< the line shown, empty when none
        std::string Verdict;       ///< the run's verdict text, kept when the stamp signal goes out
    };
    tStepTally Tally;

    /// True when the loaded test may not run: a step could not be built or the connector
    /// does not fit the station.
    bool RunRefused() const { return !sConnectorFault.empty() || !LoadErrors.empty(); }

    tStationServices& Services;
    tStationSettings Settings;
    std::unique_ptr<ITestDatabase> Db;
    std::unique_ptr<IGpibBus> GpibBus;      ///< the supply's bus, none without a factory
    std::unique_ptr<IRelayPort> RelayPort;  ///< the relay output board

    enum TOperatorMode : uint8_t { RUNNING = 0, SKIP = 1, MESSAGER = 2, LOGTEST = 3, LOGERROR = 4, DEBUG = 5,
                                   INSPECTION = 6 };
    TOperatorMode CurrentMode = MESSAGER;
    /// Runs one step; the station runs its kind (ExecuteStep), tests may put a script here.
    std::function<uint8_t(tStep&, uint16_t&, std::string&)> StepExecutor;
    double fColor = 0;          ///< when the last run ended, 0 before the first
    std::string sRunResponse;   ///< the response text kept across the steps of a run
    std::string sOldOrigin;

private:
    // Run driver pieces.
    void Exchange();
    int32_t FunctionCount() const;
    bool HasAnyStep() const;
    void RunFunctions();
    /// A function that failed while the run went on, and its passlock code.
    struct tEarlierFailure {
        bool Failed = false;
        uint8_t Lock = 0;
    };
    /// Shows what one function's result means for the run; true when the run ends with it.
    bool FunctionEndsRun(uint8_t result, bool last, tEarlierFailure& earlier);
    void ShowRunPassed();
    void ShowRunAborted();
    void PrepareRun();
    void FunctionStartPulse();
    void LampsGray();
    void MarkFunctionChannels();
    uint8_t WalkSteps();
    uint8_t ExecuteOnce(tStep& step, const tStepKind* kind, uint16_t& next);
    void RecordResponse();
    void ShowExitOnFailVerdict();
    void ShowConnectionVerdict(const std::string& text);
    void ShowConnectionVerdict(const std::string& text, uint8_t conn);
    void ShowFunctionFailed();
    void ShowRunFailed(uint8_t lock);
    /// The run went on after a failed function and has no failure of its own to show.
    void EndAfterEarlierFailure(uint8_t lock);
    void SendVerdict(const std::string& verdict);
    /// Closes the board connections and starts the program afresh on the new selection.
    void RestartOnNewSelection();
    /// The rebuild failed: the error box, then the failure path.
    bool SelectionFailed(const std::string& text, const std::string& secondLine);
    void WriteResultsFile();
    // The run's record in the journal.
    void JournalRunStart();
    void JournalStepEnd(const tStep& step, uint8_t result, double started);
    void JournalFunctionEnd(uint8_t result);
    void JournalRunEnd();
    void CountOperatorChoice(uint8_t choice);

    // Operator loop pieces: one machine driven by each loop's key and presence tables.
    void EnterIdle(tLoopState& s);
    void RemapIdleCommand();
    void SettleIdleCommand();
    void StartRun(bool& bBrd);
    void ShowPartRemoved();
    void ShowRefusal();
    void ShowBar(const std::string& bar);
    void SetButtonsFontColor(const std::vector<std::string>& buttons, uint32_t color);
    void ShowPromptArea();
    void CenterButtons(const std::vector<std::string>& buttons, int parts);
    void ShowDiagnostic(int32_t iType);
    void FollowStepDisplay(tStep* step);
    /// Switches the loop's mode; a change highlights that button of the bar. True on a change.
    bool ChangeMode(TOperatorMode& mode, TOperatorMode to, int button, const std::string& bar);
    /// The pause and failed-step loops: keys, then an exchange, then the part's presence.
    uint8_t RunStepLoop(const tLoopRules& rules, uint8_t nibble);
    void EnterStepLoop(tLoopState& s);
    void FindPartAtEntry(tLoopState& s);
    void LayOutStepBar(const tLoopRules& rules, int32_t iType);
    /// Carries out the loop's row for `command`; true when the loop is to be left with `result`.
    bool DoKey(tLoopState& s, uint8_t& result);
    bool HighlightKey(tLoopState& s, const tKeyRow& row);
    bool KeyEffect(tLoopState& s, const tKeyRow& row, bool changed, uint8_t& result);
    /// The presence watcher: compares the part's presence with the last pass and runs the
    /// loop's operations for the change.
    void WatchPresence(tLoopState& s, uint8_t presence);
    void WatchAway(tLoopState& s, uint8_t presence);
    void RunPresenceOps(tLoopState& s, const std::vector<tPresenceOp>& ops);
    void RunPresenceOp(tLoopState& s, const tPresenceOp& op);
    void ShowLines(const tLoopState& s, const tLines& lines);
    void ResumeWaitingChoice(tLoopState& s);
    std::vector<std::string> WaitingButtons(const tLoopRules& rules) const;
    void LeaveStepLoop(const std::string& bar);
    uint8_t Leave(const std::string& bar, uint8_t result);
    tStep* CurrentStep();
    /// The part's presence; a board link failure reads as an unreadable board.
    uint8_t Presence();
    /// One key poll; a board link failure is logged once and reads as no key.
    bool SafeExchange(uint8_t nibble, uint8_t* key = nullptr);
    /// Waits out the rest of the poll interval (none with the as-written pacing).
    void RestUntilPoll();
    void ReportLinkFailure(const std::exception& e);
    std::string sLastLinkFailure;

    void CreateWindowElements();
    void AddBar(const std::string& bar, uint32_t color, bool visible,
                const std::vector<std::pair<std::string, std::string>>& buttons);
    void ApplyOptionVisibilities();
    void LayOutBars();
    std::string sConnectorFault;  ///< the connector does not fit the station's tables
    bool FActivated = false;
    bool FDestroyed = false;
};


/// The station's channel limits and its button bar geometry.
constexpr int LAMP_PITCH = 37;
constexpr int LAMP_SIZE = 34;
constexpr int BAR_HEIGHT = 90;
constexpr int BUTTON_WIDTH = 220;  ///< widest button; narrower on narrow screens, so five fit a bar
constexpr int BUTTON_HEIGHT = 64;
