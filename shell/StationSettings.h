#pragma once
// station.ini in the program folder: board addresses and other per-station settings.
// Every default address is on loopback, where the fixture simulator listens.
#include <string>

struct tStationSettings {
    std::string IP2101 = "127.0.21.1";
    std::string IP2102 = "127.0.21.2";
    std::string IP2133 = "127.0.21.33";
    std::string IP2134 = "127.0.21.34";
    std::string IP2135 = "127.0.21.35";
    int ConnectTimeoutMs = 2000;
    std::string ResultsFile = "results.txt";  ///< relative paths lie in the program folder

    /// Reads <programFolder>station.ini; a missing file or setting keeps the default.
    static tStationSettings Load(const std::string& programFolder);
};
