#pragma once
// The seams through which the station reaches the outside world. Every opener of a real file
// or socket is given by the program entry (pZandor.cpp); one left empty gives none or a refusal.
#include <functional>
#include <memory>
#include <string>

#include "boards/Endpoints.h"
#include "journal/RunJournal.h"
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
#include "testdb/ITestDatabase.h"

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
    tTcpClientFactory TcpClients;         ///< one client per board endpoint, made at construction
    tDatabaseOpener OpenDatabase = {};    ///< opened at start-up; none: the start-up is refused
    tCollectorOpener OpenCollector = {};  ///< the verdicts' way to the collector; none: no collector
    tSheetPrinter PrintSheet = nullptr;   ///< the inspection sheet's printer; none: printing is refused
    tGpibBusFactory GpibBus = {};         ///< none: the supply steps find no bus
    tRelayPortFactory RelayPort = {};     ///< none: relay bytes go to a logging port
    tJournalOpener OpenJournal = {};      ///< the run journal; none: no journal
    tSheetShower ShowSheet = nullptr;     ///< the inspection sheet's window; none: the sheet is not shown
};
