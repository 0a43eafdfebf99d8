// The station on a line: with [Line] Url= it reads its programs from the server through its
// local copy, passes the demo on them against the simulator, runs from the copy when the
// server is away (and says so), and a push while it runs changes nothing until it loads again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "journal/SqliteRunJournal.h"
#include "line/LineCopy.h"
#include "line/LineForward.h"
#include "line/LinePush.h"
#include "line/LineSchema.h"
#include "tests/line/LineServer.h"
#include "tests/shell/RunRig.h"

namespace {
constexpr double GIVE_UP_MS = 120000;  ///< a run still going by then holds where it should not

tLinePrograms LoadFromLine(const std::string& programFolder, const tStationSettings& s)
{
    const tLineLoad load = LoadLinePrograms(programFolder, s.LineUrl, s.LineStation, s.LineTimeoutMs);
    return tLinePrograms{load.CopyFolder, load.StatusText(), load.Why};
}

/// The demo station on a line database of its own: its programs pushed from its own file,
/// which then keeps only its selection, so that every program it runs came from the line.
struct tLineRig {
    tLineRig(const std::string& database, tRigBoards boards)
            : Url(FreshLineDatabase(database)), Rig([](TestDb& db) { db.demo(); }, true, boards)
    {
        TestDb(Source.Path()).demo();
        tPgConnection server(Url);
        InitLine(server);
        PushPrograms(server, Source.Path());
        KeepOnlyTheSelection(Rig.Folder.Path());
        Rig.Services.LoadLine = LoadFromLine;
        Rig.Services.ProbeLine = [](const tStationSettings& s) { return LineAnswers(s.LineUrl, s.LineTimeoutMs); };
    }
    void Start(const std::string& url)
    {
        Rig.Form.reset();
        Rig.StationIni = "[Line]\nUrl=" + url + "\nStation=bench-1\nTimeoutMs=500\n";
        Rig.Start();
    }
    std::string Status() const { return Rig.Screen["lblLine"].Caption; }
    /// The station forwards its journal to url (its line's when empty), quick to retry; the
    /// forwarder it starts is kept in Forwarder.
    void ForwardTo(const std::string& url = "", int timeoutMs = 2000)
    {
        Rig.Services.OpenJournal = OpenSqliteRunJournal;
        Rig.Services.StartForwarder = [this, url, timeoutMs](const std::string& journal, const tStationSettings& s) {
            auto forwarder = std::make_unique<tLineForwarder>(
                Quick(url.empty() ? s.LineUrl : url, s.LineStation, journal, timeoutMs));
            Forwarder = forwarder.get();
            return forwarder;
        };
    }
    void RunPassing(int runs)
    {
        Rig.Script([](const tStep&) -> tScriptedStep { return {trPASS, "PASS"}; });
        for (int run = 0; run < runs; ++run)
            Rig.Form->RunTest();
    }
    tLineForwarder* Forwarder = nullptr;

    TempFolder Source{"line-source"};  ///< where the line's programs are pushed from
    std::string Url;
    tRunRig Rig;
};
}  // namespace

TEST(LineStation, TheDemoPassesOnProgramsFromTheLine)
{
    tLineRig line("station_demo", tRigBoards::SIMULATOR);
    EXPECT_EQ(line.Rig.Control("load " + std::string(SIM_PARTS_DIR) + "/demo-good.json"), "OK");
    line.Start(line.Url);
    EXPECT_EQ(line.Status().find("LINE OFFLINE"), std::string::npos) << line.Status();
    line.Rig.Pump.AtDo(line.Rig.In(GIVE_UP_MS), [&line] { line.Rig.Control("part remove"); });
    line.Rig.Form->RunTest();
    EXPECT_EQ(line.Rig.Form->GlobaltestResult, trPASS);
}

TEST(LineStation, WithTheServerAwayItRunsFromItsCopyAndSaysSo)
{
    tLineRig line("station_offline", tRigBoards::FAKE);
    line.Start(line.Url);
    const size_t functions = line.Rig.Form->ltFuncList.size();
    ASSERT_GT(functions, 1u);

    line.Start("postgresql://station@127.0.0.1:1/postgres");
    EXPECT_EQ(line.Rig.Form->ltFuncList.size(), functions);
    EXPECT_EQ(line.Status().rfind("LINE OFFLINE: PROGRAMS OF ", 0), 0u) << line.Status();
    // The notice has a line of its own: what the status line says leaves it in place.
    line.Rig.Form->DisplayStatus("PLEASE CONNECT PRODUCT REV120909", clYellow);
    EXPECT_EQ(line.Status().rfind("LINE OFFLINE: PROGRAMS OF ", 0), 0u) << line.Status();

    // Back on the server at the next start.
    line.Start(line.Url);
    EXPECT_EQ(line.Status().find("LINE OFFLINE"), std::string::npos) << line.Status();
}

TEST(LineStation, WithNoServerAndNoCopyTheStartUpStopsWithTheReason)
{
    tLineRig line("station_nocopy", tRigBoards::FAKE);
    try {
        line.Start("postgresql://station@127.0.0.1:1/postgres");
        ADD_FAILURE() << "started with no programs";
    } catch (const tStartupError& e) {
        EXPECT_NE(std::string(e.what()).find("no local copy of the line's programs"), std::string::npos) << e.what();
    }
}

