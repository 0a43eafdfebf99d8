#pragma once
// Forwarding the journal's complete runs beyond the station (to the line's server). The journal
// file stays the first place a run is written; a forwarder reads it beside the runs and notes in
// it how far it has delivered, so that the station knows its backlog, and the archive move what
// it must keep, without asking anyone.
#include <cstddef>
#include <cstdint>
#include <string>

struct sqlite3;

/// The complete runs that wait to be forwarded.
struct tForwardBacklog {
    size_t Waiting = 0;
    std::string OldestStart;  ///< the oldest waiting run's start, as the journal writes it
};

class IRunForwarder {
public:
    virtual ~IRunForwarder() = default;
    /// The run driver is done with every run it has ended (its verdict will not be corrected
    /// again): those may go now.
    virtual void RunsSettled() = 0;
    /// What waits; read from any thread.
    virtual tForwardBacklog Backlog() const = 0;
};

/// The highest run id delivered from the journal (0 when none was, or no line ever forwarded).
int64_t ForwardedThrough(sqlite3* journal);

/// Notes that every complete run up to run has been delivered.
void NoteForwardedThrough(sqlite3* journal, int64_t run);
