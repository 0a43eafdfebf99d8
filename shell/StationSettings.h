#pragma once
// station.ini in the program folder: board addresses and other per-station settings.
// Every default address is the endpoint table's, on loopback, where the fixture simulator listens.
#include <array>
#include <string>
#include <vector>

#include "boards/BoardLink.h"
#include "boards/Endpoints.h"
#include "platform/LanGpibGateway.h"
#include "shell/PartScans.h"

/// A connect time-out shorter than this fails on a healthy board under load.
constexpr int CONNECT_TIMEOUT_FLOOR_MS = 100;
/// The longest the start-up waits for the line's server to answer one exchange.
constexpr int LONGEST_LINE_WAIT_MS = 30000;

/// The longest a self-closing message box stays.
constexpr int MAX_MESSAGE_CLOSE_SECONDS = 600;

struct tStationSettings {
    tStationSettings();

    const std::string& Address(tBoardEndpoint e) const { return BoardAddresses[EndpointIndex(e)]; }

    std::array<std::string, BOARD_ENDPOINT_COUNT> BoardAddresses;  ///< by endpoint, table order
    int ConnectTimeoutMs = 2000;              ///< from CONNECT_TIMEOUT_FLOOR_MS to LONGEST_CONNECT_MS
    std::string ResultsFile = "results.txt";  ///< relative paths lie in the program folder
    std::string JournalFile = "journal.db";   ///< the run journal, as ResultsFile; empty: none
    /// [Journal] KeepMonths: the months the journal keeps, the current one counted; older
    /// months move to archive files beside it. 0: every run stays.
    int KeepMonths = 0;

    // The LAN-GPIB gateway of the supply, and the relay port ("LOG" or "PORTIO").
    std::string GpibAddress = BoardEndpointInfo(tBoardEndpoint::Gpib).DefaultAddress;
    int GpibPort = BoardEndpointInfo(tBoardEndpoint::Gpib).Port;
    int GpibReadTimeoutMs = GPIB_READ_TIMEOUT_MS;
    std::string RelayPort = BoardEndpointInfo(tBoardEndpoint::Relay).DefaultAddress;
    /// [Station] Pacing: Timed (waits poll the controller on a time base) or AsWritten
    /// (every turn of a wait polls, for a board that turns out to need it).
    tPacing Pacing = tPacing::TIMED;
    /// [Station] SerialScan= (a pattern a serial scan matches whole) and SerialRequired=1;
    /// off without a pattern.
    tSerialRule Serial;
    /// [Station] OperatorScan= (a pattern an operator's badge scan matches whole) and
    /// OperatorRequired=1; off without a pattern.
    tScanRule Operator;
    /// [Line] Url= (a libpq connection string or postgresql:// URL): the station reads its
    /// programs from the line's server, keeping a local copy; empty: its own DataBase file.
    std::string LineUrl;
    std::string LineStation = "station";  ///< [Line] Station=: its name in the line's status
    int LineTimeoutMs = 3000;             ///< [Line] TimeoutMs=: each exchange with the server
    /// The station's name in each run's record: [Line] Station= when set, LineStation on a line
    /// (the name the line knows it by); empty otherwise, and the run records the host's name.
    std::string StationName;
    /// [Station] MessageCloseSeconds: a message box closes itself after this many seconds, for a
    /// station with nobody at it (the demo); 0, the default, waits for the operator.
    int MessageCloseSeconds = 0;
    /// [Station] ShiftStart=06:00 (or several, "06:00,14:00,22:00"): the run screen counts the
    /// journal's runs since the latest start; empty: no shift line.
    std::vector<int> ShiftStarts = {6 * 60};

    /// Reads <programFolder>station.ini; a missing file or setting keeps the default, and so
    /// does a bad value (an address that is not an IPv4 address, a time-out out of range),
    /// which is logged with its key.
    static tStationSettings Load(const std::string& programFolder);
};
