// stationtool journal STATION_DIR|--line URL [--last N] [--serial TEXT] [--format text|csv|json]
//     [--measurements]
// Lists the runs of the station's journal, or of the line's journal (every station's, each
// run naming its station), newest first (tools/JournalListing.cpp prints them). The journal is
// only read.
// stationtool journal-archive STATION_DIR [--keep-months N] moves old months to archive files.
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "journal/JournalArchive.h"
#include "journal/JournalReader.h"
#include "line/LineJournal.h"
#include "line/PgConnection.h"
#include "platform/IniFile.h"
#include "tools/stationtool.h"

// Finds the station's journal file from station.ini's [Station] JournalFile, falling back to
// journal.db. A value starting with '/' is used as it stands; any other value is joined to the
// station folder. For example, stationDir "st1" gives "st1/station.ini" and, with no key,
// "st1/journal.db". With an empty stationDir, both station.ini and the journal are looked up
// relative to the working folder.
std::string JournalFileOf(const std::string& stationDir)
{
    // A slash is added only when one is missing, so "st1" and "st1/" lead to the same paths.
    const std::string dir = !stationDir.empty() && stationDir.back() != '/' ? stationDir + "/" : stationDir;
    tIniFile ini;
    ini.Load(dir + "station.ini");
    const std::string file = ini.ReadString("Station", "JournalFile", "journal.db");
    return !file.empty() && file[0] == '/' ? file : dir + file;
}

void JournalOptions(CLI::App& command, tToolArguments& a)
{
    tJournalArguments& j = a.Journal;
    // STATION_DIR is not required here because --line can take its place. The excludes below
    // refuses both together, and RunJournalListing refuses neither.
    CLI::Option* station = command.add_option("STATION_DIR", j.StationDir, "The station folder");
    command.add_option("--line", j.LineUrl, "The line's journal on its server, in place of a station's")
        ->excludes(station)
        ->check(NOT_EMPTY);
    // The range starts at 1, so zero or a negative count is refused while the command line is
    // parsed.
    command.add_option("--last", j.Last, "Only the newest N runs")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()));
    command.add_option("--serial", j.Serial, "Only the runs of this serial number");
    command.add_option("--format", j.Format, "text (one record a line), csv or json")
        ->check(CLI::IsMember({"text", "csv", "json"}));
    command.add_flag("--measurements", j.Measurements, "Every run whole; in CSV one row per measurement");
}

int RunJournalListing(const tToolArguments& a)
{
    const tJournalArguments& journal = a.Journal;
    // This is the one case the option rules above cannot catch: both sources left out.
    if (journal.StationDir.empty() && journal.LineUrl.empty())
        throw tUsageError("give STATION_DIR or --line URL");
    if (journal.LineUrl.empty()) {
        tJournalReader reader(JournalFileOf(journal.StationDir));
        PrintJournalListing(stdout, reader, journal);
        return EXIT_CLEAN;
    }
    // One snapshot of the line for the listing and the run shown whole.
    tPgConnection server(journal.LineUrl);
    // The transaction is declared before the reader, so it is destroyed after the reader, and the
    // snapshot stays open through all the printing.
    tPgTransaction snapshot(server, LINE_READ_SNAPSHOT);
    tLineJournalReader reader(server);
    PrintJournalListing(stdout, reader, journal);
    return EXIT_CLEAN;
}

void JournalArchiveOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("STATION_DIR", a.StationDir, "The station folder")->required();
    // This is kept as text and only checked for being non-empty. RunJournalArchive parses it, so a
    // bad number there is reported with the journal left untouched.
    command.add_option("--keep-months", a.KeepMonths, "The months kept in the journal, in place of station.ini's")
        ->check(NOT_EMPTY);
}

int RunJournalArchive(const tToolArguments& a)
{
    const std::string& stationDir = a.StationDir;
    const std::string dir = !stationDir.empty() && stationDir.back() != '/' ? stationDir + "/" : stationDir;
    tIniFile ini;
    ini.Load(dir + "station.ini");
    // A command-line value wins over station.ini's [Journal] KeepMonths. When neither is set, the
    // command ends cleanly without archiving anything.
    const std::string text = !a.KeepMonths.empty() ? a.KeepMonths : ini.ReadString("Journal", "KeepMonths", "");
    if (text.empty()) {
        std::printf("journal-archive: no KeepMonths set; the journal keeps every run\n");
        return EXIT_CLEAN;
    }
    const std::optional<int> months = ParseKeepMonths(text);
    // ParseKeepMonths yields nothing for text outside the accepted count, and the tool returns a
    // usage exit before the journal is opened.
    if (!months) {
        std::fprintf(stderr, "journal-archive: KeepMonths \"%s\" is not a number of months (1 to %d); nothing moved\n",
                     text.c_str(), MAX_KEEP_MONTHS);
        return EXIT_USAGE;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char month[16];
    // The current month in local time, as a four-digit year and two-digit month joined by a
    // hyphen. The 16-byte buffer leaves room to spare.
    std::strftime(month, sizeof month, "%Y-%m", &local);
    const std::string journal = JournalFileOf(stationDir);
    const std::string firstKept = FirstKeptMonth(month, *months);
    const int moved = ArchiveJournal(journal, firstKept);
    // The archive files are counted after ArchiveJournal returns, so any archive it has just made
    // is included.
    std::printf("journal-archive moved=%d kept-from=%s archives=%zu\n", moved, firstKept.c_str(),
                ArchiveFilesOf(journal).size());
    return EXIT_CLEAN;
}
