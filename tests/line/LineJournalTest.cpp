// The line's journal read by stationtool: two stations' journal files forwarded once (a second
// delivery changes nothing), the line report's yields per station and per test with a part's
// first run taken across the line, the most failing pins, a serial's history on both stations,
// the backlog in the line's status, and a clear refusal where there is no line to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "journal/SqliteRunJournal.h"
#include "line/PgConnection.h"
#include "tests/line/LineServer.h"
#include "tests/model/TestDb.h"

namespace {
constexpr int FAILED = 1;
constexpr int ABORTED = 3;  // a run cut short: no verdict on the part
constexpr int PASSED = 4;

struct tRunSpec {
    const char* Start;
    const char* Test;
    const char* Serial;
    int Result;
    std::vector<std::string> Pins;  ///< the pins an OPEN diagnosis names, when it failed
};

/// A station folder named on the line as name, its journal holding runs (one function, one
/// step with one reading each).
void WriteStation(const std::string& dir, const std::string& name, const std::vector<tRunSpec>& runs)
{
    std::ofstream(dir + "/station.ini") << "[Line]\nStation=" << name << "\n";
    tSqliteRunJournal journal(dir + "/journal.db", [](const std::string& reason) { ADD_FAILURE() << reason; });
    for (const tRunSpec& r : runs) {
        tJournalRun run;
        run.Start = r.Start;
        run.Host = name;
        run.Test = r.Test;
        run.Scan = "P-" + std::string(r.Serial);
        run.Serial = r.Serial;
        run.Station = name;
        journal.BeginRun(run);
        journal.AddStep({1,
                         7,
                         2,
                         "CHECK SIG-A CIRCUIT",
                         r.Result == PASSED ? 0 : 1,
                         120,
                         0,
                         0,
                         0,
                         {{8, "A8", "SIGA3", r.Result == PASSED ? 1.9 : 0.0, 1.6, 2.2, false, 0}}});
        if (!r.Pins.empty())
            journal.AddDiagnosis({1, 7, "OPEN", r.Pins, "OPEN " + r.Pins[0]});
        journal.AddFunction({1, "CONTINUITY", r.Result, r.Result == PASSED ? "PASS" : "FAIL"});
        journal.EndRun(r.Result,
                       r.Result == PASSED   ? "TEST PASSED"
                       : r.Result == FAILED ? "TEST FAILED:  CONTINUITY"
                                            : "TEST ABORTED",
                       r.Start);
    }
}

std::string Tool(const std::string& args, int& code)
{
    return RunCommand(std::string(STATIONTOOL) + " " + args + " 2>&1", code);
}

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A line whose journal holds two stations' runs. SN1 fails on bench-a and passes its retest
/// on bench-b; SN4 is cut short on bench-a and passes its first judged run on bench-b.
class LineJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A database per test: ctest runs them side by side.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        Url = FreshLineDatabase("line_journal_" + name);
        WriteStation(A.Path(), "bench-a",
                     {{"2026-03-01 08:00:00.000", "DEMO", "SN1", FAILED, {"A8 SIGA3"}},
                      {"2026-03-01 08:30:00.000", "DEMO", "SN2", PASSED, {}},
                      {"2026-03-01 09:00:00.000", "DEMO", "SN4", ABORTED, {}}});
        WriteStation(B.Path(), "bench-b",
                     {{"2026-03-01 08:10:00.000", "DEMO", "SN1", PASSED, {}},
                      {"2026-03-02 10:00:00.000", "LAMPS", "SN3", FAILED, {"A8 SIGA3", "B2 SIGB1"}},
                      {"2026-03-02 11:00:00.000", "DEMO", "SN4", PASSED, {}}});
        int code = 0;
        const std::string made = Tool("line init " + Quote(Url), code);
        ASSERT_EQ(code, 0) << made;
        for (const std::string& dir : {A.Path(), B.Path()}) {
            const std::string pushed = Tool("line push-journal " + dir + " " + Quote(Url), code);
            ASSERT_EQ(code, 0) << pushed;
            EXPECT_NE(pushed.find(": 3 runs delivered"), std::string::npos) << pushed;
        }
    }

    TempFolder A{"line-a"};
    TempFolder B{"line-b"};
    TempFolder Out{"line-report"};
    std::string Url;
};
}  // namespace

