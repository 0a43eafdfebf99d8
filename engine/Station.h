#pragma once
// The station as step code sees it: its state grouped by what it is (configuration and
// options, the channel lamps, the loaded test, the run state, the operator state), the board
// objects, and the narrow services a running step calls (errors, pauses, screen lines).
// The shell's TfrmTestRun is the one implementation; tests build their own around fakes.
// Step code never reaches a station as a whole: it is handed a tStepContext.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boards/BoardLink.h"
#include "boards/tClassIILine.h"
#include "boards/tGpib.h"
#include "boards/tPE2013.h"
#include "boards/tPE2014.h"
#include "model/StepLoader.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/RelayPort.h"
#include "platform/ScreenModel.h"

/// A step's or a run's result. Unscoped and one byte wide so that code holding results as
/// uint8_t keeps working; 0 means "go on" (a step passed, a wait is not over).
enum tTestResult : uint8_t {
    trNOTCOMPLETE = 0,
    trFAILED = 1,
    trSUDDENFAIL = 2,
    trRESET = 3,
    trPASS = 4,
    trREPEAT = 5,
    trAbort = 6,
    trSoftware = 7,
    trSKIP = 8,
};

enum TErrorSeverity : uint8_t { CRITICAL = 0, BOARDTROUBLE = 1, PARTFAIL = 2 };

// Commands of the bias-board handshake.
constexpr uint8_t NEWBIASCONDS = 1;
constexpr uint8_t NEWLIMITS = 2;
constexpr uint8_t NEWVALUES = 3;
constexpr uint8_t RESETTIMERS = 4;
constexpr uint8_t COMBO = 7;

constexpr uint16_t RESETLIMIT = 300;

/// The command line, the options of the test database and the station's channel tables.
struct tStationConfig {
    // From the command line.
    std::string sPath;  ///< program folder, with its trailing "/"
    bool ZEVPositive = false;
    bool CheckPIPandRESET = false;

    // Options.
    bool bRepeatOp = false;
    bool bExitOnFail = false;
    bool bInsp = false;
    bool bDebug = false;
    uint16_t iStamp = 0;
    bool bChange = false;
    bool bBeep = false;
    int32_t TextStartPosition = 0;
    int32_t TextLength = 0;
    bool bAutoRunTest = false;
    bool bRestoreSelection = false;
    int32_t PulseDuration = 0;
    bool TTLAbortFlag = false;
    bool V24AbortFlag = false;
    bool RunTestStndFlag = false;
    bool NoSignatureTest = false;
    bool TTLBitFlag[9] = {};  ///< [1] is TTLBit1Flag ... [8] is TTLBit8Flag
    bool V24BitFlag[9] = {};

    // Delays as fractions of a day, and the channel defaults: this station's own.
    double FailDelay = 0;    ///< option "fail delay" (seconds / 86400); the zener step sets it for its wait
    double DurDelay = 0;     ///< settle duration of the limit and fail-on comparisons; 0 switches it off
    double ChangeDelay = 0;  ///< repaint delay of the live channel colours (2 ms once started)
    tChannelDefaults Def{};  ///< default voltage of each channel; entry 0 for a circuit without a feed

    // Channels.
    int32_t iChlNum = 48;
    int32_t iBrdNum = 6;
    int32_t iConnectorID = 0;
    std::vector<std::string> ltChlID;
    std::vector<std::string> ltCirID;
    std::vector<std::string> ltDesc;
    std::vector<std::string> MyStringList;
};

/// The channel lamps and the display colours they are given during a signature wait.
struct tChannelLamps {
    std::vector<std::string> ltCirs;  ///< lamp element names, entry 0 empty
    std::vector<std::string> ltChlCol;
    std::vector<std::string> ltColList;
    std::string ltColUsed;
};

/// The loaded test program.
struct tLoadedProgram {
    std::vector<std::string> ltFuncName;
    std::vector<tStepList> ltFuncList;
    std::vector<std::string> ltResp;
    std::vector<tLoadError> LoadErrors;
    std::string sOrigin;
    std::string PartName;         ///< the loaded part's name, for the run journal
    std::string DepartmentName;   ///< the selection's department's name, for the run journal
    std::string ProgramRevision;  ///< "sha256:<16 hex>[ line v<n>]" (ProgramRevisionText); "" when none
    std::string ShowString;
    bool OKtoRunTest = false;
};

/// Where a run stands, and what a run leaves for the next (board resets, the fail-on list).
struct tRunState {
    int32_t iFuncCount = 0;
    int32_t iCurrStep = 0;
    int32_t iPrevStep = 0;
    uint8_t GlobaltestResult = trNOTCOMPLETE;
    uint8_t iPassLock = 4;
    bool bFirst = false;
    bool bFailOnConditionPresent = false;
    std::string sFailOnName;
    std::string sFailOn;       ///< the armed fail-on condition, empty when none
    std::string sFailOnFound;  ///< the fail-on alternative last found present
    std::string ltBrdUsed;
    std::string ltBrdUsedFailOn;
    std::string ltChlinTree;
    std::string ltChlInTreeFailOn;
    std::string ltBiasInTree;
    uint16_t ResetCount = 0;
    tBiasList ltFailOn;               ///< fail-on conditions per channel, kept across loads
    float unknown = 0;                ///< smoothed reading of the running resistance step, ohms
    std::array<float, 21> RstList{};  ///< its targets at 1 to 19, ended by -1
};

