#pragma once
// Barcode test selection: collecting a scan, cutting the test name out of it, rebuilding the
// selection table for the test, and restarting the program on the new selection.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Station.h"
#include "shell/PartScans.h"
#include "shell/StationServices.h"
#include "shell/tHandOff.h"

/// What the selection asks of the window around it.
class ISelectionHost {
public:
    virtual ~ISelectionHost() = default;
    /// Reads the test options again: the scan's cut positions may have changed.
    virtual void LoadTestOptions() = 0;
    virtual void DisplayInstr(const std::string& text, uint32_t color) = 0;
    virtual void DisplayStatus(const std::string& text, uint32_t color) = 0;
    /// True while a run is on: a test scan then waits for the run's verdict.
    virtual bool RunInProgress() const = 0;
    /// The title says the tests are loading while the selection table is rebuilt.
    virtual void DisplayLoadingTests() = 0;
    /// A rebuild failed: the old selection is restored (or emptied) and loaded again.
    virtual void LoadTestsFailed() = 0;
    virtual void ColorButtons(int number, const std::string& bar) = 0;
};

/// The test a scan falls back to when its own is not found: the loaded test the title names.
std::string FallbackTestName(const std::string& title);

class tSelection {
public:
    using tClients = std::array<std::unique_ptr<ITcpClient>, BOARD_ENDPOINT_COUNT>;

    /// db is the window's database, opened at start-up; clients are closed before a restart.
    tSelection(const tStationConfig& config, tOperatorState& op, tLoadedProgram& test,
               std::unique_ptr<ITestDatabase>& db, tStationServices& services, tClients& clients, tHandOff& handOff,
               ISelectionHost& host);

    /// One character from the keyboard or the scanner: "#" starts a scan, a carriage return ends
    /// it. A complete scan that the serial rule takes for a serial is the part's serial, any
    /// other selects a test.
    void FormKeyPress(char key);
    const std::string& TheScanString() const { return FTheScanString; }
    /// Selects the test named in a complete scan; on success the program restarts on it.
    void SetTheScanString(const std::string& Value);
    /// A test scan that came during a run takes effect now that the run has its verdict;
    /// true when the station restarts on it.
    bool TakeWaitingScan();
    /// Clears the prompt line after a badge or serial scan, where it holds no run's text.
    void ClearScanPrompt();
    const std::string& WaitingScan() const { return sWaitingScan; }
    bool LoadSelectTable(const std::string& name);
    int32_t GetProgramIDFromSelectTable();
    void EmptySelectTable();
    void BackupSelectTable();
    void RestoreSelectTable();
    void EliminateDuplicatesInSelectTable();
    void SetOKtoRunTest(bool Value);

    std::string FTheScanString;
    /// The selecting scan and the part's serial, which the run driver journals.
    tPartScans Part;
    std::string TheTest;
    std::string TheTestold;
    int32_t TheTestID = 0;
    int32_t TheFunctionID = 0;
    int32_t TheFunctionTypeID = 0;
    int32_t ThePartID = 0;
    int32_t TheSelectedOrder = 0;

private:
    /// A complete test scan: selected at once, or kept for the end of the run going on.
    void TakeTestScan(const std::string& scan);
    /// SetTheScanString; true when the program restarts on the new selection.
    bool SelectScanned(const std::string& Value);
    /// Closes the board connections and starts the program afresh on the new selection.
    void RestartOnNewSelection();
    /// The rebuild failed: the error box, then the failure path.
    bool SelectionFailed(const std::string& text, const std::string& secondLine);

    const tStationConfig& Config;
    tOperatorState& Op;
    tLoadedProgram& Test;
    std::unique_ptr<ITestDatabase>& Db;
    tStationServices& Services;
    tClients& Clients;
    tHandOff& HandOff;
    ISelectionHost& Host;
    std::string sWaitingScan;
};
