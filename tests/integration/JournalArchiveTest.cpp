// Monthly archive files of the run journal: a move keeps the kept months in journal.db, the
// readers and stationtool give the same answers before and after it, a move killed at any point
// leaves every run readable once and the next move finishes it, and a bad retention is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "journal/JournalArchive.h"
#include "journal/JournalReader.h"
#include "journal/JournalSql.h"
#include "journal/SqliteRunJournal.h"
#include "tests/model/TestDb.h"

namespace {

// One run that WriteFixture puts into the fixture journal. When the run is ended, its Start is
// also used as the end time, and Result decides the step's flag, the function result and whether
// EndRun is called at all.
struct tFixtureRun {
    const char* Start;
    const char* Test;
    const char* Scan;
    const char* Serial;
    int Result;  ///< -1: left incomplete
    const char* Function;
    const char* Pin;  ///< diagnosed pin, "" for none
};

// Three months; SN1 fails in January and passes in March, so its first pass lies in an archive.
// clang-format off
const tFixtureRun FIXTURE_RUNS[] = {
    {"2026-01-05 08:00:00.000", "DEMO",  "SCAN-SN1", "SN1", 2,  "CONTINUITY", "A8 SIGA3"},
    {"2026-01-05 09:00:00.000", "DEMO",  "SCAN-SN2", "SN2", 4,  "CONTINUITY", ""},
    {"2026-01-20 10:00:00.000", "OTHER", "LOT7",     "",    2,  "INSULATION", "B2 GND"},
    {"2026-02-03 08:00:00.000", "OTHER", "LOT7",     "",    4,  "INSULATION", ""},
    {"2026-02-10 08:00:00.000", "DEMO",  "",         "",    -1, "CONTINUITY", ""},
    {"2026-02-11 08:00:00.000", "DEMO",  "",         "",    2,  "CONTINUITY", "A8 SIGA3"},
    {"2026-03-01 08:00:00.000", "DEMO",  "SCAN-SN1", "SN1", 4,  "CONTINUITY", ""},
    {"2026-03-02 08:00:00.000", "DEMO",  "SCAN-SN3", "SN3", 2,  "SEAL",       "C1 PWR"},
};
// clang-format on

void WriteFixture(const std::string& path)
{
    // The fault callback fails the test, so a fixture write that goes wrong cannot pass unnoticed
    // as a shorter journal.
    tSqliteRunJournal journal(path, [](const std::string& reason) { FAIL() << reason; });
    for (const tFixtureRun& r : FIXTURE_RUNS) {
        journal.BeginRun({r.Start, "bench", r.Test, "HARNESS", "LINE1", r.Scan, r.Serial});
        // An incomplete run (-1) still gets its step and function, written with 2 like the failing
        // rows; only its EndRun is skipped.
        const int result = r.Result < 0 ? 2 : r.Result;
        tJournalStep step{1, 1, 7, "CHECK SIG-A", result == 4 ? 0 : 1, 120, 0, 0, 0, {}};
        step.Measurements.push_back({8, "A8", "SIGA3", 1.9, 1.6, 2.2, false, 0});
        journal.AddStep(step);
        // A diagnosis is added only for rows that name a pin.
        if (*r.Pin != 0)
            journal.AddDiagnosis({1, 1, "OPEN", {r.Pin}, std::string("OPEN ") + r.Pin});
        journal.AddFunction({1, r.Function, result, result == 4 ? "PASS" : "FAIL"});
        // Only runs with a result of 0 or more are ended, so the Result -1 row (run 5) stays open
        // and tests archiving of an unfinished run.
        if (r.Result >= 0)
            journal.EndRun(r.Result, r.Result == 4 ? "TEST PASSED" : "TEST FAILED", r.Start);
    }
}

// Puts a whole count table on one line, each entry as [name|day|runs|passed|failures], so two
// tables compare as plain strings.
std::string CountsText(const char* heading, const std::vector<tJournalCount>& counts)
{
    std::ostringstream out;
    out << heading << ":";
    for (const tJournalCount& c : counts)
        out << " [" << c.Name << "|" << c.Day << "|" << c.Runs << "|" << c.Passed << "|" << c.Failures << "]";
    return out.str() + "\n";
}

/// Everything the tools read, as text: listings, every run whole, every count.
std::string ReadAll(const std::string& path)
{
    // The text is compared before and after a move, so it covers what the readers return: four
    // listings (all, last 3, serial SN1, serial LOT), every run in detail, and five count tables.
    // Any run lost, doubled or changed by a move shows up as a difference.
    tJournalReader reader(path);
    std::ostringstream out;
    for (const auto& [last, serial] :
         std::vector<std::pair<int, std::string>>{{0, ""}, {3, ""}, {0, "SN1"}, {0, "LOT"}}) {
        out << "runs " << last << " " << serial << ":";
        for (const tJournalRunRow& r : reader.Runs(last, serial))
            out << " " << r.Id << "/" << r.Run.Start << "/" << r.Verdict << "/" << r.Run.Serial << "/" << r.Diagnosis;
        out << "\n";
    }
    // Gives the detail of each run that the unfiltered listing returns, so runs held in archives
    // are read through the reader too.
    for (const tJournalRunRow& r : reader.Runs(0, "")) {
        const tJournalRunDetail d = reader.Run(r.Id);
        out << "run " << r.Id << ":";
        for (const tJournalFunction& f : d.Functions)
            out << " f " << f.Name << " " << f.Result;
        for (const tJournalStep& s : d.Steps)
            out << " s " << s.Prompt << " " << s.Result << " m" << s.Measurements.size();
        for (const tJournalDiagnosis& g : d.Diagnoses)
            out << " d " << g.Text;
        out << "\n";
    }
    out << CountsText("yield", reader.YieldByTest()) << CountsText("day", reader.YieldByDay())
        << CountsText("functions", reader.FailuresByFunction()) << CountsText("steps", reader.FailuresByStep())
        << CountsText("pins", reader.MostFailingPins(2));
    return out.str();
}

/// The run ids a file holds.
std::vector<int64_t> RunIds(const std::string& path)
{
    // Opens the one file directly and read-only, without the reader, so only the runs physically
    // stored in that file are counted and archives are not merged in.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<int64_t> ids;
    {
        // The statement lives in its own block so it is gone before sqlite3_close runs on the
        // connection it uses.
        tJournalStatement q(db, "SELECT id FROM runs ORDER BY id");
        while (q.Step())
            ids.push_back(q.Int(0));
    }
    sqlite3_close(db);
    return ids;
}

/// How many files hold each run id.
std::map<int64_t, int> FilesPerRun(const std::string& journal)
{
    // A run left in both journal.db and an archive by an interrupted move is counted 2 here.
    std::map<int64_t, int> files;
    for (int64_t id : RunIds(journal))
        ++files[id];
    for (const std::string& archive : ArchiveFilesOf(journal))
        for (int64_t id : RunIds(archive))
            ++files[id];
    return files;
}

// Merges stderr into the output and appends the exit code, so one string carries both and the
// tests can search it for "exit 0" or "exit 2".
std::string RunTool(const std::string& args)
{
    int code = 0;
    const std::string out = RunCommand(std::string(STATIONTOOL) + " " + args + " 2>&1", code);
    return out + "exit " + std::to_string(code);
}

std::string FileText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a fresh temporary folder whose journal.db holds the eight FIXTURE_RUNS as ids 1
// to 8 in table order.
class JournalArchive : public ::testing::Test {
protected:
    void SetUp() override { WriteFixture(Journal); }