/// What the operator's keys, buttons and the timer leave for the loops to act on.
struct tOperatorState {
    char command = 0;
    uint8_t iPaused = 0;
    bool bcontinue = true;
    bool bRun = false;
    bool bConnected = false;
    bool bScanning = false;
};

/// The board objects: the controller, one bias-and-limit board per eight channels and a
/// spare image, all on one board link.
struct tStationBoards {
    explicit tStationBoards(tBoardLink& link) : Link(link) {}

    tBoardLink& Link;
    std::unique_ptr<tPE2013> TempMem;  ///< scratch copy of a board image
    std::unique_ptr<tPE2014> PE2014;
    std::vector<std::unique_ptr<tPE2013>> ltMem;  ///< board b at index b - 1
};

/// The equipment beside the bias boards: the GPIB bus of the supply, the relay output port
/// and the ClassII line. The bus and the port come from the station's services.
struct tLineInstruments {
    tLineInstruments(tBoardLink& link, tClassIILine::tStatusLine status) : ClassII(link, std::move(status)) {}

    tGpib Gpib;
    IRelayPort* Relay = nullptr;  ///< none: the relay bytes are only written to the log
    tClassIILine ClassII;
};

/// The run driver's services to a running step: errors, pauses, the screen lines.
class IStepServices {
public:
    virtual ~IStepServices() = default;
    virtual uint8_t HandleError(const std::string& AStr, TErrorSeverity severity) = 0;
    virtual uint8_t reset() = 0;
    virtual bool ResetTester() = 0;
    virtual uint8_t CheckPause(uint8_t& iResult, uint8_t Anibble) = 0;
    virtual void DisplayInstr(const std::string& text, uint32_t color) = 0;
    virtual void DisplayStatus(const std::string& text, uint32_t color) = 0;
    virtual bool CheckTTLStatus() = 0;
    virtual bool Check24VStatus() = 0;
    /// The diagnostic view takes board b's limits once they were sent; nothing by default.
    virtual void DebugLimits(uint8_t /*b*/) {}
    /// The diagnostic view takes board b's values after a read while it is shown.
    virtual void DebugValues(uint8_t /*b*/) {}
    /// A waiting step has not passed for a while: the station may work out which pins are
    /// wrong from the boards' last readings. Nothing by default.
    virtual void StepHolds(const tStep& /*step*/) {}
};

/// Everything a running step may touch, by name. Cheap to copy: references only.
struct tStepContext {
    tStationConfig& Config;
    tChannelLamps& Lamps;
    tLoadedProgram& Test;
    tRunState& Run;
    tOperatorState& Op;
    tStationBoards& Boards;
    IStepServices& Services;
    IClock& Clock;
    tEventPump& Pump;
    tScreenModel& Screen;
    tLineInstruments& Instruments;

    /// Board b (1 to iBrdNum), or none.
    tPE2013* GetMem(uint8_t b) const
    {
        if (b == 0 || b > Config.iBrdNum || b > Boards.ltMem.size())
            return nullptr;
        return Boards.ltMem[b - 1u].get();
    }
};

/// A whole station's state and services in one object, as the shell's main window holds them.
class tStation : public IStepServices,
                 public tStationConfig,
                 public tChannelLamps,
                 public tLoadedProgram,
                 public tRunState,
                 public tOperatorState,
                 public tStationBoards {
public:
    tStation(IClock& clock, tEventPump& pump, tScreenModel& screen, tBoardLink& link)
            : tStationBoards(link), Clock(clock), Pump(pump), Screen(screen),
              Instruments(link, [this](const std::string& text, uint32_t color) { DisplayStatus(text, color); })
    {}
    ~tStation() override = default;
    tStation(const tStation&) = delete;
    tStation& operator=(const tStation&) = delete;

    /// What a step of this station runs with.
    tStepContext StepContext()
    {
        return {*this, *this, *this, *this, *this, *this, *this, Clock, Pump, Screen, Instruments};
    }
    /// Board b (1 to iBrdNum), or none.
    tPE2013* GetMem(uint8_t b) { return StepContext().GetMem(b); }
    /// Lets the window handle its pending messages.
    void ProcessMessages() { Pump.ProcessMessages(); }

    IClock& Clock;
    tEventPump& Pump;
    tScreenModel& Screen;
    tLineInstruments Instruments;

    // The collector-mode settings and abort status the controller exchange shares.
    bool& TCPProtocol = Link.TCPProtocol;
    uint8_t& V5 = Link.V5;
    uint8_t& V24 = Link.V24;
    uint8_t& TTLStatus = Link.TTLStatus;
    uint8_t& V24Status = Link.V24Status;
};
