#pragma once
// A private copy of a station's test database, opened: the tools read and select in the copy
// and never write the station's own file.
#include <filesystem>
#include <memory>
#include <string>

#include "testdb/SqliteTestDatabase.h"

class tStationDatabaseCopy {
public:
    /// Copies DataBase/station.db of the station folder (the folder name matched without
    /// regard to case) into a temporary program folder and opens the copy; throws
    /// tDatabaseError when the station has no readable database.
    explicit tStationDatabaseCopy(const std::string& stationDir);
    /// Closes the copy and removes its folder.
    ~tStationDatabaseCopy();
    tStationDatabaseCopy(const tStationDatabaseCopy&) = delete;
    tStationDatabaseCopy& operator=(const tStationDatabaseCopy&) = delete;

    ITestDatabase& Database() { return *FDb; }

private:
    std::filesystem::path FFolder;
    std::unique_ptr<tSqliteTestDatabase> FDb;
};
