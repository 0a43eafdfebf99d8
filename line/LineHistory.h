#pragma once
// The line's history of program versions: for each version a push made, when (the server's
// time), from which station folder, by whom, and what changed in each test, worded as
// stationtool verify words netlist differences.
#include <string>
#include <vector>

#include "line/PgConnection.h"

/// One line of what a version changed. Test "" holds a change outside the tests' own rows
/// (tOptions, tCavity, ...).
struct tHistoryChange {
    std::string Test;
    std::string Text;
};

struct tHistoryVersion {
    int Version = 0;
    long long PushedAt = 0;  ///< seconds since the epoch, the server's clock
    std::string StationDir;
    std::string PushedBy;
    std::vector<tHistoryChange> Changes;
};

/// The most a stored text holds; longer ones are cut and end with "...".
constexpr size_t HISTORY_TEXT_MAX = 1000;
/// The most difference lines kept for one test; the rest are counted on one more line.
constexpr size_t HISTORY_LINES_PER_TEST = 50;

/// A text cut to at most max bytes (then ending in "..."), never in the middle of a UTF-8
/// character.
std::string Bounded(const std::string& text, size_t max = HISTORY_TEXT_MAX);

/// The name of the user this process runs as, else "uid N".
std::string OsUserName();

/// The line's program tables as one moment of the server saw them (within the caller's
/// transaction), copied into a station folder of their own under the system's temporary
/// folder, so that the program tools read them as a station's. Removed with the object.
class tProgramSnapshot {
public:
    explicit tProgramSnapshot(tPgConnection& server);
    ~tProgramSnapshot();
    tProgramSnapshot(const tProgramSnapshot&) = delete;
    tProgramSnapshot& operator=(const tProgramSnapshot&) = delete;
    /// The station folder, with its trailing "/".
    const std::string& Folder() const { return FFolder; }

private:
    std::string FFolder;
};

/// What changed from one snapshot to the other, test by test (by name, in name order): "new
/// test", "removed test", the netlist differences of the newer against the older as verify
/// words them ("MISSING ..." a connection the older had and the newer lacks, "EXTRA ..." one it
/// adds), or "steps changed, same netlist". Tests whose rows are the same are left out.
std::vector<tHistoryChange> ProgramChanges(const tProgramSnapshot& before, const tProgramSnapshot& after);

/// True when the line has the history tables (line init makes them).
bool LineKeepsHistory(tPgConnection& server);

/// Writes a version's history rows, every text bounded; the caller's transaction holds the
/// push that made the version.
void RecordHistory(tPgConnection& server, int version, const std::string& stationDir, const std::string& pushedBy,
                   const std::vector<tHistoryChange>& changes);

/// The versions newest first, at most last of them (0: all). With a test name, only the
/// versions that changed that test, each with only its lines. Throws tLineError when the line
/// has no history tables.
std::vector<tHistoryVersion> ReadHistory(tPgConnection& server, const std::string& test, int last);
