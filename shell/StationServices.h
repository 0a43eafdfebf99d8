#pragma once
// The seams through which the station reaches the outside world. Every opener of a real file
// or socket is given by the program entry (pZandor.cpp); one left empty gives none or a refusal.
#include <functional>
#include <memory>
#include <string>

#include "boards/Endpoints.h"
#include "journal/JournalArchive.h"
#include "journal/RunForwarder.h"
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

/// Moves one bounded batch of the journal's old months into its archive files
/// (ArchiveJournalBatch: the journal's path, the first month kept, the most runs to move, and
/// whether the runs not yet forwarded to the line stay).
using tJournalArchiver = std::function<tArchiveBatch(const std::string&, const std::string&, int, bool)>;
/// Starts forwarding the journal at a path to the line the settings name (a thread of its own).
using tRunForwarderOpener =
    std::function<std::unique_ptr<IRunForwarder>(const std::string& journalPath, const tStationSettings&)>;
/// Where the station's programs come from when it is on a line: the program folder of the
/// local copy (taken from the server now, or an earlier one) and, when the server could not be
/// read, the notice for the status line and the reason.
struct tLinePrograms {
    std::string ProgramFolder;
    std::string OfflineNotice;  ///< "LINE OFFLINE: PROGRAMS OF <time>"; "" when read from the server
    std::string Why;
    int ProgramVersion = 0;  ///< the line's program version the copy holds; 0 when unknown
};
/// Takes the line's programs for a program folder; throws tDatabaseError when neither the
/// server nor a copy can be read.
using tLineLoader = std::function<tLinePrograms(const std::string& programFolder, const tStationSettings&)>;
/// True when the line's server answers with tables this station can read (a bounded wait).
using tLineProbe = std::function<bool(const tStationSettings&)>;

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

    /// The move of the journal's old months; none: the journal keeps every run.
    tJournalArchiver ArchiveJournal = {};
    tLineLoader LoadLine = {};  ///< the line's programs; none: a [Line] Url is refused
    tLineProbe ProbeLine = {};  ///< none: off the line, the station waits for a restart
    /// The journal's forwarding to the line, for a station with [Line] Url; none: runs stay local.
    tRunForwarderOpener StartForwarder = {};
    tSheetShower ShowSheet = nullptr;  ///< the inspection sheet's window; none: the sheet is not shown
};
