#pragma once
// The station's own database file opened for the program tools, and the part a program is
// made for.
#include <memory>
#include <stdexcept>
#include <string>

#include "testdb/SqliteDatabase.h"

/// A station database the program tools cannot work on, or a part it does not hold.
class tProgramError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// DataBase/station.db of a station folder; throws tProgramError when there is none.
std::string StationDatabaseFileOf(const std::string& stationDir);

/// Opens the station's database (read-write or read-only).
std::unique_ptr<tSqliteDatabase> OpenStationDatabase(const std::string& stationDir, bool write);

/// A part of the station: its id, name, connector and the connector's pin count.
struct tPartRow {
    int PartId = 0;
    std::string Name;
    int ConnectorId = 0;
    int Pins = 0;
};

/// The part named (name compared as written), or the station's first part for "".
tPartRow FindPart(tSqliteDatabase& db, const std::string& name);
/// The part of a part id.
tPartRow PartById(tSqliteDatabase& db, int partId);