TEST_F(LineJournal, ReportCountsEachPartOnceAcrossTheLine)
{
    int code = 0;
    // A second delivery of the same journal changes nothing.
    EXPECT_NE(Tool("line push-journal " + A.Path() + " " + Quote(Url), code).find(": 0 runs delivered"),
              std::string::npos);

    const std::string printed = Tool("report --line " + Quote(Url) + " --out " + Out.Path(), code);
    ASSERT_EQ(code, 0) << printed;
    const std::string html = FileText(Out.Path() + "/report.html");
    // Per station: SN1's retest on bench-b is no first run there, the aborted SN4 no run at all.
    // Per test and day likewise; the pins over both stations, most named first.
    for (const char* row : {
             "<tr><td>bench-a</td><td>2</td><td>1</td><td>50.0 %</td></tr>",
             "<tr><td>bench-b</td><td>2</td><td>1</td><td>50.0 %</td></tr>",
             "<tr><td>DEMO</td><td>3</td><td>2</td><td>66.7 %</td></tr>",
             "<tr><td>LAMPS</td><td>1</td><td>0</td><td>0.0 %</td></tr>",
             "<tr><td>2026-03-02</td><td>DEMO</td><td>1</td><td>1</td><td>100.0 %</td></tr>",
             "<h3>Failing pins</h3>\n<table><tr><th>Pin</th><th>Times "
             "named</th><th>Share</th><th>Cumulative</th></tr>\n"
             "<tr><td>A8 SIGA3</td><td>2</td><td>66.7 %</td><td>66.7 %</td></tr>\n"
             "<tr><td>B2 SIGB1</td><td>1</td><td>33.3 %</td><td>100.0 %</td></tr>\n",
             // The aborted run's function is no failure: per step as many as per function.
             "Failures per function</h3>\n<table><tr><th>Function</th><th>Failures</th></tr>\n"
             "<tr><td>CONTINUITY</td><td>2</td></tr>\n<tr><th>Total</th><th>2</th></tr>",
             "<tr><td>1.7 CHECK SIG-A CIRCUIT</td><td>2</td></tr>\n<tr><th>Total</th><th>2</th></tr>",
         })
        EXPECT_NE(html.find(row), std::string::npos) << row << "\n" << html;
    EXPECT_NE(html.find("Line server 127.0.0.1:"), std::string::npos);
    EXPECT_GT(FileText(Out.Path() + "/yield-by-station.png").size(), 1000u);
}

TEST_F(LineJournal, SerialHistoryNamesEachRunsStation)
{
    int code = 0;
    const std::string sn1 = Tool("journal --line " + Quote(Url) + " --serial SN1", code);
    EXPECT_EQ(code, 0) << sn1;
    const size_t retest = sn1.find("run station=\"bench-b\" id=1 start=\"2026-03-01 08:10:00.000\"");
    const size_t first = sn1.find("run station=\"bench-a\" id=1 start=\"2026-03-01 08:00:00.000\"");
    ASSERT_NE(retest, std::string::npos) << sn1;
    ASSERT_NE(first, std::string::npos) << sn1;
    EXPECT_LT(retest, first) << "newest first";
    EXPECT_NE(sn1.find("diagnosis=\"OPEN A8 SIGA3\""), std::string::npos) << sn1;
    EXPECT_EQ(std::count(sn1.begin(), sn1.end(), '\n'), 2) << sn1;

    // One run is shown whole, as the station's own journal shows it.
    const std::string sn3 = Tool("journal --line " + Quote(Url) + " --serial SN3", code);
    EXPECT_EQ(code, 0) << sn3;
    EXPECT_EQ(sn3, "run station=\"bench-b\" id=2 start=\"2026-03-02 10:00:00.000\" end=\"2026-03-02 10:00:00.000\" "
                   "host=\"bench-b\" test=\"LAMPS\" part=\"\" scan=\"P-SN3\" serial=\"SN3\" result=1 "
                   "verdict=\"TEST FAILED:  CONTINUITY\" complete outcome=\"failed\" first_run=1 first_pass=0 "
                   "diagnosis=\"OPEN A8 SIGA3\"\n"
                   "  function order=1 name=\"CONTINUITY\" result=1 response=\"FAIL\"\n"
                   "  step 1.7 type=2 prompt=\"CHECK SIG-A CIRCUIT\" result=1 ms=120 repeats=0 skips=0 keys=0\n"
                   "    channel=8 cavity=\"A8\" circuit=\"SIGA3\" volts=0.000 window=1.600-2.200 OUT\n"
                   "  diagnosis 1.7 \"OPEN A8 SIGA3\"\n");

    const std::string json = Tool("journal --line " + Quote(Url) + " --serial SN4 --format json", code);
    EXPECT_EQ(code, 0) << json;
    const nlohmann::json sn4 = nlohmann::json::parse(json);
    ASSERT_EQ(sn4.size(), 2u) << json;
    EXPECT_EQ(sn4[0]["station"], "bench-b");
    EXPECT_EQ(sn4[0]["outcome"], "passed");
    EXPECT_EQ(sn4[1]["station"], "bench-a");
    EXPECT_EQ(sn4[1]["id"], 3);
    EXPECT_EQ(sn4[1]["outcome"], "aborted");

    // The CSV's station comes first, the serial with each run.
    const std::string csv = Tool("journal --line " + Quote(Url) + " --serial SN4 --format csv", code);
    EXPECT_EQ(code, 0) << csv;
    EXPECT_EQ(csv.rfind("station,id,start,end,serial,", 0), 0u) << csv;
    EXPECT_NE(csv.find("\n\"bench-a\",3,\"2026-03-01 09:00:00.000\",\"2026-03-01 09:00:00.000\",\"SN4\","),
              std::string::npos)
        << csv;

    EXPECT_EQ(Tool("journal --line " + Quote(Url) + " --serial NOBODY", code), "no run matches\n");
    EXPECT_EQ(code, 0);
}

