// stationtool journal STATION_DIR|--line URL [--last N] [--serial TEXT] [--format text|csv|json]
//     [--measurements]
// Lists the runs of the station's journal, or of the line's journal (every station's, each
// run naming its station), newest first (tools/JournalListing.cpp prints them). The journal is
// only read.
// stationtool journal-archive STATION_DIR [--keep-months N] moves old months to archive files.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "journal/JournalArchive.h"
#include "journal/JournalReader.h"
#include "line/LineJournal.h"
#include "line/PgConnection.h"
#include "platform/IniFile.h"
#include "tools/stationtool.h"

std::string JournalFileOf(const std::string& stationDir)
{
    const std::string dir = !stationDir.empty() && stationDir.back() != '/' ? stationDir + "/" : stationDir;
    tIniFile ini;
    ini.Load(dir + "station.ini");
    const std::string file = ini.ReadString("Station", "JournalFile", "journal.db");
    return !file.empty() && file[0] == '/' ? file : dir + file;
}

bool ParseJournalArguments(const std::vector<std::string>& args, tJournalArguments& journal)
{
    if (args.empty())
        return false;
    size_t first = 1;
    if (args[0] == "--line") {
        if (args.size() < 2)
            return false;
        journal.LineUrl = args[1];
        first = 2;
    } else {
        journal.StationDir = args[0];
    }
    for (size_t k = first; k < args.size(); ++k) {
        const std::string& option = args[k];
        if (option == "--measurements") {
            journal.Measurements = true;
            continue;
        }
        if (k + 1 >= args.size())
            return false;
        const std::string& value = args[++k];
        if (option == "--last") {
            try {
                journal.Last = std::stoi(value);
            } catch (const std::exception&) {
                return false;
            }
            if (journal.Last < 1)
                return false;
        } else if (option == "--serial") {
            journal.Serial = value;
        } else if (option == "--format" && (value == "text" || value == "csv" || value == "json")) {
            journal.Format = value;
        } else {
            return false;
        }
    }
    return true;
}

int RunJournalListing(const tJournalArguments& journal)
{
    if (journal.LineUrl.empty()) {
        tJournalReader reader(JournalFileOf(journal.StationDir));
        PrintJournalListing(stdout, reader, journal);
        return EXIT_CLEAN;
    }
    // One snapshot of the line for the listing and the run shown whole.
    tPgConnection server(journal.LineUrl);
    tPgTransaction snapshot(server, LINE_READ_SNAPSHOT);
    tLineJournalReader reader(server);
    PrintJournalListing(stdout, reader, journal);
    return EXIT_CLEAN;
}

int RunJournalArchive(const std::string& stationDir, const std::string* keepMonths)
{
    const std::string dir = !stationDir.empty() && stationDir.back() != '/' ? stationDir + "/" : stationDir;
    tIniFile ini;
    ini.Load(dir + "station.ini");
    const std::string text = keepMonths != nullptr ? *keepMonths : ini.ReadString("Journal", "KeepMonths", "");
    if (text.empty()) {
        std::printf("journal-archive: no KeepMonths set; the journal keeps every run\n");
        return EXIT_CLEAN;
    }
    const std::optional<int> months = ParseKeepMonths(text);
    if (!months) {
        std::fprintf(stderr, "journal-archive: KeepMonths \"%s\" is not a number of months (1 to %d); nothing moved\n",
                     text.c_str(), MAX_KEEP_MONTHS);
        return EXIT_USAGE;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char month[16];
    std::strftime(month, sizeof month, "%Y-%m", &local);
    const std::string journal = JournalFileOf(stationDir);
    const std::string firstKept = FirstKeptMonth(month, *months);
    const int moved = ArchiveJournal(journal, firstKept);
    std::printf("journal-archive moved=%d kept-from=%s archives=%zu\n", moved, firstKept.c_str(),
                ArchiveFilesOf(journal).size());
    return EXIT_CLEAN;
}
