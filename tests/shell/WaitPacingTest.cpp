// A running wait against the fixture simulator at a plant's 3 ms round trip: a key, a removed
// part and an abort input are each seen within 50 ms, on a virtual clock that every round trip
// moves on by 3 ms. And station.ini's Pacing setting as start-up applies it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/StepRun.h"
#include "platform/ForwardingTcpClient.h"
#include "platform/PosixTcpClient.h"
#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"
#include "tests/shell/SimHost.h"

namespace {

constexpr double ROUND_TRIP_MS = 3;
constexpr double SEEN_WITHIN_MS = 50;
constexpr double ABORT_SHOWN_MS = 2500;  ///< an abort input's message stays this long first

/// A board connection on loopback whose every reply moves the virtual clock on by a round trip.
class tRoundTripClient : public tForwardingTcpClient {
public:
    explicit tRoundTripClient(tVirtualClock& clock)
            : tForwardingTcpClient(std::make_unique<tPosixTcpClient>()), FClock(clock)
    {}
    void ReadExact(uint8_t* data, size_t n) override
    {
        tForwardingTcpClient::ReadExact(data, n);
        FClock.Advance(ROUND_TRIP_MS);
    }

private:
    tVirtualClock& FClock;
};

/// The demo station on the simulator (reply latency 3 ms), in a wait of a running step: each
/// turn the stop check, then a read of bias board 1, as a conductivity wait makes them.
class tWaitRig {
public:
    tWaitRig() : FFolder("wait-pacing"), FDb(FFolder.Path()), Sim(true)
    {
        StationLog().SetEcho(false);
        FDb.demo();
        EXPECT_EQ(Sim.Control("latency 3"), "OK");
        std::ofstream ini(FFolder.Path() + "station.ini");
        ini << "[Boards]\n";
        for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
            ini << info.SettingKey << "=" << Sim.Host(info.Name) << "\n";
        ini.close();
        Form = std::make_unique<TfrmTestRun>(FServices);
        Form->FormCreate(FFolder.Path() + "pZandor", {});
        Form->CheckPIPandRESET = true;
        Form->bRepeatOp = false;  // a part fault ends the wait instead of opening the failed-step loop
        Form->V24AbortFlag = true;
        Form->V24BitFlag[1] = true;
        Form->PE2014->getKey(0);
    }

    /// Turns of the wait until it ends or the limit passes; `at` ms in, `event` happens once.
    /// Returns the virtual milliseconds from the event to the end of the wait (or the limit).
    double MsUntilSeen(double at, const std::function<void()>& event, uint8_t& result)
    {
        tStep& step = *Form->ltFuncList[1][2];
        const double start = Clock.ElapsedMs();
        double first = Clock.Now();
        double happened = -1;
        result = trNOTCOMPLETE;
        while (result == trNOTCOMPLETE && (happened < 0 || Clock.ElapsedMs() - happened < 2 * ABORT_SHOWN_MS)) {
            if (happened < 0 && Clock.ElapsedMs() - start >= at) {
                event();
                happened = Clock.ElapsedMs();
            }
            result = tStepRun(Form->StepContext(), step).CheckForStop(first, 0);
            if (Form->command == 'R' || Form->iPaused == 1)
                break;  // the controller's reset key reached the window as Escape
            Form->ltMem[0]->ReadBoard(1);
        }
        return Clock.ElapsedMs() - happened;
    }

    tVirtualClock Clock{46000.0, 0.1};

private:
    TempFolder FFolder;
    TestDb FDb;

public:
    tSimHost Sim;

private:
    tScriptedPump FPump{Clock};
    tRecordingProcessControl FProcess;
    tScreenModel FScreen{1024, 768};
    tStationServices FServices{Clock,
                               FPump,
                               FProcess,
                               FScreen,
                               [this](tBoardEndpoint) { return std::make_unique<tRoundTripClient>(Clock); },
                               OpenSqliteTestDatabase};

public:
    std::unique_ptr<TfrmTestRun> Form;
};

TEST(WaitPacing, AKeyARemovedPartAndAnAbortInputAreSeenWithin50Ms)
{
    tWaitRig rig;
    // The event falls at every phase of the poll interval.
    for (double at = 0; at < POLL_INTERVAL_MS + 10; at += 3.5) {
        uint8_t result = 0;
        rig.Form->command = 0;
        rig.Form->iPaused = 0;
        const double key = rig.MsUntilSeen(
            at, [&] { rig.Sim.Control("press R"); }, result);
        EXPECT_LT(key, SEEN_WITHIN_MS) << "key at " << at;

        rig.Form->command = 0;
        rig.Form->iPaused = 0;
        const double removed = rig.MsUntilSeen(
            at, [&] { rig.Sim.Control("part remove"); }, result);
        EXPECT_EQ(result, trFAILED);
        EXPECT_LT(removed, SEEN_WITHIN_MS) << "removal at " << at;
        rig.Sim.Control("part connect");
        rig.Form->PE2014->getKey(0);

        rig.Form->command = 0;
        rig.Form->iPaused = 0;
        const double abort = rig.MsUntilSeen(
            at, [&] { rig.Sim.Control("v24 1"); }, result);
        EXPECT_EQ(result, trAbort);
        EXPECT_LT(abort - ABORT_SHOWN_MS, SEEN_WITHIN_MS) << "abort input at " << at;
        rig.Sim.Control("v24 0");
        rig.Form->PE2014->getKey(0);
        rig.Form->bcontinue = true;
    }
}

TEST(WaitPacing, StationIniPacingSetting)
{
    StationLog().SetEcho(false);
    const struct {
        const char* Ini;
        tPacing Pacing;
        bool Logged;
    } cases[] = {
        {"", tPacing::TIMED, false},
        {"[Station]\nPacing=AsWritten\n", tPacing::AS_WRITTEN, false},
        {"[Station]\nPacing=timed\n", tPacing::TIMED, false},
        {"[Station]\nPacing=Fast\n", tPacing::TIMED, true},
    };
    for (const auto& c : cases) {
        StationLog().ClearRecent();
        TempFolder folder("pacing-setting");
        TestDb db(folder.Path());
        std::ofstream(folder.Path() + "station.ini") << c.Ini;
        tVirtualClock clock;
        tScriptedPump pump(clock);
        tRecordingProcessControl process;
        tScreenModel screen(1024, 768);
        tScriptedNetwork network;
        tStationServices services{clock,
                                  pump,
                                  process,
                                  screen,
                                  [&](tBoardEndpoint) { return std::make_unique<tScriptedTcpClient>(network); },
                                  OpenSqliteTestDatabase};
        TfrmTestRun form(services);
        form.FormCreate(folder.Path() + "pZandor", {});
        EXPECT_EQ(form.Link.Pacing, c.Pacing) << c.Ini;
        EXPECT_EQ(StationLog().Contains("[Station] Pacing=\"Fast\""), c.Logged) << c.Ini;
    }
}

}  // namespace
