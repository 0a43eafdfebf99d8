#pragma once
// station.ini in the program folder: board addresses and other per-station settings.
// Every default address is the endpoint table's, on loopback, where the fixture simulator listens.
#include <array>
#include <string>

#include "boards/Endpoints.h"

struct tStationSettings {
    tStationSettings();

    const std::string& Address(tBoardEndpoint e) const { return BoardAddresses[EndpointIndex(e)]; }

    std::array<std::string, BOARD_ENDPOINT_COUNT> BoardAddresses;  ///< by endpoint, table order
    int ConnectTimeoutMs = 2000;
    std::string ResultsFile = "results.txt";  ///< relative paths lie in the program folder

    /// Reads <programFolder>station.ini; a missing file or setting keeps the default.
    static tStationSettings Load(const std::string& programFolder);
};
