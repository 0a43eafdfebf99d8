#pragma once
// The station's start-up: the command line, the station settings' instruments, the test
// database's options, connector and palette, the channel lamps, the board objects and the
// loaded test. It fills the state groups it is handed; nothing here knows the window.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Station.h"
#include "shell/StationServices.h"
#include "shell/StationSettings.h"

/// Start-up cannot go on: bad command line, missing or unusable database.
class tStartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class tStartUp {
public:
    /// db, gpibBus and relayPort are the window's, filled here; the board link's collector
    /// settings (TCPProtocol, V5, V24) and abort status are set through the boards' link.
    tStartUp(tStationConfig& config, tChannelLamps& lamps, tLoadedProgram& test, tRunState& run, tStationBoards& boards,
             tLineInstruments& instruments, tStationSettings& settings, tStationServices& services,
             std::unique_ptr<ITestDatabase>& db, std::unique_ptr<IGpibBus>& gpibBus,
             std::unique_ptr<IRelayPort>& relayPort);

    /// The whole start-up of the program file's folder; throws tStartupError when it cannot go on.
    void Start(const std::string& programFile, const std::vector<std::string>& args);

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

    /// Why the connector does not fit the station's tables; "" when it fits.
    const std::string& ConnectorFault() const { return sConnectorFault; }
    /// True when the loaded test may not run: a step could not be built or the connector
    /// does not fit the station.
    bool RunRefused() const { return !sConnectorFault.empty() || !Test.LoadErrors.empty(); }
    /// "LINE OFFLINE: PROGRAMS OF <time>" while the programs come from the local copy because
    /// the line's server could not be read; "" otherwise.
    const std::string& LineNotice() const { return sLineNotice; }

private:
    void ApplyOptionVisibilities();
    /// The status line while a test loads: "LOADING TEST: 40000 STEPS", drawn at once.
    void ShowLoadProgress(size_t steps);
    /// The folder whose DataBase the programs are read from: the station's own, or with a line
    /// the local copy of the line's programs.
    std::string ProgramsFolder();

    tStationConfig& Config;
    tChannelLamps& Lamps;
    tLoadedProgram& Test;
    tRunState& Run;
    tStationBoards& Boards;
    tLineInstruments& Instruments;
    tStationSettings& Settings;
    tStationServices& Services;
    tScreenModel& Screen;
    std::unique_ptr<ITestDatabase>& Db;
    std::unique_ptr<IGpibBus>& GpibBus;
    std::unique_ptr<IRelayPort>& RelayPort;
    std::string sConnectorFault;  ///< the connector does not fit the station's tables
    std::string sLineNotice;
    int LineProgramVersion = 0;  ///< the line's program version of the copy loaded; 0 off the line
    tOptionsRow Options;         ///< the options last read, for the program's revision
};

/// The station's channel lamps' geometry.
constexpr int LAMP_PITCH = 37;
constexpr int LAMP_SIZE = 34;