TEST_F(LineJournal, StatusListsEachStationsBacklog)
{
    tPgConnection line(Url);
    // The delivery made the station's contact row; a station with runs waiting reports them.
    line.Exec("UPDATE line_station SET backlog = $2 WHERE station = $1", {"bench-a", "3"});
    int code = 0;
    const std::string status = Tool("line status " + Quote(Url), code);
    EXPECT_EQ(code, 0) << status;
    EXPECT_NE(status.find("station name=\"bench-a\" last_contact="), std::string::npos) << status;
    EXPECT_NE(status.find("program_version=0 backlog=3\n"), std::string::npos) << status;
}

TEST(LineJournalRefused, NoLineToReadIsAClearFailure)
{
    const std::string empty = FreshLineDatabase("line_journal_empty");
    TempFolder out("line-report-none");
    const struct {
        std::string Args;
        std::string Says;
    } CASES[] = {
        {"journal --line " + Quote(empty), "no line tables"},
        {"report --line " + Quote(empty) + " --out " + out.Path(), "no line tables"},
        {"journal --line 'postgresql://station:x@127.0.0.1:1/line' --serial SN1", "line server 127.0.0.1:1/line"},
        {"report --line 'postgresql://station:x@127.0.0.1:1/line'", "line server 127.0.0.1:1/line"},
    };
    for (const auto& c : CASES) {
        int code = 0;
        const std::string said = Tool(c.Args, code);
        EXPECT_NE(code, 0) << c.Args;
        EXPECT_NE(said.find(c.Says), std::string::npos) << c.Args << "\n" << said;
    }
}

TEST_F(LineJournal, FiltersChooseTheRunsOfTheLineReport)
{
    // The summary line the tool prints covers the chosen runs; a part's first run is its first
    // on the line, so SN1's pass on bench-b is a retest there.
    struct tCase {
        const char* Filters;
        const char* Printed;
    };
    const auto check = [&](const tCase& c) {
        SCOPED_TRACE(c.Filters);
        int code = 0;
        const std::string printed =
            Tool("report --line " + Quote(Url) + " --out " + Out.Path() + " " + c.Filters, code);
        EXPECT_EQ(code, 0) << printed;
        EXPECT_NE(printed.find(c.Printed), std::string::npos) << printed;
    };
    const tCase cases[] = {
        {"", "runs=6 parts=4 passed=3 failed=2 aborted=1 first-pass=2/4"},
        {"--station bench-b", "runs=3 parts=3 passed=2 failed=1 aborted=0 first-pass=1/2"},
        {"--from 2026-03-02", "runs=2 parts=2 passed=1 failed=1 aborted=0 first-pass=1/2"},
        {"--to 2026-03-01 --station bench-a", "runs=3 parts=3 passed=1 failed=1 aborted=1 first-pass=1/2"},
        {"--test LAMPS", "runs=1 parts=1 passed=0 failed=1 aborted=0 first-pass=0/1"},
        {"--revision r2", "runs=0 parts=0 passed=0 failed=0 aborted=0 first-pass=0/0"},
    };
    for (const tCase& c : cases)
        check(c);

    // Each run's program revision as the stations recorded it.
    tPgConnection line(Url);
    line.Exec("UPDATE line_runs SET program = 'r1'");
    line.Exec("UPDATE line_runs SET program = 'r2' WHERE station = 'bench-b'");
    check({"--revision r2", "runs=3 parts=3 passed=2 failed=1 aborted=0 first-pass=1/2"});
    const std::string html = FileText(Out.Path() + "/report.html");
    EXPECT_NE(html.find("<tr><th>Program revisions</th><td>r2</td></tr>"), std::string::npos) << html;
    // Every figure reads the chosen runs: bench-a's failure names no pin here.
    EXPECT_NE(html.find("<tr><td>A8 SIGA3</td><td>1</td><td>50.0 %</td><td>50.0 %</td></tr>"), std::string::npos)
        << html;
    check({"", "runs=6 parts=4"});
    EXPECT_NE(FileText(Out.Path() + "/report.html").find("<td>r1, r2</td>"), std::string::npos);
}
