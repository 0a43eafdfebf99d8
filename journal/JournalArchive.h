#pragma once
// Monthly archive files of the run journal. Runs of months older than the kept ones move from
// the journal (journal.db) into a file per calendar month of their start beside it
// (journal-2026-03.db), with the same schema and the same ids, so the readers open them the same
// way. A move copies a batch of runs into the month's file in one transaction there, then deletes
// them from the journal in one transaction here: a kill between the two leaves a run in both
// files, which the readers count once (the journal's copy) and the next move deletes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// The archive file of month ("YYYY-MM") beside the journal at journalPath.
std::string ArchiveFileOf(const std::string& journalPath, const std::string& month);

/// The archive files beside the journal at journalPath, oldest month first.
std::vector<std::string> ArchiveFilesOf(const std::string& journalPath);

/// A KeepMonths setting: a whole number of months, 1 to MAX_KEEP_MONTHS (the current month
/// counts as one); nullopt for anything else (0, negative, garbage).
constexpr int MAX_KEEP_MONTHS = 1200;
std::optional<int> ParseKeepMonths(const std::string& text);

/// The first month ("YYYY-MM") the journal keeps when currentMonth is the current one and
/// keepMonths months are kept; runs that started before it move.
std::string FirstKeptMonth(const std::string& currentMonth, int keepMonths);

/// What one batch of the move did.
struct tArchiveBatch {
    int Moved = 0;      ///< runs deleted from the journal, now in an archive file
    bool More = false;  ///< runs to move remain
};

/// Called at each point of a move ("copied": the batch is in the archive file, "deleted": and
/// gone from the journal), so that a test can stop the move there.
using tArchiveHook = std::function<void(const std::string& point)>;

/// Moves at most maxRuns runs that started before firstKeptMonth, all of one month, into that
/// month's archive file. The newest run and the run of the newest step always stay, so that the
/// journal never hands out an id an archive holds. With keepUnforwarded (a station on a line) the
/// runs its forwarder has not yet delivered stay as well (RunForwarder.h). Throws tJournalError when a file cannot be
/// read or written; whatever was committed before stays consistent.
tArchiveBatch ArchiveJournalBatch(const std::string& journalPath, const std::string& firstKeptMonth, int maxRuns,
                                  const tArchiveHook& hook = {}, bool keepUnforwarded = false);

/// Moves every such run, batch by batch; returns the number moved.
int ArchiveJournal(const std::string& journalPath, const std::string& firstKeptMonth, int batchRuns = 200);
