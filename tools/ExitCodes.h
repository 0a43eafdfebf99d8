#pragma once
// The exit codes of every program of the station's command line (stationtool, make-demo-db,
// collector, fixture-sim, simctl, pZandor), written once; tools/STATIONTOOL.md lists them.

/// Done; nothing to report.
constexpr int EXIT_CLEAN = 0;
/// Done, and it found something: a step that cannot be built, a program that differs from its
/// wire list or its part, a learn the sample stopped, an answer "ERR" from the simulator.
constexpr int EXIT_FINDING = 1;
/// The arguments make no command: an unknown option, a missing argument, a bad value, or an
/// existing file that only --force replaces. Nothing was done.
constexpr int EXIT_USAGE = 2;
/// What the command works on could not be opened, read or written: a folder, a station's
/// database, a journal, a wire list, a part model, the line's server, the simulator.
constexpr int EXIT_UNREADABLE = 3;
/// A command stopped by a signal exits with this plus the signal's number, as a shell reports it.
constexpr int EXIT_INTERRUPTED_BASE = 128;
