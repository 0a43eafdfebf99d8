/*
 * Keeps a station's local SQLite copy of the line's program tables, and falls back to that copy
 * when the server cannot be read. LoadLinePrograms writes a fresh file beside the copy, fills it
 * from one read-only server snapshot through WriteCopy and CopyLineTable, and carries the old
 * selection over with KeepSelection. It then renames the fresh file over the old copy. A database
 * error anywhere on that path removes the fresh file and hands over to FromOldCopy, which reads
 * the version row stored in the copy's line_copy table.
 */
#include "line/LineCopy.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "generated/db/StationSql.h"
#include "line/LineSchema.h"
#include "line/PgConnection.h"
#include "testdb/SqliteDatabase.h"
#include "testdb/SqliteTestDatabase.h"

namespace fs = std::filesystem;

namespace {
const char* const COPY_FOLDER = "LineCopy";
const char* const COPY_NOTE_SQL =
    "CREATE TABLE line_copy (program_version INTEGER NOT NULL, programs_of TEXT NOT NULL, server TEXT NOT NULL)";

// Gives local time as "YYYY-MM-DD HH:MM"; localtime_r converts without the shared static buffer
// that std::localtime uses.
std::string LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

fs::path CopyFile(const std::string& programFolder)
{
    return fs::path(LineCopyFolder(programFolder)) / tSqliteTestDatabase::DATABASE_FOLDER /
           tSqliteTestDatabase::DATABASE_FILE;
}

/// The selection of the copy before kept in the new one; a station's first copy takes the
/// selection of the station's own database, so a station that joins the line keeps its test.
void KeepSelection(tSqliteDatabase& copy, const fs::path& oldCopy, const std::string& programFolder)
{
    std::error_code error;
    fs::path from = oldCopy;
    // With no previous copy, the selection comes from the station's own database file; when that
    // folder is not found or holds no file, the new copy starts with no selection.
    if (!fs::is_regular_file(from, error)) {
        const std::string own = tSqliteTestDatabase::FindDatabaseFolder(programFolder);
        from = fs::path(own) / tSqliteTestDatabase::DATABASE_FILE;
        if (own.empty() || !fs::is_regular_file(from, error))
            return;
    }
    // The old file is attached to the new copy's connection so both selection tables copy over in
    // plain SQL, and it is detached again after a database error too.
    tSqliteStatement attach = copy.Prepare("ATTACH DATABASE ? AS old");
    attach.Bind(1, from.string());
    attach.Step();
    try {
        copy.Execute("INSERT INTO main.tSelect SELECT * FROM old.tSelect");
        copy.Execute("INSERT INTO main.tSelectOld SELECT * FROM old.tSelectOld");
    } catch (const tDatabaseError&) {
        // An unreadable old selection is dropped: the station starts with none, as after a reset.
    }
    copy.Execute("DETACH DATABASE old");
}

tLineVersion WriteCopy(tPgConnection& server, const fs::path& file, const std::string& programsOf)
{
    // A repeatable-read, read-only transaction makes the version and every table come from the
    // same server state, so a push in progress is either wholly in the copy or not in it at all.
    tPgTransaction snapshot(server, "ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const tLineVersion version = ReadLineVersion(server);
    tSqliteDatabase copy(file.string(), tSqliteDatabase::tMode::CREATE);
    {
        // All local writes commit together, so the note row exists only once every table has been
        // copied.
        tSqliteTransaction transaction(copy);
        copy.ExecuteScript(STATION_SCHEMA_SQL);
        copy.Execute(COPY_NOTE_SQL);
        for (const std::string& table : LineProgramTables())
            CopyLineTable(server, copy, table);
        tSqliteStatement note = copy.Prepare("INSERT INTO line_copy VALUES (?, ?, ?)");
        note.Bind(1, static_cast<int64_t>(version.ProgramVersion));
        note.Bind(2, programsOf);
        note.Bind(3, server.Name());
        note.Step();
        transaction.Commit();
    }
    snapshot.Commit();
    return version;
}

void NoteContact(tPgConnection& server, const std::string& stationName, int programVersion)
{
    // Upsert keyed by station: the first contact inserts the row, and later ones refresh the time
    // and the version.
    server.Exec("INSERT INTO line_station (station, last_contact, program_version) VALUES ($1, now(), $2) "
                "ON CONFLICT (station) DO UPDATE SET last_contact = now(), program_version = $2",
                {stationName, std::to_string(programVersion)});
}

tLineLoad FromOldCopy(const std::string& programFolder, const std::string& why)
{
    const fs::path file = CopyFile(programFolder);
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        throw tLineError(why + "; no local copy of the line's programs");
    tLineLoad load;
    load.Offline = true;
    load.Why = why;
    load.CopyFolder = LineCopyFolder(programFolder);
    tSqliteDatabase copy(file.string(), tSqliteDatabase::tMode::READ_ONLY);
    tSqliteStatement row = copy.Prepare("SELECT program_version, programs_of FROM line_copy");
    // Only the first line_copy row is read; a copy without one fails like having no copy.
    if (!row.Step())
        throw tLineError(why + "; the local copy " + file.string() + " has no version row");
    load.ProgramVersion = row.Int(0);
    load.ProgramsOf = row.Text(1);
    return load;
}
}  // namespace

std::string tLineLoad::StatusText() const
{
    return Offline ? "LINE OFFLINE: PROGRAMS OF " + ProgramsOf : std::string();
}

// Any database error, whether from connecting or from reading the line version, counts as not
// answering; other exceptions pass to the caller.
bool LineAnswers(const std::string& url, int timeoutMs)
{
    try {
        tPgConnection server(url, timeoutMs);
        ReadLineVersion(server);
        return true;
    } catch (const tDatabaseError&) {
        return false;
    }
}

std::string LineCopyFolder(const std::string& programFolder)
{
    // An empty program folder means the current directory: "" gives "./LineCopy/", and "st" gives
    // "st/LineCopy/".
    return (fs::path(programFolder.empty() ? "." : programFolder) / COPY_FOLDER).string() + "/";
}

tLineLoad LoadLinePrograms(const std::string& programFolder, const std::string& url, const std::string& stationName,
                           int timeoutMs)
{
    const fs::path file = CopyFile(programFolder);
    // The fresh file's name carries the process id, so two processes loading into one folder never
    // write the same file; this process's leftover is removed first.
    const fs::path fresh = file.string() + ".new-" + std::to_string(getpid());
    try {
        tPgConnection server(url, timeoutMs);
        fs::create_directories(file.parent_path());
        fs::remove(fresh);
        tLineLoad load;
        load.ProgramsOf = LocalTimeNow();
        load.ProgramVersion = WriteCopy(server, fresh, load.ProgramsOf).ProgramVersion;
        {
            tSqliteDatabase copy(fresh.string(), tSqliteDatabase::tMode::READ_WRITE);
            KeepSelection(copy, file, programFolder);
        }
        // The rename replaces the old copy in one step, so a reader sees either the old file or
        // the complete new one.
        fs::rename(fresh, file);
        load.CopyFolder = LineCopyFolder(programFolder);
        try {
            NoteContact(server, stationName, load.ProgramVersion);
        } catch (const tLineError&) {
            // The programs are in; the contact row is only for line status.
        }
        return load;
    } catch (const tDatabaseError& e) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
        return FromOldCopy(programFolder, e.what());
    } catch (const fs::filesystem_error& e) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
        throw tLineError(std::string("line copy: ") + e.what());
    }
}

void CopyLineTable(tPgConnection& server, tSqliteDatabase& copy, const std::string& table)
{
    const tPgRows rows = server.Exec("SELECT * FROM " + table);
    // A result without columns inserts nothing.
    if (rows.Columns.empty())
        return;
    // Builds "INSERT INTO t (<a>,<b>) VALUES (?,?)" from the result's column names, each passed
    // through QuotedName.
    std::string insert = "INSERT INTO " + table + " (";
    std::string marks;
    for (size_t c = 0; c < rows.Columns.size(); ++c) {
        insert += (c ? "," : "") + QuotedName(rows.Columns[c]);
        marks += c ? ",?" : "?";
    }
    tSqliteStatement statement = copy.Prepare(insert + ") VALUES (" + marks + ")");
    for (const auto& row : rows.Rows) {
        // A NULL server value is left unbound; ClearBindings after each row makes such a parameter
        // NULL again rather than keeping the previous row's value.
        for (size_t c = 0; c < row.size(); ++c)
            if (row[c])
                statement.Bind(static_cast<int>(c + 1), *row[c]);
        statement.Step();
        statement.Reset();
        statement.ClearBindings();
    }
}
