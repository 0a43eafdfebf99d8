/*
 * Runs the stationtool executable as a child process and compares its exit code and exact output
 * for dump-test, check-test, journal and report. The executable path comes from STATIONTOOL, and
 * stderr is merged into the captured text. Station databases are built with TestDb and journals
 * with tSqliteRunJournal, each in a temporary folder. One test also starts the station form
 * in-process and requires the tool to report the same load. The report tests also read journals
 * directly through tJournalReader to check that every figure counts the same runs. Across the
 * tests, exit code 0 means success, 1 a bad or unknown test, 2 a usage error, and 3 a missing or
 * unreadable station database or journal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/wait.h>

#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"

namespace {

// ExitCode stays -1 when the pipe cannot be opened or the child does not exit normally.
struct tRun {
    int ExitCode = -1;
    std::string Output;
};

// Appends "2>&1" so error messages land in Output. It reads 4096-byte chunks until fread returns
// 0, then decodes pclose's wait status with WIFEXITED and WEXITSTATUS.
tRun RunTool(const std::string& arguments)
{
    tRun run;
    const std::string command = std::string(STATIONTOOL) + " " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the result is ExitCode -1 with empty output.
    if (pipe == nullptr)
        return run;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

/// A 16-channel station with test T1 (good, selected) and test T2 (two bad steps).
class StationTool : public ::testing::Test {
protected:
    // T1 is the test the selection loads. T2 holds a channel beyond 16 and a type 18 step with
    // only two channels and a pass index of 5 for a two-step function. Channels 3 and 5 are named
    // X1 and Y2. Channel defaults of 5.0 V and 2.5 V feed the signature lines in the dump.
    StationTool() : FStation("stationtool"), FDb(FStation.Path())
    {
        FDb.connector(1, 16).part(1, 1, "HARNESS").column(1, "LINE");
        FDb.circuit(1, 3, "X1").circuit(1, 5, "Y2").channelDefault(3, 5.0).channelDefault(7, 2.5);
        FDb.functionType(1, 1, "CONTINUITY").functionType(2, 2, "FOURWIRE");
        FDb.test(3, "T1", 1).function(10, 1, 1).function(11, 2, 1).testFunction(3, 10).testFunction(3, 11);
        FDb.step({.FunctionId = 10,
                  .State = 1,
                  .Type = 2,
                  .Prompt = "^CHECK \"X1\"",
                  .Command = "[3,r1000,5]",
                  .Percent = 4,
                  .OnPass = 2});
        FDb.step({.FunctionId = 10, .State = 2, .Type = 10, .Command = "[g7,9]", .Percent = 4});
        FDb.step({.FunctionId = 11,
                  .State = 1,
                  .Type = 14,
                  .Command = "7&100;O12",
                  .Resistance = 100,
                  .Time = 50,
                  .Percent = 5});
        // Only T1's functions are selected, so dump-test loads T1. check-test without names walks
        // every test, including T2.
        FDb.select(10, 3, 1, 1, 1).select(11, 3, 1, 2, 1);
        FDb.test(4, "T2", 1).function(20, 1, 1).testFunction(4, 20);
        FDb.step({.FunctionId = 20, .State = 1, .Type = 2, .Command = "[3,17]", .OnPass = 2});
        FDb.step({.FunctionId = 20, .State = 2, .Type = 18, .Command = "1,2&10,20,80,90", .OnPass = 5});
    }

    // All tSelect rows in rowid order, used to show a check leaves the selection unchanged.
    std::vector<std::vector<std::string>> Selection() { return FDb.query("SELECT * FROM tSelect ORDER BY rowid"); }

    TempFolder FStation;
    TestDb FDb;
};

// The expected text follows the loader's results: the '^' is dropped from the prompt and quotes
// are escaped. Signature limits are the volts ±0.3, with upper ends truncated to 1/4096 V steps:
// 5.3 × 4096 = 21708.8, kept as 21708, reads back as 5.2998.
TEST_F(StationTool, DumpListsTheSelectionAsLoaded)
{
    const tRun run = RunTool("dump-test " + FStation.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const std::string expected = "station \"" + FStation.Path() +
                                 "\"\n"
                                 "channels 16 boards 2\n"
                                 "origin \"Column loaded: T1\"\n"
                                 "show \"COLUMN T1\"\n"
                                 "ok-to-run yes\n"
                                 "functions 2 steps 3 errors 0\n"
                                 "function 1 id=10 name=\"CONTINUITY\" steps=2\n"
                                 "  step 1 type=2 CONDUCTIVITY name=\"COLUMN T1 : 2\"\n"
                                 "    prompt \"CHECK \\\"X1\\\"\"\n"
                                 "    condition \"[3,r1000,5]\"\n"
                                 "    display \"[X1,r1000,Y2]\"\n"
                                 "    inputs \"\"\n"
                                 "    outputs \"\"\n"
                                 "    resistance=0 time=0 recon=0 dropout=0 percent=4 pass=2 fail=0\n"
                                 "    channels 0010100000000000\n"
                                 "    bias channel=3 code=P1 feed=1 ground=0 diode=0 window=11.7000..12.2998\n"
                                 "    bias channel=5 code=N3 feed=0 ground=0 diode=0 window=8.2615..8.8616\n"
                                 "    signature board=1 volt=0.0000,0.0000,5.0000,0.0000,5.0000,0.0000,0.0000,0.0000 "
                                 "lower=0.0000,0.0000,4.7000,0.0000,4.7000,0.0000,0.0000,0.0000 "
                                 "upper=0.0000,0.0000,5.2998,0.0000,5.2998,0.0000,0.0000,0.0000\n"
                                 "  step 2 type=10 FAIL-ON-ON name=\"COLUMN T1 : 10\"\n"
                                 "    prompt \"\"\n"
                                 "    condition \"[g7,9]\"\n"
                                 "    display \"[g7,9]\"\n"
                                 "    inputs \"\"\n"
                                 "    outputs \"\"\n"
                                 "    resistance=0 time=0 recon=0 dropout=0 percent=4 pass=0 fail=0\n"
                                 "    channels 0000001010000000\n"
                                 "    failon-bias channel=7 code=H3 feed=1 ground=1 diode=0 window=0.0000..0.5999\n"
                                 "    failon-bias channel=9 code=H5 feed=0 ground=0 diode=0 window=11.7000..12.2998\n"
                                 "    signature board=1 volt=0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000 "
                                 "lower=0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000 "
                                 "upper=0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.5999,0.0000\n"
                                 "    signature board=2 volt=2.5000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000 "
                                 "lower=2.2000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000 "
                                 "upper=2.7998,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000\n"
                                 "function 2 id=11 name=\"FOURWIRE\" steps=1\n"
                                 "  step 1 type=14 FOUR-WIRE-12V name=\"COLUMN T1 : 14\"\n"
                                 "    prompt \"\"\n"
                                 "    condition \"100\"\n"
                                 "    display \"\"\n"
                                 "    inputs \"\"\n"
                                 "    outputs \"12\"\n"
                                 "    resistance=100 time=50 recon=0 dropout=0 percent=5 pass=0 fail=0\n"
                                 "    channels 0000000000000000\n"
                                 "    limits 7,0,0\n"
                                 "    saved-bias board=1 hardfeed=0xDFFF map56=0xFFFF map34=0xFFFF special=0x0000\n"
                                 "    saved-bias board=2 hardfeed=0xFFFF map56=0xFFFF map34=0xFFFF special=0x0000\n";
    EXPECT_EQ(run.Output, expected);
}

// Naming one test prints its line and the summary line, and a clean result exits 0.
TEST_F(StationTool, CheckOfGoodTestsExitsZero)
{
    const tRun run = RunTool("check-test " + FStation.Path() + " T1");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.Output, "test id=3 name=\"T1\" functions=2 steps=3 bad=0\n"
                          "checked tests=1 bad=0\n");
}

// Checks every test when none is named. Each bad step gets its own line, the pass-index range is 0
// to T2's two steps, and any bad step makes the exit 1.
TEST_F(StationTool, CheckListsEveryBadStepAndExitsOne)
{
    const auto before = Selection();
    const tRun run = RunTool("check-test " + FStation.Path());
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_EQ(run.Output,
              "test id=3 name=\"T1\" functions=2 steps=3 bad=0\n"
              "test id=4 name=\"T2\" functions=1 steps=2 bad=3\n"
              "  bad function=1 name=\"CONTINUITY\" step=1 state=1 reason=\"CHANNEL 17 OUTSIDE 1 TO 16\" "
              "text=\"[3,17]\"\n"
              "  bad function=1 name=\"CONTINUITY\" step=2 state=2 reason=\"RATIO STEP NEEDS THREE CHANNELS\" "
              "text=\"1,2\"\n"
              "  bad function=1 name=\"CONTINUITY\" step=2 state=2 "
              "reason=\"NEXT STEP ON PASS NAMES NO STEP OF THE FUNCTION (0 TO 2)\" text=\"5\"\n"
              "checked tests=2 bad=3\n");
    // The station's own selection is untouched.
    EXPECT_EQ(Selection(), before);
}

// Each test of one check is judged on its own part's connector: the channel range and the
// connector fault of one test never carry over to the next.
TEST_F(StationTool, CheckJudgesEachTestOnItsOwnConnector)
{
    FDb.connector(7, 60).part(2, 7, "WIDE HARNESS").test(6, "T6", 1).function(40, 1, 2).testFunction(6, 40);
    FDb.step({.FunctionId = 40, .State = 1, .Type = 2, .Command = "[3,40]", .Percent = 4});
    const tRun run = RunTool("check-test " + FStation.Path() + " T1 T6 T1");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_EQ(run.Output, "test id=3 name=\"T1\" functions=2 steps=3 bad=0\n"
                          "test id=6 name=\"T6\" functions=1 steps=1 bad=1\n"
                          "  bad load reason=\"CONNECTOR 7 HAS 60 PINS: THE STATION TESTS 1 TO 48 CHANNELS\"\n"
                          "test id=3 name=\"T1\" functions=2 steps=3 bad=0\n"
                          "checked tests=3 bad=1\n");
}

// A test whose only function holds no step would end on the station as an empty test: the
// check must not call it clean.
TEST_F(StationTool, CheckCallsATestWithoutStepsBad)
{
    // Unlike LoadFunctions, which leaves a step-less test runnable, the tool counts it as bad with
    // reason "EMPTY TEST".
    FDb.test(5, "T5", 1).function(30, 1, 1).testFunction(5, 30);
    const tRun run = RunTool("check-test " + FStation.Path() + " T5");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_EQ(run.Output, "test id=5 name=\"T5\" functions=1 steps=0 bad=1\n"
                          "  bad load reason=\"EMPTY TEST\"\n"
                          "checked tests=1 bad=1\n");
}

// An unknown test name exits 1 with its name. A folder without station.db exits 3 and names the
// file, and an unknown command exits 2.
TEST_F(StationTool, UnknownTestOrMissingDatabase)
{
    const tRun unknown = RunTool("check-test " + FStation.Path() + " NOSUCH");
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_NE(unknown.Output.find("test name=\"NOSUCH\" not found"), std::string::npos) << unknown.Output;
    TempFolder empty("stationtool-empty");
    const tRun missing = RunTool("dump-test " + empty.Path());
    EXPECT_EQ(missing.ExitCode, 3);
    EXPECT_NE(missing.Output.find("station.db"), std::string::npos) << missing.Output;
    EXPECT_EQ(RunTool("frobnicate").ExitCode, 2);
}

/// The station itself started on a station folder, as pZandor starts it (no simulator needed).
struct tStartedStation {
    // Echo is turned off before FormCreate, so start-up log lines stay in StationLog without being
    // echoed.
    explicit tStartedStation(const std::string& folder) : Screen(1024, 768)
    {
        StationLog().SetEcho(false);
        Form.FormCreate(folder + "pZandor", {});
    }
    // Members are built in declaration order. The clock, pump, process, screen and network exist
    // before Services refers to them, and Form is built last from Services.
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tRecordingProcessControl Process;
    tScreenModel Screen;
    tScriptedNetwork Network;  ///< nobody listens: start-up opens no connection
    // Each board endpoint gets a scripted TCP client on the shared Network.
    tStationServices Services{Clock,
                              Pump,
                              Process,
                              Screen,
                              [this](tBoardEndpoint) { return std::make_unique<tScriptedTcpClient>(Network); },
                              OpenSqliteTestDatabase};
    TfrmTestRun Form{Services};
};

/// The line of a tool output that starts with the keyword; "" when there is none.
std::string LineOf(const std::string& output, const std::string& keyword)
{
    // The scan walks line by line; rfind(keyword, 0) == 0 is a prefix test. The indented step
    // lines of a dump never match a header keyword such as "channels". A last line without '\n' is
    // still read, since find returns npos and the loop then ends.
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        if (line.rfind(keyword, 0) == 0)
            return line;
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return "";
}

// A connector of more pins than the station's tables, with names on channels beyond 48: the
// station tests it on 48 channels and refuses to run it; the tool must judge the same load.
TEST(StationAndTool, AgreeOnAConnectorBeyondTheChannelTables)
{
    // Connector 7 has 60 pins, with a circuit on channel 50, a cavity on 52 and a default on 55,
    // all beyond 48. The station refuses the run but lists no step error, because the fault
    // belongs to the load, not to a step.
    TempFolder folder("stationtool-agree");
    TestDb db(folder.Path());
    db.connector(7, 60).part(1, 7, "HARNESS").column(1, "LINE").test(3, "T1", 1);
    db.functionType(1, 1, "CONTINUITY").function(10, 1, 1).testFunction(3, 10).select(10, 3, 1, 1, 1);
    db.circuit(1, 3, "X1").circuit(1, 50, "X50").cavity(7, 52, "C52").channelDefault(55, 1.0);
    db.step({.FunctionId = 10, .State = 1, .Type = 2, .Command = "[3,40]", .Percent = 4});
    StationLog().ClearRecent();
    const tStartedStation station(folder.Path());
    const TfrmTestRun& form = station.Form;
    ASSERT_TRUE(form.RunRefused());
    ASSERT_TRUE(form.LoadErrors.empty());

    const tRun dump = RunTool("dump-test " + folder.Path());
    EXPECT_EQ(dump.ExitCode, 0) << dump.Output;
    // The tool's channel and board counts and its ok-to-run answer must equal what the started
    // form computed.
    EXPECT_EQ(LineOf(dump.Output, "channels"),
              "channels " + std::to_string(form.iChlNum) + " boards " + std::to_string(form.iBrdNum));
    EXPECT_EQ(LineOf(dump.Output, "ok-to-run"), std::string("ok-to-run ") + (form.OKtoRunTest ? "yes" : "no"));
    EXPECT_EQ(LineOf(dump.Output, "functions"), "functions 1 steps 1 errors 0");
    // Holds the empty slot plus the one function.
    EXPECT_EQ(form.ltFuncList.size(), 2u);
    // The fault the tool reports is the text the station shows and logs.
    const std::string fault = "CONNECTOR 7 HAS 60 PINS: THE STATION TESTS 1 TO 48 CHANNELS";
    // The same fault text must appear in the station log, on the dump's "fault" line and as the
    // check's "bad load" reason.
    EXPECT_TRUE(StationLog().Contains(fault));
    EXPECT_EQ(LineOf(dump.Output, "fault"), "fault \"" + fault + "\"");

    const tRun check = RunTool("check-test " + folder.Path() + " T1");
    EXPECT_EQ(check.ExitCode, 1) << check.Output;
    EXPECT_EQ(check.Output, "test id=3 name=\"T1\" functions=1 steps=1 bad=1\n"
                            "  bad load reason=\"" +
                                fault +
                                "\"\n"
                                "checked tests=1 bad=1\n");
}

}  // namespace

namespace {

/// A journal of four runs on two days: part SN1 fails and then, left on the fixture, passes;
/// SN2 passes, SN3 fails with an open pin; every run has one function and one step.
void WriteSmallJournal(const std::string& path)
{
    // Any journal failure the callback reports becomes a test failure.
    tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
    const struct {
        const char* Start;
        const char* Scan;
        int Result;
        const char* Diagnosis;
    } RUNS[] = {
        {"2026-03-01 08:00:00.000", "SN1", trFAILED, "OPEN A8 SIGA3"},
        {"2026-03-01 08:05:00.000", "SN1", trPASS, ""},
        {"2026-03-02 09:00:00.000", "SN2", trPASS, ""},
        {"2026-03-02 09:10:00.000", "SN3", trFAILED, "OPEN A8 SIGA3"},
    };
    for (const auto& r : RUNS) {
        tJournalRun run;
        run.Start = r.Start;
        run.Host = "bench";
        run.Test = "DEMO";
        run.Scan = r.Scan;
        // The first run has no predecessor, so `&r != RUNS` keeps the previous element from being
        // read. Later runs count as left on the fixture when their scan matches the run before.
        run.PartStayedOn = &r != RUNS && std::string(r.Scan) == (&r - 1)->Scan;
        journal.BeginRun(run);
        // A passing run's step is stored as trNOTCOMPLETE and a failing run's as trFAILED. The
        // measurement of 1.9 V lies inside the 1.6 to 2.2 window, while 0.0 V lies outside it.
        const int step = r.Result == trPASS ? trNOTCOMPLETE : trFAILED;
        journal.AddStep({1,
                         7,
                         2,
                         "CHECK SIG-A CIRCUIT",
                         step,
                         120,
                         0,
                         0,
                         0,
                         {{8, "A8", "SIGA3", r.Result == trPASS ? 1.9 : 0.0, 1.6, 2.2, false, 0}}});
        // Only failing runs carry a diagnosis, since passing ones have an empty text.
        if (*r.Diagnosis != '\0')
            journal.AddDiagnosis({1, 7, "OPEN", {"A8 SIGA3"}, r.Diagnosis});
        journal.AddFunction({1, "CONTINUITY", r.Result, r.Result == trPASS ? "PASS" : "FAIL"});
        // The end time passed equals the start.
        journal.EndRun(r.Result, r.Result == trPASS ? "TEST PASSED" : "TEST FAILED:  CONTINUITY", r.Start);
    }
}

/// Width and height of a PNG file from its header; 0 x 0 when it is not one.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path)
{
    // Reads the 24-byte head. If the file is shorter or bytes 1 to 3 are not "PNG", the result is
    // 0 × 0. Width and height are big-endian 32-bit words at offsets 16 and 20, as the PNG IHDR
    // chunk lays them out.
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size()) || head[1] != 'P' || head[2] != 'N' ||
        head[3] != 'G')
        return {0, 0};
    const auto word = [&](size_t at) {
        return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 | head[at + 3];
    };
    return {word(16), word(20)};
}

}  // namespace

// Listing prints one line per run, newest first, so the output begins with run 4 and holds four
// newlines. --serial selects one part's run in full. --last and --format choose count and layout.
TEST(StationToolJournal, ListsRunsAndShowsOneWhole)
{
    TempFolder folder("stationtool-journal");
    WriteSmallJournal(folder.Path() + "journal.db");

    const tRun all = RunTool("journal " + folder.Path());
    EXPECT_EQ(all.ExitCode, 0) << all.Output;
    EXPECT_EQ(all.Output.find("run id=4 "), 0u) << "newest first:\n" << all.Output;
    EXPECT_EQ(std::count(all.Output.begin(), all.Output.end(), '\n'), 4);
    EXPECT_NE(all.Output.find("TEST FAILED:  CONTINUITY\" complete outcome=\"failed\" first_run=1 first_pass=0 "
                              "diagnosis=\"OPEN A8 SIGA3\"\n"),
              std::string::npos);

    const tRun one = RunTool("journal " + folder.Path() + " --serial SN3");
    EXPECT_EQ(one.ExitCode, 0) << one.Output;
    EXPECT_NE(one.Output.find("step 1.7 type=2 prompt=\"CHECK SIG-A CIRCUIT\" result=1"), std::string::npos)
        << one.Output;
    EXPECT_NE(one.Output.find("channel=8 cavity=\"A8\" circuit=\"SIGA3\" volts=0.000 window=1.600-2.200 OUT"),
              std::string::npos)
        << one.Output;
    EXPECT_NE(one.Output.find("diagnosis 1.7 \"OPEN A8 SIGA3\""), std::string::npos) << one.Output;

    const tRun json = RunTool("journal " + folder.Path() + " --last 1 --format json");
    const nlohmann::json runs = nlohmann::json::parse(json.Output);
    ASSERT_EQ(runs.size(), 1u) << json.Output;
    EXPECT_EQ(runs[0]["id"], 4);
    EXPECT_EQ(runs[0]["outcome"], "failed");
    EXPECT_EQ(runs[0]["diagnoses"][0]["kind"], "OPEN") << json.Output;

    // One layout however many runs match; the measurements only when asked, after the run's id.
    const char* const header =
        "id,start,end,serial,test,part,department,scan,outcome,first_run,first_pass,result,verdict,"
        "complete,program,operator,software,diagnosis\n";
    // The CSV header is the same whether one or two runs match, and each run adds one line.
    for (const char* last : {"1", "2"}) {
        const tRun csv = RunTool("journal " + folder.Path() + " --last " + last + " --format csv");
        EXPECT_EQ(csv.Output.rfind(header, 0), 0u) << csv.Output;
        EXPECT_EQ(std::count(csv.Output.begin(), csv.Output.end(), '\n'), std::stoi(last) + 1) << csv.Output;
    }
    // The measurement row of SN1's second, passing run starts with run id 2 and holds the 1.900
    // reading.
    const tRun measured = RunTool("journal " + folder.Path() + " --measurements --format csv --serial SN1");
    EXPECT_EQ(measured.ExitCode, 0) << measured.Output;
    EXPECT_NE(measured.Output.find("\n2,\"\",1,7,2,\"CHECK SIG-A CIRCUIT\",0,120,8,\"A8\",\"SIGA3\",1.900,"),
              std::string::npos)
        << measured.Output;

    // With no match every format still exits 0, but only the text layout says "no run matches".
    for (const char* format : {"text", "csv", "json"}) {
        const tRun none = RunTool("journal " + folder.Path() + " --serial NOBODY --format " + format);
        EXPECT_EQ(none.ExitCode, 0) << none.Output;
        EXPECT_EQ(none.Output.find("no run matches\n") == 0, std::string(format) == "text") << none.Output;
    }

    EXPECT_EQ(RunTool("journal " + folder.Path() + " --format xml").ExitCode, 2) << "usage";
    EXPECT_EQ(RunTool("journal " + folder.Path() + " --last").ExitCode, 2) << "usage";
    // Gluing "nowhere" onto the folder path names a folder that does not exist.
    EXPECT_EQ(RunTool("journal " + folder.Path() + "nowhere").ExitCode, 3) << "no journal";
}

TEST(StationToolJournal, JsonHoldsAnyStoredText)
{
    TempFolder folder("stationtool-journal-texts");
    {
        tSqliteRunJournal journal(folder.Path() + "journal.db",
                                  [](const std::string& reason) { ADD_FAILURE() << reason; });
        tJournalRun run;
        run.Start = "2026-03-01 08:00:00.000";
        run.Host = "bench";
        // The stored texts carry non-ASCII bytes, quotes, a backslash, an escape sequence and a
        // byte that is not valid UTF-8. The JSON must still parse. The invalid byte comes back as
        // the expected replacement, and the verdict's newline is kept.
        run.Test = "Gr\xC3\xB6\xC3\x9F"
                   "e";
        run.Part = "say \"hi\"";
        run.Scan = "a\\b\x1b[0m\xFF";
        journal.BeginRun(run);
        journal.EndRun(4, "TEST PASSED\n", "2026-03-01 08:00:30.000");
    }
    const tRun json = RunTool("journal " + folder.Path() + " --format json");
    EXPECT_EQ(json.ExitCode, 0) << json.Output;
    nlohmann::json runs;
    ASSERT_NO_THROW(runs = nlohmann::json::parse(json.Output)) << json.Output;
    EXPECT_EQ(runs[0]["test"], "Gr\xC3\xB6\xC3\x9F"
                               "e");
    EXPECT_EQ(runs[0]["part"], "say \"hi\"");
    EXPECT_EQ(runs[0]["scan"], "a\\b\x1b[0m\xEF\xBF\xBD");
    EXPECT_EQ(runs[0]["verdict"], "TEST PASSED\n");
}

TEST(StationToolJournal, ReportDrawsTheChartsAndNamesThemInOnePage)
{
    TempFolder folder("stationtool-report");
    WriteSmallJournal(folder.Path() + "journal.db");
    const std::string out = folder.Path() + "report";
    // Writes report.html and the chart images into the --out folder.
    const tRun run = RunTool("report " + folder.Path() + " --out " + out);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;

    // Reads the whole page into one string at once.
    const std::string html = [&] {
        std::ifstream in(out + "/report.html");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // Each chart must be an 800 × 400 PNG and be referenced by an img tag in the page.
    for (const char* chart :
         {"yield-by-test.png", "yield-by-day.png", "failures-by-function.png", "failures-by-step.png",
          "failing-pins.png", "run-time-by-day.png", "time-by-function.png"}) {
        SCOPED_TRACE(chart);
        EXPECT_EQ(PngSize(out + "/" + chart), (std::pair<uint32_t, uint32_t>{800, 400}));
        EXPECT_NE(html.find(std::string("<img src=\"") + chart + "\""), std::string::npos);
    }
    // SN1 passed only at its second run, SN3 not at all: one of three parts passed first time.
    EXPECT_NE(html.find("<td>DEMO</td><td>3</td><td>1</td><td>33.3 %</td>"), std::string::npos) << html;
    // On the first day SN1's only run failed: one part, no first-time pass, 0.0 %. Pin "A8 SIGA3"
    // failed in two runs, SN1's first and SN3's.
    EXPECT_NE(html.find("<td>2026-03-01</td><td>DEMO</td><td>1</td><td>0</td><td>0.0 %</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>A8 SIGA3</td><td>2</td>"), std::string::npos);
    // The page and each chart say which station and period they cover.
    EXPECT_NE(html.find("runs of 2026-03-01"), std::string::npos) << html;
    EXPECT_NE(html.find("Station /"), std::string::npos) << html;
    // Cycle time: seconds per complete run by day, and each function's share of a run.
    EXPECT_NE(html.find("<h3>Run time per day</h3>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h3>Time per function</h3>"), std::string::npos) << html;
}

namespace {

constexpr int SKIPPED = 8;  // a held step the operator skipped
constexpr int ABORTED = 6;  // the station cut the run short

/// One step of a fixture run: function.step, its result and the operator's skips.
struct tFixtureStep {
    // Function and step number, as the report prints them in "function.step" names.
    int Function;
    int Step;
    const char* Prompt;
    int Result;
    // How many times the operator skipped this step.
    int Skips;
};

/// A run of the fixture journal: its functions' results and its steps.
struct tFixtureRun {
    const char* Start;
    const char* Test;
    const char* Serial;
    int Result;  ///< -1: the run never ended
    std::vector<int> Functions;
    std::vector<tFixtureStep> Steps;
};

/// Runs where a held step the operator skipped fails its function, whatever the step itself
/// returned (8, or 0 and 4 as some kinds do), next to steps that fail outright; a function
/// with a skipped step that then fails at a later step; an aborted run and one never ended.
const std::vector<tFixtureRun> FIXTURE_RUNS = {
    {"2026-03-01 08:00:00.000",
     "DEMO",
     "SN1",
     trFAILED,
     {trFAILED, trPASS},
     {{1, 1, "CONNECT", 0, 0}, {1, 2, "HOLD X1", SKIPPED, 1}, {1, 3, "CHECK", 0, 0}, {2, 1, "FOURWIRE", 0, 0}}},
    {"2026-03-02 08:00:00.000",
     "DEMO",
     "SN1",
     trPASS,
     {trPASS, trPASS},
     {{1, 1, "CONNECT", 0, 0}, {1, 2, "HOLD X1", 0, 0}, {1, 3, "CHECK", 0, 0}, {2, 1, "FOURWIRE", 0, 0}}},
    {"2026-03-02 09:00:00.000",
     "DEMO",
     "SN2",
     trFAILED,
     {trFAILED, trFAILED},
     {{1, 1, "CONNECT", trFAILED, 0}, {2, 1, "FOURWIRE", trPASS, 1}}},
    {"2026-03-03 09:00:00.000",
     "LAMPS",
     "SN3",
     trFAILED,
     {trFAILED},
     {{1, 1, "CONNECT", 0, 0}, {1, 2, "HOLD X1", 0, 2}, {1, 3, "CHECK", trSUDDENFAIL, 0}}},
    {"2026-03-03 10:00:00.000", "LAMPS", "SN4", ABORTED, {trPASS, ABORTED}, {{2, 1, "FOURWIRE", ABORTED, 0}}},
    {"2026-03-03 11:00:00.000", "LAMPS", "SN5", -1, {}, {{1, 1, "CONNECT", 0, 0}}},
};

// BeginRun puts the serial into two fields. Every step has type 2 and time 100. The first function
// is named CONTINUITY and any later one FOURWIRE. A run with Result below 0 gets no EndRun and
// stays incomplete.
void WriteFixtureJournal(const std::string& path)
{
    tSqliteRunJournal journal(path, [](const std::string& reason) { ADD_FAILURE() << reason; });
    for (const tFixtureRun& r : FIXTURE_RUNS) {
        journal.BeginRun({r.Start, "bench", r.Test, "", "", r.Serial, r.Serial, {}, {}, {}, {}});
        for (const tFixtureStep& s : r.Steps)
            journal.AddStep({s.Function, s.Step, 2, s.Prompt, s.Result, 100, 0, s.Skips, 0, {}});
        for (size_t f = 0; f < r.Functions.size(); ++f)
            journal.AddFunction({static_cast<int>(f + 1), f == 0 ? "CONTINUITY" : "FOURWIRE", r.Functions[f], ""});
        if (r.Result >= 0)
            journal.EndRun(r.Result, "", r.Start);
    }
}

/// A number the journal file gives for a query.
int64_t Count(const std::string& path, const std::string& sql)
{
    // Opened read-write so the UPDATE statements of the filter test run through it too. n stays -1
    // when preparing fails or no row comes back, which is what an UPDATE returns.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* q = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        n = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    sqlite3_close(db);
    return n;
}

// Sums Failures over every entry, so per-function and per-step totals can be compared.
int Total(const std::vector<tJournalCount>& counts)
{
    int total = 0;
    for (const tJournalCount& c : counts)
        total += c.Failures;
    return total;
}

// Reads the whole file; a file that cannot be opened gives "".
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Four functions failed: SN1's CONTINUITY, SN2's two, and SN3's CONTINUITY. Per step, SN1's
// skipped 1.2, SN2's failed 1.1 and skipped 2.1 (which returned a pass) stand for their functions.
// For SN3 the failed 1.3 is counted, not the earlier skipped 1.2. SN4's aborted function counts
// nowhere.
TEST(StationToolReport, FailuresPerStepAddUpToTheFailedFunctions)
{
    TempFolder folder("report-steps");
    const std::string path = folder.Path() + "journal.db";
    WriteFixtureJournal(path);
    tJournalReader reader(path);
    const std::vector<tJournalCount> byFunction = reader.FailuresByFunction();
    const std::vector<tJournalCount> byStep = reader.FailuresByStep();
    // Functions that failed the part (1 or 2): the aborted function is none.
    const int64_t failed = Count(path, "SELECT COUNT(*) FROM functions WHERE result IN (1, 2)");
    EXPECT_EQ(failed, 4);
    EXPECT_EQ(Total(byFunction), failed);
    EXPECT_EQ(Total(byStep), failed);
    // The skipped steps stand for their functions, whatever they returned; the step skipped
    // before a later step failed the function is not counted: the failed step is.
    std::map<std::string, int> steps;
    for (const tJournalCount& c : byStep)
        steps[c.Name] = c.Failures;
    EXPECT_EQ(steps, (std::map<std::string, int>{
                         {"1.2 HOLD X1", 1}, {"1.1 CONNECT", 1}, {"2.1 FOURWIRE", 1}, {"1.3 CHECK", 1}}));
    std::map<std::string, int> functions;
    for (const tJournalCount& c : byFunction)
        functions[c.Name] = c.Failures;
    EXPECT_EQ(functions, (std::map<std::string, int>{{"CONTINUITY", 3}, {"FOURWIRE", 1}}));
}

TEST(StationToolReport, FiltersChooseTheRunsOfEveryFigure)
{
    TempFolder folder("report-filters");
    const std::string path = folder.Path() + "journal.db";
    WriteFixtureJournal(path);
    struct tCase {
        const char* Name;
        tJournalFilter Filter;
        int Runs;
        int FirstRuns;  ///< a part's retest in the period is no first run
        int Failures;
        const char* FirstDay;
        const char* LastDay;
    };
    // Each case must also hold the readers' shared rules: outcomes add up to the runs, yield per
    // test adds up to the first runs, and both failure totals agree.
    const auto check = [&](const tCase& c) {
        SCOPED_TRACE(c.Name);
        tJournalReader reader(path);
        reader.SetFilter(c.Filter);
        const tJournalSummary sum = reader.Summary();
        EXPECT_EQ(sum.Runs, c.Runs);
        EXPECT_EQ(sum.Passed + sum.Failed + sum.Aborted + sum.Incomplete, c.Runs);
        EXPECT_EQ(sum.FirstRuns, c.FirstRuns);
        int parts = 0;
        for (const tJournalCount& t : reader.YieldByTest())
            parts += t.Runs;
        EXPECT_EQ(parts, c.FirstRuns) << "the yield per test counts the summary's first runs";
        EXPECT_EQ(Total(reader.FailuresByFunction()), c.Failures);
        EXPECT_EQ(Total(reader.FailuresByStep()), c.Failures);
        EXPECT_EQ(sum.FirstDay, c.FirstDay);
        EXPECT_EQ(sum.LastDay, c.LastDay);
        return sum;
    };
    const tCase plain[] = {
        {"none", {}, 6, 3, 4, "2026-03-01", "2026-03-03"},
        {"from", {.From = "2026-03-02"}, 5, 2, 3, "2026-03-02", "2026-03-03"},
        {"to", {.To = "2026-03-01"}, 1, 1, 1, "2026-03-01", "2026-03-01"},
        {"one day", {.From = "2026-03-02", .To = "2026-03-02"}, 2, 1, 2, "2026-03-02", "2026-03-02"},
        {"test", {.Test = "LAMPS"}, 3, 1, 1, "2026-03-03", "2026-03-03"},
        {"no such test", {.Test = "LAMP"}, 0, 0, 0, "", ""},
        {"station not recorded", {.Station = "bench-1"}, 0, 0, 0, "", ""},
        {"revision not recorded", {.Revision = "B"}, 0, 0, 0, "", ""},
    };
    for (const tCase& c : plain)
        check(c);
    const tJournalSummary all = check(plain[0]);
    // The six runs cover five serials: one pass, three fails, one abort and one run never ended.
    EXPECT_EQ(all.Parts, 5);
    EXPECT_EQ(all.Passed, 1);
    EXPECT_EQ(all.Failed, 3);
    EXPECT_EQ(all.Aborted, 1);
    EXPECT_EQ(all.Incomplete, 1);

    // The runs' station and program revision as a station records them.
    EXPECT_EQ(Count(path, "UPDATE runs SET station = 'bench-1', program = 'B'"), -1);
    EXPECT_EQ(Count(path, "UPDATE runs SET program = 'A' WHERE id <= 2"), -1);
    const tCase recorded[] = {
        {"station", {.Station = "bench-1"}, 6, 3, 4, "2026-03-01", "2026-03-03"},
        {"other station", {.Station = "bench-2"}, 0, 0, 0, "", ""},
        {"revision", {.Revision = "B"}, 4, 2, 3, "2026-03-02", "2026-03-03"},
    };
    // Once the runs carry a program revision, the summary reports its revisions as known.
    for (const tCase& c : recorded)
        EXPECT_TRUE(check(c).RevisionsKnown);
    EXPECT_EQ(check(recorded[0]).Revisions, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(check(recorded[2]).Revisions, (std::vector<std::string>{"B"}));
}

TEST(StationToolReport, PerDayChartsShowTheLatestDaysAndSayWhich)
{
    // Twelve days, one run a day; the later days' starts are ISO 8601 with the offset, the
    // earlier ones local time: the day is the start's first ten characters in both.
    TempFolder folder("report-days");
    {
        tSqliteRunJournal journal(folder.Path() + "journal.db",
                                  [](const std::string& reason) { ADD_FAILURE() << reason; });
        // Days 1 to 6 use local time and days 7 to 12 the ISO form with an offset. Every third day
        // fails, which gives 8 passes and 4 failures over twelve parts.
        for (int day = 1; day <= 12; ++day) {
            char start[64];
            std::snprintf(start, sizeof start,
                          day <= 6 ? "2026-03-%02d 08:00:00.000" : "2026-03-%02dT08:00:00.000+01:00", day);
            journal.BeginRun({start, "bench", "DEMO", "", "", "", "SN" + std::to_string(day), {}, {}, {}, {}});
            journal.AddFunction({1, "CONTINUITY", day % 3 == 0 ? trFAILED : trPASS, ""});
            journal.EndRun(day % 3 == 0 ? trFAILED : trPASS, "", start);
        }
    }
    const std::string out = folder.Path() + "report";
    const tRun run = RunTool("report " + folder.Path() + " --out " + out);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("runs=12 parts=12 passed=8 failed=4 aborted=0 first-pass=8/12"), std::string::npos)
        << run.Output;
    const std::string html = ReadText(out + "/report.html");
    // The per-day chart keeps the latest 10 of the 12 days and says so. The run-time table covers
    // every day.
    EXPECT_NE(html.find("2026-03-03 to 2026-03-12: the latest 10 of 12 days"), std::string::npos) << html;
    EXPECT_NE(html.find("2026-03-01 to 2026-03-12: every day, 12"), std::string::npos) << html;
    EXPECT_NE(html.find("<tr><td>2026-03-12</td><td>1</td>"), std::string::npos) << "run time of the newest day";
    EXPECT_NE(html.find("<td>2026-03-09</td><td>1</td><td>0</td><td>0.0 %</td>"), std::string::npos);
    EXPECT_EQ(PngSize(out + "/yield-by-day.png"), (std::pair<uint32_t, uint32_t>{800, 400}));

    // The filters' days bound both formats of start.
    const tRun week = RunTool("report " + folder.Path() + " --out " + out + " --from 2026-03-05 --to 2026-03-08");
    ASSERT_EQ(week.ExitCode, 0) << week.Output;
    EXPECT_NE(week.Output.find("runs=4 parts=4 passed=3 failed=1 "), std::string::npos) << week.Output;
    const std::string weekHtml = ReadText(out + "/report.html");
    EXPECT_NE(weekHtml.find("runs of 2026-03-05 to 2026-03-08 (from 2026-03-05, to 2026-03-08)"), std::string::npos)
        << weekHtml;
    EXPECT_NE(weekHtml.find("<tr><th>Program revisions</th><td>unknown"), std::string::npos);
}

TEST(StationToolReport, ErrorsNameTheFileOrOptionAndWhatToDo)
{
    TempFolder folder("report-errors");
    const std::string out = folder.Path() + "report";
    struct tCase {
        std::string Arguments;
        std::string Said;
        // Exit 2 is for arguments that make no report, and exit 3 for a journal that cannot be
        // read.
        int Exit = 2;  ///< 2 for arguments that make no report, 3 for a journal that cannot be read
    };
    const std::vector<tCase> before = {
        {folder.Path() + " --out " + out,
         "no journal yet: " + folder.Path() + "journal.db; the station writes it at its first run", 3},
        {folder.Path() + "nowhere --out " + out, "no station folder " + folder.Path() + "nowhere", 3},
        {folder.Path() + " --out " + out + " --from 2026-02-30",
         "--from 2026-02-30: not a day; write it as YYYY-MM-DD"},
        {folder.Path() + " --out " + out + " --to 3/1/2026", "--to 3/1/2026: not a day"},
        {folder.Path() + " --out " + out + " --from 2026-03-02 --to 2026-03-01", "--from 2026-03-02 is after --to"},
        {folder.Path(), "--out DIR names the folder"},
        {folder.Path() + " --out " + out + " --test", "stationtool report: --test"},
        {folder.Path() + " --out " + out + " --colour red", "--colour; see stationtool report --help"},
    };
    // Each message must name the file or option at fault.
    for (const tCase& c : before) {
        SCOPED_TRACE(c.Arguments);
        const tRun run = RunTool("report " + c.Arguments);
        EXPECT_EQ(run.ExitCode, c.Exit);
        EXPECT_NE(run.Output.find(c.Said), std::string::npos) << run.Output;
    }
    // The temporary stream writes and closes at the end of this statement, before the tool runs. A
    // text file then stands where the journal belongs, and reading it fails with exit 3.
    std::ofstream(folder.Path() + "journal.db") << "not a journal at all, just text in its place\n";
    const tRun unreadable = RunTool("report " + folder.Path() + " --out " + out);
    EXPECT_EQ(unreadable.ExitCode, 3);
    EXPECT_NE(unreadable.Output.find("cannot read the journal " + folder.Path() + "journal.db"), std::string::npos)
        << unreadable.Output;
    EXPECT_NE(unreadable.Output.find("JournalFile"), std::string::npos) << unreadable.Output;
}
