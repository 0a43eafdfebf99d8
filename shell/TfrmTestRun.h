#pragma once
// The station's main window logic: the one state holder every part of the station reads.
// It reaches the outside world only through the seams in tStationServices.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "boards/BoardLink.h"
#include "boards/tPE2013.h"
#include "boards/tPE2014.h"
#include "model/StepLoader.h"
#include "platform/Clock.h"
#include "platform/PosixTcpClient.h"
#include "platform/EventPump.h"
#include "platform/ProcessControl.h"
#include "platform/ScreenModel.h"
#include "shell/StationSettings.h"

class tTestDatabase;

struct tStationServices {
    IClock& Clock;
    tEventPump& Pump;
    IProcessControl& Process;
    tScreenModel& Screen;
};

/// Start-up cannot go on: bad command line, missing or unusable database.
class tStartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TfrmTestRun : public IStationEvents {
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
    void CreateBoards();
    void LoadFunctions();
    /// Board b (1 to iBrdNum), or none.
    tPE2013* GetMem(uint8_t b);
    void ReadCommandLine(const std::vector<std::string>& args);
    void LoadTestOptions();
    void GetConnector();
    void SetChannels();
    void BuildColors();
    void SpreadButtons(const std::vector<std::string>& buttons, int extraGapBefore = -1);

    // Screen lines; every change is written to the station log.
    void DisplayInstr(const std::string& text, uint32_t color);
    void DisplayStatus(const std::string& text, uint32_t color);
    void SetTitle(const std::string& text);

    // Handlers fed by the event pump.
    void FormKeyDown(uint16_t key, tShiftState shift) override;
    void FormKeyPress(char key) override;
    void ButtonClick(const std::string& button) override;
    void Timer1Timer() override;

    /// Waits on the window until it is closed (stands in for the operator loops).
    void IdleLoop();

    tStationServices& Services;
    tScreenModel& Screen;
    tStationSettings Settings;
    std::unique_ptr<tTestDatabase> Db;

    // The five board connections and the state the board objects share.
    tPosixTcpClient TCPIP2101, TCPIP2102, TCPIP2133, TCPIP2134, TCPIP2135;
    tBoardLink Link;
    std::unique_ptr<tPE2013> TempMem;  ///< scratch copy of a board image
    std::unique_ptr<tPE2014> PE2014;
    std::vector<std::unique_ptr<tPE2013>> ltMem;  ///< board b at index b - 1

    // From the command line.
    std::string sPath;  ///< program folder, with its trailing "/"
    bool& TCPProtocol = Link.TCPProtocol;
    bool ZEVPositive = false;
    bool CheckPIPandRESET = false;
    uint8_t& V5 = Link.V5;
    uint8_t& V24 = Link.V24;
    uint8_t& TTLStatus = Link.TTLStatus;
    uint8_t& V24Status = Link.V24Status;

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

    // Station configuration.
    int32_t iChlNum = 48;
    int32_t iBrdNum = 6;
    int32_t iConnectorID = 0;
    std::vector<std::string> ltChlID;
    std::vector<std::string> ltCirID;
    std::vector<std::string> ltDesc;
    std::vector<std::string> ltCirs;  ///< lamp element names, entry 0 empty
    std::vector<std::string> ltChlCol;
    std::vector<std::string> ltColList;
    std::string ltColUsed;
    std::string ltChlinTree;
    std::string ltChlInTreeFailOn;
    std::vector<std::string> MyStringList;
    uint16_t ResetCount = 0;
    tBiasList ltFailOn;  ///< fail-on conditions per channel, kept across loads

    // The loaded test.
    std::vector<std::string> ltFuncName;
    std::vector<tStepList> ltFuncList;
    std::vector<std::string> ltResp;
    std::vector<tLoadError> LoadErrors;

    // Operator state.
    char command = 0;
    uint8_t iPaused = 0;
    bool bcontinue = true;
    bool bRun = false;
    bool bConnected = false;
    bool bScanning = false;
    bool OKtoRunTest = false;
    std::string sOrigin;
    std::string ShowString;

private:
    void CreateWindowElements();
    void AddBar(const std::string& bar, uint32_t color, bool visible,
                const std::vector<std::pair<std::string, std::string>>& buttons);
    void ApplyOptionVisibilities();
    void LayOutBars();
    std::string sStartupFault;  ///< a fault found at start-up that forbids running
    bool FActivated = false;
    bool FDestroyed = false;
};

/// The one main window of the process.
extern TfrmTestRun* frmTestRun;

/// The station's channel limits and its button bar geometry.
constexpr int LAMP_PITCH = 37;
constexpr int LAMP_SIZE = 34;
constexpr int BAR_HEIGHT = 90;
constexpr int BUTTON_WIDTH = 220;
constexpr int BUTTON_HEIGHT = 64;
