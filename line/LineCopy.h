#pragma once
// The station's local copy of the line's programs: a program folder of its own inside the
// station's (LineCopy/DataBase/station.db), in the station's SQLite schema, so the station reads
// it through the same adapter, statements and schema check as its own file. The selection
// tables live only there: each station selects on its own, and a copy that is replaced keeps
// the selection of the one before (the first copy takes the station's own file's).
#include <string>

class tPgConnection;
class tSqliteDatabase;

struct tLineLoad {
    bool Offline = false;    ///< the server could not be read: the station runs from the copy
    std::string ProgramsOf;  ///< when the copy was taken from the server, local time
    int ProgramVersion = 0;  ///< the line's program version the copy holds
    std::string Why;         ///< why the server could not be read (offline only)
    std::string CopyFolder;  ///< the program folder of the copy (with its trailing "/")

    /// "LINE OFFLINE: PROGRAMS OF <time>" when offline, else "".
    std::string StatusText() const;
};

/// The copy's folder inside a station's program folder.
std::string LineCopyFolder(const std::string& programFolder);

/// True when the server answers within the time-out and holds line tables this build reads.
bool LineAnswers(const std::string& url, int timeoutMs);

/// Takes the line's programs from the server in one read-only snapshot (one program version,
/// never half of a push) into a fresh copy that replaces the old one atomically, and notes the
/// station's contact on the server. When the server cannot be read, the old copy is used and
/// the load says so; with no copy either, throws tLineError (why the server could not be read).
tLineLoad LoadLinePrograms(const std::string& programFolder, const std::string& url, const std::string& stationName,
                           int timeoutMs);

/// One program table's rows from the server into a SQLite file of the station's schema (a
/// copy, or a snapshot to compare), every value bound.
void CopyLineTable(tPgConnection& server, tSqliteDatabase& copy, const std::string& table);