TEST(LineStation, APushDuringARunChangesNothingUntilTheNextLoad)
{
    tLineRig line("station_midrun", tRigBoards::FAKE);
    line.Start(line.Url);
    bool pushed = false;
    line.Rig.Script([&](const tStep&) -> tScriptedStep {
        if (!pushed) {
            pushed = true;
            TestDb(line.Source.Path())
                .demo()
                .sql("UPDATE tCompile SET S_Compiled_U_Prompt = 'NEW ' || S_Compiled_U_Prompt;");
            tPgConnection server(line.Url);
            PushPrograms(server, line.Source.Path());
        }
        return {trPASS, "PASS"};
    });
    line.Rig.Form->RunTest();
    ASSERT_TRUE(pushed);
    for (const std::string& prompt : line.Rig.StepsRun)
        EXPECT_NE(prompt.rfind("NEW ", 0), 0u) << prompt;

    line.Rig.StepsRun.clear();
    line.Start(line.Url);
    line.Rig.Script([](const tStep&) -> tScriptedStep { return {trPASS, "PASS"}; });
    line.Rig.Form->RunTest();
    ASSERT_FALSE(line.Rig.StepsRun.empty());
    EXPECT_EQ(line.Rig.StepsRun.front().rfind("NEW ", 0), 0u) << line.Rig.StepsRun.front();
}

TEST(LineStation, AnIdleStationOffTheLineRestartsOnceTheServerAnswers)
{
    tLineRig line("station_back", tRigBoards::FAKE);
    line.Start(line.Url);
    const std::string later = FreshLineDatabase("station_back_later");
    line.Start(later);
    ASSERT_FALSE(line.Rig.Form->StartUp.LineNotice().empty());

    bool published = false;
    line.Rig.Pump.AtDo(line.Rig.In(45000), [&] {
        EXPECT_FALSE(line.Rig.Process.Restarted) << "restarted before the server had the line's tables";
        tPgConnection server(later);
        InitLine(server);
        PushPrograms(server, line.Source.Path());
        published = true;
    });
    line.Rig.Pump.AtDo(line.Rig.In(120000), [&] { line.Rig.Pump.Closed = true; });
    line.Rig.Idle();
    EXPECT_TRUE(published);
    EXPECT_TRUE(line.Rig.Process.Restarted);
    EXPECT_EQ(line.Rig.Process.RestartFile, line.Rig.Folder.Path() + "pZandor");
}

TEST(LineStation, RunsWaitingForTheLineShowAfterAMinuteBesideTheOfflineNoticeAndGoOnceDelivered)
{
    tLineRig line("station_forward", tRigBoards::FAKE);
    line.ForwardTo();
    line.Rig.Services.ProbeLine = {};  // stays on its copy when the server is back
    line.Start(line.Url);
    AllowConnections("station_forward", false);
    line.Start(line.Url);
    const std::string offline = line.Rig.Form->StartUp.LineNotice();
    ASSERT_FALSE(offline.empty());
    line.RunPassing(2);
    line.Rig.Form->DisplayStatus("", clYellow);

    // The part stays on: the status line has nothing else to say (the idle loop may run it once more).
    std::vector<std::string> seen;
    size_t waiting = 0;
    line.Rig.Pump.AtDo(line.Rig.In(30000), [&] {
        EXPECT_TRUE(Eventually([&] { return line.Forwarder && line.Forwarder->Backlog().Waiting >= 2; }));
        waiting = line.Forwarder->Backlog().Waiting;
        seen.push_back(line.Status());
    });
    line.Rig.Pump.AtDo(line.Rig.In(70000), [&] {
        seen.push_back(line.Status());
        AllowConnections("station_forward", true);
        EXPECT_TRUE(Eventually([&] { return line.Forwarder->Delivered() == static_cast<int>(waiting); }));
        EXPECT_TRUE(Eventually([&] { return line.Forwarder->Backlog().Waiting == 0; }));
    });
    line.Rig.Pump.AtDo(line.Rig.In(75000), [&] {
        seen.push_back(line.Status());
        line.Rig.Pump.Closed = true;
    });
    line.Rig.Idle();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        offline, offline + "   LINE: " + std::to_string(waiting) + " RUNS WAITING", offline}));
}

TEST(LineStation, AServerThatNeverAnswersHoldsNoRunAndNoClose)
{
    using tSteady = std::chrono::steady_clock;
    constexpr int SILENT_WAIT_MS = 30000;  ///< each exchange with the silent server
    tSilentServer silent;
    tLineRig line("station_silent", tRigBoards::FAKE);
    line.ForwardTo(silent.Url(), SILENT_WAIT_MS);
    line.Start(line.Url);
    line.RunPassing(1);
    line.Rig.Form->Driver.JournalIdle();  // the forwarder starts and waits on the server
    ASSERT_NE(line.Forwarder, nullptr);
    ASSERT_TRUE(Eventually([&] { return line.Forwarder->Backlog().Waiting == 1; }));

    const auto t0 = tSteady::now();
    const double v0 = line.Rig.Clock.Now();
    line.RunPassing(1);
    line.Rig.Form->Driver.JournalIdle();
    const double runMs = std::chrono::duration<double, std::milli>(tSteady::now() - t0).count();
    EXPECT_EQ(line.Rig.Form->GlobaltestResult, trPASS);
    EXPECT_LT(runMs, SILENT_WAIT_MS / 6.0) << "the run waited on the server";
    EXPECT_LT((line.Rig.Clock.Now() - v0) * MILLIPERDAY, SILENT_WAIT_MS / 6.0);
    EXPECT_EQ(line.Status().find("LINE"), std::string::npos) << line.Status();

    const auto t1 = tSteady::now();
    line.Rig.Form.reset();
    const double closeMs = std::chrono::duration<double, std::milli>(tSteady::now() - t1).count();
    EXPECT_LT(closeMs, SILENT_WAIT_MS / 6.0) << "the station's close waited on the server";
}
