// One journal, three sources, one answer: the figures of a fixture journal read from its file,
// from the same runs split into monthly archives, and from the line it was forwarded to. Its
// runs hold retests by serial and by the part left on the fixture, one scan text shared by a
// batch of parts, a part mended on the fixture, aborted and incomplete runs, and runs either
// side of midnight and of the autumn clock change.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "journal/JournalArchive.h"
#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "line/LineForward.h"
#include "line/LineJournal.h"
#include "line/LineSchema.h"
#include "line/PgConnection.h"
#include "tests/line/LineServer.h"
#include "tests/model/TestDb.h"

namespace {
constexpr int FAILED = 1;
constexpr int ABORTED = 3;
constexpr int PASSED = 4;
constexpr int NEVER_ENDED = -1;

struct tFixtureRun {
    const char* Start;
    const char* Test;
    const char* Serial;
    bool StayedOn;  ///< the part stayed on the fixture since its last judged run
    bool Mended;    ///< a failed step passed at its repeat
    int Result;
};

// Central European time: 2026-10-25 03:00 CEST becomes 02:00 CET. SN5's retest at 02:10 CET is
// an hour after its first run at 02:40 CEST, though its local text sorts before it.
const tFixtureRun RUNS[] = {
    {"2026-09-30T23:58:00.000+02:00", "DEMO", "SN1", false, false, FAILED},
    {"2026-10-01T00:03:00.000+02:00", "DEMO", "SN1", false, false, PASSED},  // SN1's retest, the next day
    {"2026-10-01T00:10:00.000+02:00", "DEMO", "", false, false, PASSED},     // three parts of one batch ...
    {"2026-10-01T00:12:00.000+02:00", "DEMO", "", false, false, FAILED},
    {"2026-10-01T00:14:00.000+02:00", "DEMO", "", true, false, PASSED},  // ... the failed one retested on
    {"2026-10-25T02:40:00.000+02:00", "DEMO", "SN5", false, false, FAILED},
    {"2026-10-25T02:10:00.000+01:00", "DEMO", "SN5", false, false, PASSED},
    {"2026-10-25T03:00:00.000+01:00", "DEMO", "SN6", false, false, ABORTED},
    {"2026-10-25T03:05:00.000+01:00", "DEMO", "SN6", false, false, PASSED},  // its first judged run
    {"2026-11-02T08:00:00.000+01:00", "DEMO", "", false, true, PASSED},      // mended: no first pass
    {"2026-11-02T08:05:00.000+01:00", "LAMPS", "SN7", false, false, FAILED},
    {"2026-11-02T08:10:00.000+01:00", "DEMO", "", false, false, NEVER_ENDED},
};

void WriteFixtureJournal(const std::string& path)
{
    tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
    for (const tFixtureRun& r : RUNS) {
        tJournalRun run;
        run.Start = r.Start;
        run.Host = "bench";
        run.Test = r.Test;
        run.Scan = *r.Serial != '\0' ? std::string("P-") + r.Serial : "#LOT7";
        run.Serial = r.Serial;
        run.Station = "bench";
        run.PartStayedOn = r.StayedOn;
        journal.BeginRun(run);
        journal.AddStep({.Function = 1, .Step = 2, .Type = 2, .Result = 4, .Repeats = r.Mended ? 1 : 0});
        journal.AddFunction({1, "CONTINUITY", r.Result, ""});
        if (r.Result != NEVER_ENDED)
            journal.EndRun(r.Result, "VERDICT", r.Start);
    }
}

/// The figures a report shows, as one text to compare.
std::string Figures(IJournalSource& source)
{
    const tJournalSummary s = source.Summary();
    std::ostringstream out;
    // The line holds complete runs only: an incomplete run is counted apart.
    out << "runs " << s.Runs - s.Incomplete << " parts " << s.Parts << " passed " << s.Passed << " failed " << s.Failed
        << " aborted " << s.Aborted << " first runs " << s.FirstRuns << " first passes " << s.FirstPassed << " days "
        << s.FirstDay << ".." << s.LastDay << "\n";
    for (const tJournalCount& c : source.YieldByTest())
        out << "test " << c.Name << ": " << c.Runs << " " << c.Passed << " " << c.Failures << "\n";
    for (const tJournalCount& c : source.YieldByDay())
        out << "day " << c.Day << " " << c.Name << ": " << c.Runs << " " << c.Passed << " " << c.Failures << "\n";
    return out.str();
}

}  // namespace

TEST(RunFigures, OneJournalGivesOneAnswerFromItsFileItsArchivesAndTheLine)
{
    TempFolder whole("figures-whole");
    TempFolder split("figures-split");
    const std::string journal = whole.Path() + "journal.db";
    WriteFixtureJournal(journal);
    std::filesystem::copy_file(journal, split.Path() + "journal.db");
    const std::string expected = "runs 11 parts 7 passed 6 failed 4 aborted 1 first runs 7 first passes 2 "
                                 "days 2026-09-30..2026-11-02\n"
                                 "test DEMO: 6 2 4\n"
                                 "test LAMPS: 1 0 1\n"
                                 "day 2026-09-30 DEMO: 1 0 1\n"
                                 "day 2026-10-01 DEMO: 2 1 1\n"
                                 "day 2026-10-25 DEMO: 2 1 1\n"
                                 "day 2026-11-02 DEMO: 1 0 1\n"
                                 "day 2026-11-02 LAMPS: 1 0 1\n";

    tJournalReader file(journal);
    EXPECT_EQ(Figures(file), expected) << "one file";

    // September and October move to archive files of their own.
    EXPECT_GT(ArchiveJournal(split.Path() + "journal.db", "2026-11"), 0);
    ASSERT_EQ(ArchiveFilesOf(split.Path() + "journal.db").size(), 2u);
    tJournalReader archived(split.Path() + "journal.db");
    EXPECT_EQ(Figures(archived), expected) << "monthly archives";

    tPgConnection line(FreshLineDatabase("run_figures"));
    InitLine(line);
    EXPECT_EQ(ForwardJournal(line, journal, "bench"), 11);
    tLineJournalReader fromLine(line);
    EXPECT_EQ(Figures(fromLine), expected) << "the line";
}