    // Folder is declared before Journal, so its path exists when Journal is initialised from it.
    TempFolder Folder{"archive"};
    std::string Journal = Folder.Path() + "journal.db";
};

TEST_F(JournalArchive, MovesOlderMonthsAndTheToolsAnswerAsBefore)
{
    const std::string before = ReadAll(Journal);
    const std::string listing = RunTool("journal " + Folder.Path() + " --format csv");
    const std::string bySerial = RunTool("journal " + Folder.Path() + " --serial SN1");
    ASSERT_NE(RunTool("report " + Folder.Path() + " --out " + Folder.Path() + "before").find("exit 0"),
              std::string::npos);

    // Keeping two months of March 2026 keeps February and March: January's three runs move.
    EXPECT_EQ(ArchiveJournal(Journal, FirstKeptMonth("2026-03", 2), 2), 3);
    // Only January's archive file exists: a move creates one file per moved month.
    EXPECT_EQ(ArchiveFilesOf(Journal), std::vector<std::string>{Folder.Path() + "journal-2026-01.db"});
    // Runs 1 to 3 are January's; ids 4 to 8 stay in place and are not renumbered.
    EXPECT_EQ(RunIds(Journal), (std::vector<int64_t>{4, 5, 6, 7, 8}));
    EXPECT_EQ(ReadAll(Journal), before);

    // Keeping one moves February too, the incomplete run with it; the newest run always stays.
    EXPECT_EQ(ArchiveJournal(Journal, FirstKeptMonth("2026-03", 1)), 3);
    // February's archive holds run 5, the unended run, next to 4 and 6.
    EXPECT_EQ(RunIds(Folder.Path() + "journal-2026-02.db"), (std::vector<int64_t>{4, 5, 6}));
    // "2027-01" keeps no month at all, yet only run 7 moves. Run 8, the newest, stays, so the
    // count is 1.
    EXPECT_EQ(ArchiveJournal(Journal, "2027-01"), 1) << "March but its newest run";
    EXPECT_EQ(RunIds(Journal), std::vector<int64_t>{8});
    EXPECT_EQ(ReadAll(Journal), before);

    EXPECT_EQ(RunTool("journal " + Folder.Path() + " --format csv"), listing);
    EXPECT_EQ(RunTool("journal " + Folder.Path() + " --serial SN1"), bySerial);
    ASSERT_NE(RunTool("report " + Folder.Path() + " --out " + Folder.Path() + "after").find("exit 0"),
              std::string::npos);
    // The HTML report built from the split files matches the one built from the single file byte
    // for byte.
    EXPECT_EQ(FileText(Folder.Path() + "after/report.html"), FileText(Folder.Path() + "before/report.html"));

    // A new run after the move gets an id no archive holds.
    {
        tSqliteRunJournal journal(Journal, [](const std::string& reason) { FAIL() << reason; });
        journal.BeginRun({"2027-01-02 08:00:00.000", "bench", "DEMO", "", "", "", ""});
    }
    // journal.db now holds only run 8, yet the new run gets 9 and not a reused 1 to 7, so ids stay
    // unique across all files.
    EXPECT_EQ(RunIds(Journal), (std::vector<int64_t>{8, 9}));
}

TEST_F(JournalArchive, AMoveKilledAtAnyPointIsFinishedByTheNext)
{
    const std::string before = ReadAll(Journal);
    // Each name is a point that the move's hook reports. The child dies by SIGKILL at the first
    // report of that name, with no destructors or cleanup run.
    for (const char* point : {"copying", "copied", "deleting", "deleted"}) {
        SCOPED_TRACE(point);
        TempFolder folder("archive-kill");
        const std::string journal = folder.Path() + "journal.db";
        WriteFixture(journal);
        // The move runs in a child process, so the parent can inspect the files as an abrupt kill
        // leaves them and then finish the move itself.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ArchiveJournalBatch(journal, "2026-03", 10, [point](const std::string& at) {
                if (at == point)
                    kill(getpid(), SIGKILL);
            });
            // Reached only if the hook never reported the point. The child then exits normally and
            // the WIFSIGNALED check below fails.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        // Killed after the copy's commit and before the delete's a run is in both files; it is
        // read once.
        const std::string at = point;
        // The checks below expect only January's runs 1 to 3 to be caught midway. At "copying"
        // nothing is committed in the archive yet, and at "deleted" the delete has committed, so
        // each run is in one file.
        const int inBoth = at == "copied" || at == "deleting" ? 2 : 1;
        for (const auto& [id, files] : FilesPerRun(journal))
            EXPECT_EQ(files, id <= 3 ? inBoth : 1) << "run " << id;
        // Even with runs in two files, the readers report each run once.
        EXPECT_EQ(ReadAll(journal), before);

