#pragma once
// The run driver: one run of the loaded test from preparation to verdict, the services step
// code calls while a step runs (errors, resets, pauses), the bookkeeping after a run, and the
// run's record in the journal.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Station.h"
#include "engine/StepKinds.h"
#include "journal/BufferedRunJournal.h"
#include "journal/RunJournal.h"
#include "shell/FailureSummary.h"
#include "shell/PartScans.h"
#include "shell/ShownVerdict.h"
#include "shell/StationServices.h"
#include "shell/tFaultDiagnoser.h"
#include "shell/tHandOff.h"

/// What the run driver asks of the window around it.
class IRunHost {
public:
    virtual ~IRunHost() = default;
    virtual void DisplayInstr(const std::string& text, uint32_t color) = 0;
    virtual void DisplayStatus(const std::string& text, uint32_t color) = 0;
    virtual void SetTitle(const std::string& text) = 0;
    /// The operator loops inside a step.
    virtual uint8_t PausedLoop(uint8_t Anibble) = 0;
    virtual uint8_t FailedLoop() = 0;
    /// Loads the selected test again.
    virtual void LoadFunctions() = 0;
    virtual void EnableTimer(bool enabled) = 0;
    /// A test scanned during the run is selected now; true when the station restarts on it.
    virtual bool TakeWaitingScan() = 0;
};

/// Runs one step; the station runs its kind (ExecuteStep), tests may put a script here.
using tStepExecutor = std::function<uint8_t(tStep&, uint16_t&, std::string&)>;

class tRunDriver {
public:
    /// context is the station's step context; db the window's database, opened at start-up;
    /// stepExecutor the window's, empty to run each step's kind; part the selection's scan and
    /// the part's serial, which the journal keeps with each run (a run uses the serial up).
    tRunDriver(const tStepContext& context, tStationServices& services, const tStationSettings& settings,
               std::unique_ptr<ITestDatabase>& db, tHandOff& handOff, tFaultDiagnoser& diagnoser,
               const tStepExecutor& stepExecutor, tPartScans& part, IRunHost& host);

    void RunTest();
    /// True from a run's start to its verdict.
    bool Running() const { return bRunning; }
    /// Ends the run as "TEST ABORTED" with the reason on the status line and in the log.
    void AbortRun(const std::string& reason);
    /// AbortRun for a board that failed: the journal records the board fault, and the fail
    /// signal goes out if the controller answers. A part already found failed keeps its failed
    /// verdict, with the board fault named beside it.
    void AbortRunOnBoard(const std::string& reason);
    /// Tries the fail signal once (bounded, failures not shown); nothing when the window closes.
    /// `verdict` is the run's verdict text the journal keeps.
    void SendFailSignal(const std::string& verdict = "TEST ABORTED");
    void TestPassed(uint8_t result);
    void DisplayFailedFunction();
    void FailBeep();
    void DoStamp(uint8_t signal);
    void DisplayLoadingTests();
    void LoadTestsFailed();

    // The services a running step calls.
    uint8_t HandleError(const std::string& AStr, TErrorSeverity severity);
    uint8_t reset();
    bool ResetTester();
    uint8_t CheckPause(uint8_t& iResult, uint8_t Anibble);

    /// The journal's file: in the program folder unless the setting names an absolute path;
    /// empty when the setting is empty.
    std::string JournalPath() const;
    std::unique_ptr<IRunJournal> Journal;
    /// The idle loop's turn: runs that wait for the journal are written, at most every few seconds;
    /// with a retention, a batch of old months moves to the archive files (a move begun at most
    /// once a day, one bounded batch a turn).
    void JournalIdle();
    /// "LINE: n RUNS WAITING" while the oldest run not yet forwarded to the line is older than
    /// LINE_WAITING_AFTER_S; "" otherwise.
    const std::string& LineWaiting() const { return FLineWaiting; }
    static constexpr double LINE_WAITING_AFTER_S = 60;
    /// What the operator did while the current step ran.
    struct tStepTally {
        int Repeats = 0;
        int Skips = 0;
        int Keys = 0;
        std::string Verdict;  ///< the run's verdict text, kept when the stamp signal goes out
    };
    tStepTally Tally;
    std::string sRunResponse;  ///< the response text kept across the steps of a run
    /// The diagnosis of the current step, for the hold screens.
    const tFaultDiagnoser& Diagnosis() const { return Diagnoser; }
    /// The last run as the inspection sheet tells it: its verdict, when and where, and each
    /// function's result.
    tInspectionRun InspectionRecord() const;
    /// What the last run failed at, on screen from its verdict until the next run starts.
    tFailureSummary Failures;
    std::string sOldOrigin;

private:
    /// The first step the operator skipped, in a function or in the whole run.
    struct tSkippedStep {
        bool Skipped = false;
        int32_t Step = 0;
        uint8_t Lock = 0;  ///< the passlock code its failure leads to
        std::string Prompt;
    };
    void NoteSkip(const tStep& step, const tStepKind* kind);
    /// A function whose steps all went on but one of them by a skip has failed.
    uint8_t FailSkippedFunction();
    void ShowSkippedStep();

