#pragma once
// The station's main window logic: it holds the station's state (its bases), owns the shell's
// parts, each handed the state groups it uses, and forwards the events to them. It reaches the
// outside world only through the seams in tStationServices.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FaultDiagnosis.h"
#include "engine/Station.h"
#include "engine/StepKinds.h"
#include "journal/RunJournal.h"
#include "platform/Clock.h"
#include "platform/CollectorLink.h"
#include "platform/EventPump.h"
#include "platform/GpibBus.h"
#include "platform/ProcessControl.h"
#include "platform/RelayPort.h"
#include "platform/ScreenModel.h"
#include "platform/TcpClient.h"
#include "shell/StationServices.h"
#include "shell/StationSettings.h"
#include "shell/TfrmInspection.h"
#include "shell/tDebugViews.h"
#include "shell/tFaultDiagnoser.h"
#include "shell/tHandOff.h"
#include "shell/tOperatorLoops.h"
#include "shell/tRunDriver.h"
#include "shell/tSelection.h"
#include "shell/tStartUp.h"
#include "testdb/ITestDatabase.h"

/// The board endpoints' clients (from the services) and the state the board objects share;
/// made before the station state, which refers to them.
struct tBoardConnections {
    using tOwnedClients = std::array<std::unique_ptr<ITcpClient>, BOARD_ENDPOINT_COUNT>;

    explicit tBoardConnections(tStationServices& services);
    tOwnedClients BoardClients;  ///< by endpoint, in the order of the endpoint table
    tBoardLink BoardLink;
};

class TfrmTestRun : public tBoardConnections,
                    public tStation,
                    public IStationEvents,
                    public IControllerPoll,
                    public ISelectionHost,
                    public IRunHost,
                    public IOperatorLoopsHost {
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

    // The start-up's pieces that the run driver and the barcode selection call again.
    void LoadFunctions() override { StartUp.LoadFunctions(); }
    void LoadTestOptions() override { StartUp.LoadTestOptions(); }
    void SpreadButtons(const std::vector<std::string>& buttons, int extraGapBefore = -1) override;

    // Screen lines; every change is written to the station log.
    void DisplayInstr(const std::string& text, uint32_t color) override;
    void DisplayStatus(const std::string& text, uint32_t color) override;
    void SetTitle(const std::string& text) override;
    void ShowLine(const std::string& element, const std::string& logName, const std::string& text, uint32_t color);

    // Handlers fed by the event pump.
    void FormKeyDown(uint16_t key, tShiftState shift) override { Loops.FormKeyDown(key, shift); }
    void FormKeyPress(char key) override { Selection.FormKeyPress(key); }
    void ButtonClick(const std::string& button) override { Loops.ButtonClick(button); }
    void Timer1Timer() override { Loops.Timer1Timer(); }
    void EnableTimer(bool enabled) override { Loops.EnableTimer(enabled); }

    // Services of the run driver to step code.
    uint8_t HandleError(const std::string& AStr, TErrorSeverity severity) override
    {
        return Driver.HandleError(AStr, severity);
    }
    uint8_t reset() override { return Driver.reset(); }
    bool ResetTester() override { return Driver.ResetTester(); }
    uint8_t CheckPause(uint8_t& iResult, uint8_t Anibble) override { return Driver.CheckPause(iResult, Anibble); }
    bool CheckTTLStatus() override { return Loops.CheckTTLStatus(); }
    bool Check24VStatus() override { return Loops.Check24VStatus(); }

    // The run is the driver's.
    void RunTest() { Driver.RunTest(); }
    void TestPassed(uint8_t result) { Driver.TestPassed(result); }
    void DisplayLoadingTests() override { Driver.DisplayLoadingTests(); }
    void LoadTestsFailed() override { Driver.LoadTestsFailed(); }
    bool RunInProgress() const override { return Driver.Running(); }
    bool TakeWaitingScan() override { return Selection.TakeWaitingScan(); }

    // The operator loops are their own part.
    void IdleLoop() { Loops.IdleLoop(); }
    uint8_t PausedLoop(uint8_t Anibble) override { return Loops.PausedLoop(Anibble); }
    uint8_t FailedLoop() override { return Loops.FailedLoop(); }
    void ColorButtons(int number, const std::string& bar) override { Loops.ColorButtons(number, bar); }

    // The Debug views take the boards' limits and values while a step runs.
    void DebugLimits(uint8_t b) override { DebugViews.DebugLimits(b); }
    void DebugValues(uint8_t b) override { DebugViews.DebugValues(b); }

    // The diagnosis of a failed or held step.
    void StepHolds(const tStep& step) override { Diagnoser.StepHolds(step); }

    /// True when the loaded test may not run: a step could not be built, the connector does
    /// not fit the station, or a serial is required and none was scanned.
    bool RunRefused() const override
    {
        return StartUp.RunRefused() || Selection.Part.BadgeMissing() || Selection.Part.SerialMissing();
    }

    tStationServices& Services;
    tStationSettings Settings;
    std::unique_ptr<ITestDatabase> Db;
    std::unique_ptr<IGpibBus> GpibBus;      ///< the supply's bus, none without a factory
    std::unique_ptr<IRelayPort> RelayPort;  ///< the relay output board

    using TOperatorMode = ::TOperatorMode;
    /// Runs one step; the station runs its kind (ExecuteStep), tests may put a script here.
    tStepExecutor StepExecutor;

    /// One key poll; a board link failure is logged once and reads as no key.
    bool SafeExchange(uint8_t nibble, uint8_t* key = nullptr) override { return Loops.SafeExchange(nibble, key); }
    void ShowRefusal() override;
    /// Off the line, asks the server every LINE_PROBE_EVERY_S; once it answers, the station
    /// starts again and so takes its programs from the line. Keeps the line's notices on the
    /// status line up to date.
    void LineIdle() override;
    /// What the status line says of the line when nothing else is said: the offline notice and
    /// the forwarding backlog, side by side; "" when neither.
    std::string LineNotices() const;
    /// Shows the line's notices on their own line while they hold.
    void ShowLineNotices();

    // The parts of the window, each over the state it uses.
    tHandOff HandOff;
    tDebugViews DebugViews;
    tFaultDiagnoser Diagnoser;
    tSelection Selection;
    tRunDriver Driver;
    tOperatorLoops Loops;
    tStartUp StartUp;

private:
    void CreateWindowElements();
    void AddBar(const std::string& bar, uint32_t color, bool visible,
                const std::vector<std::pair<std::string, std::string>>& buttons);
    void LayOutBars();
    /// The failed run's summary, the hold guidance, the resistance target and the shift line.
    void LayOutRunNotes();
    bool FActivated = false;
    bool FDestroyed = false;
    std::vector<std::string> FStartArgs;  ///< the command line, for a restart on the line
    double FLastLineProbe = 0;            ///< station clock
    bool FLineRestartAsked = false;
    std::string FShownLineWaiting;  ///< the backlog text the status line was last given
};

/// How often an idle station off the line asks the server whether it answers again.
constexpr double LINE_PROBE_EVERY_S = 30;

/// The station's button bar geometry.
constexpr int BAR_HEIGHT = 90;
constexpr int BUTTON_WIDTH = 220;  ///< widest button; narrower on narrow screens, so five fit a bar
constexpr int BUTTON_HEIGHT = 64;
