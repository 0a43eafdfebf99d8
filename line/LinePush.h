#pragma once
// What stationtool's line commands do on the server: publish a station's programs, list the
// stations of the line.
#include <string>
#include <vector>

#include "line/PgConnection.h"

/// Publishes the program tables of a station's SQLite file (DataBase/station.db) in one
/// transaction that bumps the line's program version; with a test name, only that test's rows
/// (its tTest row, its tXTstFnc rows, its functions' tFunc and tCompile rows). Returns what
/// changed, one line a table ("tCompile: +3 -1"), then the new version. On a line that keeps
/// history, the same transaction records the new version: from the station folder's absolute
/// path, by pushedBy ("" for the user this process runs as), with each test's changes. A push
/// that changes no row makes no version and records nothing.
std::vector<std::string> PushPrograms(tPgConnection& server, const std::string& stationDir,
                                      const std::string& testName = "", const std::string& pushedBy = "");

struct tLineStation {
    std::string Name;
    std::string LastContact;
    int ProgramVersion = 0;
    int Backlog = 0;  ///< complete runs the station has still to forward
};

/// The stations that have read the line's programs, by name.
std::vector<tLineStation> LineStations(tPgConnection& server);
