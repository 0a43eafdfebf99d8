// Moving old months of the run journal into monthly archive files.
#include "journal/JournalArchive.h"

#include <dirent.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "journal/JournalSql.h"
#include "journal/RunForwarder.h"
#include "journal/SqliteRunJournal.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 2000;  ///< the station may be writing a step

/// The folder (with its slash) and the name without ".db" of the journal file.
void SplitJournalPath(const std::string& journalPath, std::string& folder, std::string& stem)
{
    // Splits at the last slash and drops a trailing ".db" only when something precedes it:
    // "data/journal.db" gives "data/" and "journal", "journal.db" gives "" and "journal".
    const size_t slash = journalPath.rfind('/');
    folder = slash == std::string::npos ? "" : journalPath.substr(0, slash + 1);
    stem = slash == std::string::npos ? journalPath : journalPath.substr(slash + 1);
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".db") == 0)
        stem.resize(stem.size() - 3);
}

// Checks only the shape: seven characters, digits or dashes, with a dash at index 4, as in
// "2026-03".
bool IsMonth(const std::string& text)
{
    return text.size() == 7 && text[4] == '-' && std::all_of(text.begin(), text.end(), [](char c) {
               return c == '-' || std::isdigit(static_cast<unsigned char>(c));
           });
}

/// An open connection, closed however the move ends.
class tConnection {
public:
    tConnection(const std::string& path, int flags)
    {
        // A failed open can still leave a handle, so its message is taken first and the handle
        // closed before throwing.
        if (sqlite3_open_v2(path.c_str(), &Db, flags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
            const std::string failure = JournalFailure(Db, "open");
            sqlite3_close(Db);
            throw tJournalError(failure);
        }
        sqlite3_busy_timeout(Db, BUSY_TIMEOUT_MS);
    }
    // sqlite3_close_v2 defers the close while statements are still unfinalized, so destruction
    // order against tJournalStatement objects does not matter.
    ~tConnection() { sqlite3_close_v2(Db); }
    tConnection(const tConnection&) = delete;
    tConnection& operator=(const tConnection&) = delete;

    sqlite3* Db = nullptr;
};

/// Runs sql in one transaction; rolled back when it fails.
template <typename F>
void InTransaction(sqlite3* db, const char* begin, F&& work)
{
    // BEGIN runs outside the try, so a failed BEGIN never issues a ROLLBACK; the ROLLBACK's own
    // result is ignored so the original exception propagates.
    JournalExecute(db, begin);
    try {
        work();
        JournalExecute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Point(const tArchiveHook& hook, const char* point)
{
    if (hook)
        hook(point);
}

/// The highest run id the move may take: below the newest run and the run of the newest step,
/// which stay so that INTEGER PRIMARY KEY never hands out an id an archive holds.
int64_t MovableBelow(sqlite3* db)
{
    // With runs up to id 50 and the newest step in run 48, this gives 48, so runs 48 to 50 stay;
    // no steps gives 1 << 62, which leaves only the run maximum; no runs gives 0, so nothing
    // moves.
    tJournalStatement q(db, "SELECT MIN(IFNULL((SELECT MAX(id) FROM runs), 0), "
                            "IFNULL((SELECT run FROM steps ORDER BY id DESC LIMIT 1), 1 << 62))");
    return q.Step() ? q.Int(0) : 0;
}

/// The oldest month with a run to move, or "" when none.
std::string OldestMovableMonth(sqlite3* db, const std::string& firstKeptMonth, int64_t below)
{
    // Starts are compared as text: "2026-03-15..." sorts below "2026-04", so any start before the
    // first kept month qualifies; the GLOB keeps rows whose start is not a date out of the month
    // names.
    tJournalStatement q(db, "SELECT substr(start, 1, 7) FROM runs WHERE start < ?1 AND id < ?2 AND "
                            "start GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-*' ORDER BY start LIMIT 1");
    q.Bind(1, firstKeptMonth).Bind(2, below);
    return q.Step() ? q.Text(0) : std::string();
}

/// Makes the month's archive file with the journal's schema, or brings an older one up to it.
void PrepareArchiveFile(const std::string& path)
{
    // The connection closes when this returns, before the file is attached to the journal's
    // connection.
    tConnection archive(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    PrepareJournalSchema(archive.Db);
}

/// Picks the batch into temp.moving: the month's oldest runs below the limit.
void PickBatch(sqlite3* db, const std::string& month, int64_t below, int maxRuns)
{
    // The temp table belongs to this connection and is emptied on each call, so each batch starts
    // fresh.
    JournalExecute(db, "CREATE TEMP TABLE IF NOT EXISTS moving (id INTEGER PRIMARY KEY)");
    JournalExecute(db, "DELETE FROM temp.moving");
    // ':' sorts right after '9', so the range from "2026-03" to "2026-03-:" takes every start of
    // that month; the lowest ids go first, at most maxRuns of them.
    tJournalStatement pick(db, "INSERT INTO temp.moving SELECT id FROM main.runs WHERE start >= ?1 AND "
                               "start < ?1 || '-:' AND id < ?2 ORDER BY id LIMIT ?3");
    pick.Bind(1, month).Bind(2, below).Bind(3, int64_t{maxRuns}).Run();
}

/// Copies the batch's runs that the archive does not hold yet, every table, in the journal's
/// row order, in one transaction of the archive file.
void CopyBatch(sqlite3* db, const tArchiveHook& hook)
{
    const char* const copy[] = {
        "INSERT INTO arch.runs SELECT * FROM main.runs WHERE id IN temp.copying ORDER BY id",
        "INSERT INTO arch.functions SELECT * FROM main.functions WHERE run IN temp.copying ORDER BY rowid",
        "INSERT INTO arch.steps SELECT * FROM main.steps WHERE run IN temp.copying ORDER BY id",
        ("INSERT INTO arch.measurements SELECT * FROM main.measurements WHERE step IN "
         "(SELECT id FROM main.steps WHERE run IN temp.copying) ORDER BY rowid"),
        "INSERT INTO arch.diagnoses SELECT * FROM main.diagnoses WHERE run IN temp.copying ORDER BY rowid",
        "INSERT INTO arch.scan_suffixes SELECT * FROM main.scan_suffixes WHERE run IN temp.copying",
    };
    JournalExecute(db, "CREATE TEMP TABLE IF NOT EXISTS copying (id INTEGER PRIMARY KEY)");
    JournalExecute(db, "DELETE FROM temp.copying");
    // Runs the archive already holds are skipped, so after a kill between copy and delete the
    // repeat does not insert a second copy of any row.
    JournalExecute(db,
                   "INSERT INTO temp.copying SELECT id FROM temp.moving WHERE id NOT IN (SELECT id FROM arch.runs)");
    InTransaction(db, "BEGIN", [&] {
        for (const char* sql : copy)
            JournalExecute(db, sql);
        // Called inside the transaction, so a hook that throws here rolls the whole copy back.
        Point(hook, "copying");
    });
    Point(hook, "copied");
}

/// Deletes from the journal the batch's runs that the archive holds, in one transaction.
int DeleteBatch(sqlite3* db, const tArchiveHook& hook)
{
    const char* const remove[] = {
        "DELETE FROM main.measurements WHERE step IN (SELECT id FROM main.steps WHERE run IN temp.moving)",
        "DELETE FROM main.steps WHERE run IN temp.moving",
        "DELETE FROM main.functions WHERE run IN temp.moving",
        "DELETE FROM main.diagnoses WHERE run IN temp.moving",
        "DELETE FROM main.scan_suffixes WHERE run IN temp.moving",
        "DELETE FROM main.runs WHERE id IN temp.moving",
    };
    // Only runs the archive holds are deleted, so a run whose copy did not commit stays in the
    // journal.
    JournalExecute(db, "DELETE FROM temp.moving WHERE id NOT IN (SELECT id FROM arch.runs)");
    int moved = 0;
    // IMMEDIATE takes the write lock at BEGIN, where the busy time-out applies, rather than on the
    // first DELETE.
    InTransaction(db, "BEGIN IMMEDIATE", [&] {
        for (const char* sql : remove)
            JournalExecute(db, sql);
        // The runs table is deleted last, so this counts the runs removed, not their child rows.
        moved = sqlite3_changes(db);
        Point(hook, "deleting");
    });
    Point(hook, "deleted");
    return moved;
}

}  // namespace

// "data/journal.db" with "2026-03" gives "data/journal-2026-03.db".
std::string ArchiveFileOf(const std::string& journalPath, const std::string& month)
{
    std::string folder;
    std::string stem;
    SplitJournalPath(journalPath, folder, stem);
    return folder + stem + "-" + month + ".db";
}

std::vector<std::string> ArchiveFilesOf(const std::string& journalPath)
{
    std::string folder;
    std::string stem;
    SplitJournalPath(journalPath, folder, stem);
    std::vector<std::string> files;
    // An empty folder means the current directory; one that cannot be opened yields no files.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return files;
    const std::string prefix = stem + "-";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length is the prefix plus seven characters of month plus ".db".
        if (name.size() == prefix.size() + 10 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - 3, 3, ".db") == 0 && IsMonth(name.substr(prefix.size(), 7)))
            files.push_back(folder + name);
    }
    closedir(dir);
    // All paths share the folder and prefix, so text order is month order.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<int> ParseKeepMonths(const std::string& text)
{
    // At most four digits keeps std::stoi far from overflow; "0012" reads as 12.
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const int months = std::stoi(text);
    if (months < 1 || months > MAX_KEEP_MONTHS)
        return std::nullopt;
    return months;
}

std::string FirstKeptMonth(const std::string& currentMonth, int keepMonths)
{
    const int year = std::stoi(currentMonth.substr(0, 4));
    const int month = std::stoi(currentMonth.substr(5, 2));
    // Months are counted from year zero: "2026-03" keeping 3 gives 2026*12 + 2 - 2 = 24312, which
    // prints as "2026-01"; keeping 1 gives the current month.
    const int first = year * 12 + (month - 1) - (keepMonths - 1);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d", first / 12, first % 12 + 1);
    return text;
}

tArchiveBatch ArchiveJournalBatch(const std::string& journalPath, const std::string& firstKeptMonth, int maxRuns,
                                  const tArchiveHook& hook, bool keepUnforwarded)
{
    tArchiveBatch batch;
    // A missing journal is not created; the batch reports nothing moved and nothing more.
    if (access(journalPath.c_str(), F_OK) != 0 || maxRuns < 1)
        return batch;
    tConnection journal(journalPath, SQLITE_OPEN_READWRITE);
    PrepareJournalSchema(journal.Db);
    int64_t below = MovableBelow(journal.Db);
    if (keepUnforwarded)
        below = std::min(below, ForwardedThrough(journal.Db) + 1);
    const std::string month = OldestMovableMonth(journal.Db, firstKeptMonth, below);
    if (month.empty())
        return batch;
    const std::string archive = ArchiveFileOf(journalPath, month);
    // The archive file gets its schema before it is attached, so the copy statements find every
    // table.
    PrepareArchiveFile(archive);
    tJournalStatement attach(journal.Db, "ATTACH DATABASE ?1 AS arch");
    attach.Bind(1, archive).Run();
    PickBatch(journal.Db, month, below, maxRuns);
    CopyBatch(journal.Db, hook);
    batch.Moved = DeleteBatch(journal.Db, hook);
    // The same limit is used again, so runs kept back by it never count as more to move.
    batch.More = !OldestMovableMonth(journal.Db, firstKeptMonth, below).empty();
    return batch;
}

int ArchiveJournal(const std::string& journalPath, const std::string& firstKeptMonth, int batchRuns)
{
    int moved = 0;
    for (;;) {
        const tArchiveBatch batch = ArchiveJournalBatch(journalPath, firstKeptMonth, batchRuns);
        moved += batch.Moved;
        // Stopping when a batch moves nothing ends the loop even if runs remain, as when no run of
        // the batch could be deleted.
        if (!batch.More || batch.Moved == 0)
            return moved;
    }
}
