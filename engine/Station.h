#pragma once
// What step code sees of the main window: its state (options, channel tables, the loaded test,
// the run state) and the services it calls while a step runs (errors, pauses, screen lines).
// The shell's TfrmTestRun is the one implementation; tests build their own around fakes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boards/BoardLink.h"
#include "boards/tPE2013.h"
#include "boards/tPE2014.h"
#include "model/StepLoader.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/ScreenModel.h"

// Test result codes.
constexpr uint8_t trNOTCOMPLETE = 0;
constexpr uint8_t trFAILED = 1;
constexpr uint8_t trSUDDENFAIL = 2;
constexpr uint8_t trRESET = 3;
constexpr uint8_t trPASS = 4;
constexpr uint8_t trREPEAT = 5;
constexpr uint8_t trAbort = 6;
constexpr uint8_t trSoftware = 7;
constexpr uint8_t trSKIP = 8;

enum TErrorSeverity : uint8_t { CRITICAL = 0, BOARDTROUBLE = 1, PARTFAIL = 2 };

// Commands of the bias-board handshake.
constexpr uint8_t NEWBIASCONDS = 1;
constexpr uint8_t NEWLIMITS = 2;
constexpr uint8_t NEWVALUES = 3;
constexpr uint8_t RESETTIMERS = 4;
constexpr uint8_t COMBO = 7;

constexpr uint16_t RESETLIMIT = 300;

class tStation {
public:
    tStation(IClock& clock, tEventPump& pump, tScreenModel& screen, tBoardLink& link)
        : Clock(clock), Pump(pump), Screen(screen), Link(link)
    {
    }
    virtual ~tStation() = default;
    tStation(const tStation&) = delete;
    tStation& operator=(const tStation&) = delete;

    // Services of the run driver.
    virtual uint8_t HandleError(const std::string& AStr, TErrorSeverity severity) = 0;
    virtual uint8_t reset() = 0;
    virtual bool ResetTester() = 0;
    virtual uint8_t CheckPause(uint8_t& iResult, uint8_t Anibble) = 0;
    virtual void DisplayInstr(const std::string& text, uint32_t color) = 0;
    virtual void DisplayStatus(const std::string& text, uint32_t color) = 0;
    virtual bool CheckTTLStatus() = 0;
    virtual bool Check24VStatus() = 0;

    /// Board b (1 to iBrdNum), or none.
    tPE2013* GetMem(uint8_t b) const
    {
        if (b == 0 || b > iBrdNum || b > ltMem.size())
            return nullptr;
        return ltMem[b - 1u].get();
    }
    /// Lets the window handle its pending messages.
    void ProcessMessages() { Pump.ProcessMessages(); }

    IClock& Clock;
    tEventPump& Pump;
    tScreenModel& Screen;
    tBoardLink& Link;

    // Board objects.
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
    std::vector<std::string> MyStringList;
    uint16_t ResetCount = 0;
    tBiasList ltFailOn;  ///< fail-on conditions per channel, kept across loads

    // The loaded test.
    std::vector<std::string> ltFuncName;
    std::vector<tStepList> ltFuncList;
    std::vector<std::string> ltResp;
    std::vector<tLoadError> LoadErrors;
    std::string sOrigin;
    std::string ShowString;
    bool OKtoRunTest = false;

    // Run state.
    int32_t iFuncCount = 0;
    int32_t iCurrStep = 0;
    int32_t iPrevStep = 0;
    uint8_t GlobaltestResult = trNOTCOMPLETE;
    uint8_t iPassLock = 4;
    bool bFirst = false;
    bool bFailOnConditionPresent = false;
    std::string sFailOnName;
    std::string sFailOn;  ///< the armed fail-on condition, empty when none
    std::string ltBrdUsed;
    std::string ltBrdUsedFailOn;
    std::string ltChlinTree;
    std::string ltChlInTreeFailOn;
    std::string ltBiasInTree;

    // Operator state.
    char command = 0;
    uint8_t iPaused = 0;
    bool bcontinue = true;
    bool bRun = false;
    bool bConnected = false;
    bool bScanning = false;
};

/// The one main window of the process, as step code reaches it.
extern tStation* frmTestRun;