    void Exchange();
    int32_t FunctionCount() const;
    bool HasAnyStep() const;
    void RunFunctions();
    /// A function that failed while the run went on, and its passlock code.
    struct tEarlierFailure {
        bool Failed = false;
        uint8_t Lock = 0;
    };
    /// The run's failed function, if any, kept across its functions.
    tEarlierFailure Earlier;
    /// True when the part has failed a function or a skipped step (and the window is not closing).
    bool FailureFound() const;
    /// A board fault after a failure found: the run ends failed, the board named beside it.
    void EndFailedWithBoardFault(const std::string& reason);
    /// Shows what one function's result means for the run; true when the run ends with it.
    bool FunctionEndsRun(uint8_t result, bool last, tEarlierFailure& earlier);
    /// Notes the function that just failed, at its step, for the run's summary.
    void NoteFailedFunction();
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
    /// Empties the selection after a run; false (the run aborted) when the database refuses.
    bool EmptySelection();
    void SendVerdict(const std::string& verdict);
    void WriteResultsFile();
    // The run's record in the journal.
    void JournalRunStart();
    void JournalStepEnd(const tStep& step, uint8_t result, double started);
    void JournalFunctionEnd(uint8_t result);
    void JournalRunEnd();
    void OpenJournal();
    /// True when path is the test database itself, which the journal must never write.
    bool IsTestDatabase(const std::string& path) const;
    void ShowJournalWaiting(size_t waiting);
    /// This shift's counts from the journal on their line; again only when the shift changed,
    /// unless after a run.
    void ShowShift(bool afterRun);
    double ShownShift = -1;                   ///< the shift start the line counts from
    tBufferedRunJournal* Buffered = nullptr;  ///< Journal, when it is the station's buffer
    double LastJournalFlush = 0;
    void ArchiveIdle();
    /// Starts the forwarder once, tells it the runs ended since, and reads its backlog.
    void ForwardIdle();
    std::unique_ptr<IRunForwarder> Forwarder;
    bool RunEndedSinceIdle = false;
    std::string FLineWaiting;
    double ArchiveBegun = -1;  ///< when the last move began (station days); -1: not yet
    bool ArchiveMore = false;  ///< the move has batches left
    void CountOperatorChoice(uint8_t choice);
    /// The verdict on screen now, with the time and the run's serial.
    tShownVerdict ShownVerdict() const;

    tStepContext Context;
    tStationConfig& Config;
    tChannelLamps& Lamps;
    tLoadedProgram& Test;
    tRunState& Run;
    tOperatorState& Op;
    tStationBoards& Boards;
    IClock& Clock;
    tEventPump& Pump;
    tScreenModel& Screen;
    tStationServices& Services;
    const tStationSettings& Settings;
    std::unique_ptr<ITestDatabase>& Db;
    tHandOff& HandOff;
    tFaultDiagnoser& Diagnoser;
    const tStepExecutor& StepExecutor;
    tPartScans& Part;
    IRunHost& Host;
    bool bRunning = false;
    std::vector<uint8_t> FunctionResults;  ///< the last run's result of each function (entry 0 unused)
    std::string RunSerial;                 ///< the last run's serial
    double RunEnded = 0;                   ///< when the last run's verdict was given
    tSkippedStep FunctionSkip;
    tSkippedStep RunSkip;
};