        // A full move to "2026-03" finishes the interrupted one: every run ends up in one file and
        // only the March runs 7 and 8 stay.
        ArchiveJournal(journal, "2026-03");
        for (const auto& [id, files] : FilesPerRun(journal))
            EXPECT_EQ(files, 1) << "run " << id;
        EXPECT_EQ(RunIds(journal), (std::vector<int64_t>{7, 8}));
        EXPECT_EQ(ReadAll(journal), before);
    }
}

TEST(JournalRetention, OnlyAWholeNumberOfMonthsIsTaken)
{
    EXPECT_EQ(ParseKeepMonths("3"), 3);
    EXPECT_EQ(ParseKeepMonths("1200"), 1200);
    // Refused: empty, zero, negative, trailing text, a leading space, above 1200, and a value past
    // the integer range.
    for (const char* bad : {"", "0", "-1", "2x", " 3", "1201", "99999999999"})
        EXPECT_EQ(ParseKeepMonths(bad), std::nullopt) << bad;
    // The first kept month lies keep-1 months back: 2026-03 kept 4 gives 2025-12, across the year;
    // kept 27 gives 26 months back, 2024-01.
    EXPECT_EQ(FirstKeptMonth("2026-03", 1), "2026-03");
    EXPECT_EQ(FirstKeptMonth("2026-03", 3), "2026-01");
    EXPECT_EQ(FirstKeptMonth("2026-03", 4), "2025-12");
    EXPECT_EQ(FirstKeptMonth("2026-03", 27), "2024-01");

    TempFolder folder("retention");
    WriteFixture(folder.Path() + "journal.db");
    for (const char* bad : {"0", "-2", "many"}) {
        // The tool refuses each bad retention with a message and exit code 2.
        const std::string out = RunTool("journal-archive " + folder.Path() + " --keep-months " + bad);
        EXPECT_NE(out.find("is not a number of months"), std::string::npos) << out;
        EXPECT_NE(out.find("exit 2"), std::string::npos) << out;
    }
    // No archive file was made, so a refused value moved nothing.
    EXPECT_TRUE(ArchiveFilesOf(folder.Path() + "journal.db").empty());
}

}  // namespace
