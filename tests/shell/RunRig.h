#pragma once
// A whole station around the real main window: a fixture database in a scratch station
// folder, the boards (an in-memory fixture fake, or the fixture simulator served in-process
// on loopback addresses of this test process), the virtual clock and a scripted operator.
#include <functional>
#include <memory>
#include <string>

#include "platform/PosixTcpClient.h"
#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"
#include "tests/shell/FixtureFake.h"
#include "tests/shell/SimHost.h"

/// Step scripts for the run driver: each step's result by its prompt.
struct tScriptedStep {
    uint8_t Result;
    std::string Response;
};

/// What answers the station's board exchanges.
enum class tRigBoards : uint8_t {
    FAKE,       ///< the in-memory fixture fake, no sockets
    SIMULATOR,  ///< the fixture simulator over loopback sockets
};

class tRunRig {
public:
    /// `build` fills the station database; the part is on the fixture unless told otherwise.
    explicit tRunRig(const std::function<void(TestDb&)>& build, bool partConnected = true,
                     tRigBoards boards = tRigBoards::FAKE);
    ~tRunRig();

    /// Writes station.ini and runs the main window's start-up.
    void Start(std::vector<std::string> args = {});
    /// A control line to the fixture (fake or simulator) and its answer.
    std::string Control(const std::string& line);
    /// Days from now on the virtual clock.
    double In(double ms) { return Clock.Now() + ms / MILLIPERDAY; }
    /// Lets the steps answer by script instead of running: prompt -> result and response.
    void Script(std::function<tScriptedStep(const tStep&)> script);
    /// The results file's content, "" when it is missing.
    std::string Results() const;
    /// Starts the idle loop; it returns when the station closes (Main Menu is scripted by the test).
    void Idle() { Form->IdleLoop(); }

    TempFolder Folder;
    TestDb Db;
    std::string StationIni;  ///< further station.ini lines, written by Start after the boards
    tScriptedNetwork Network;
    std::unique_ptr<tFixtureFake> Fake;  ///< with tRigBoards::FAKE
    std::unique_ptr<tSimHost> Sim;       ///< with tRigBoards::SIMULATOR

    tVirtualClock Clock{46000.0, 20.0};  // each pass of a loop moves 20 ms on
    tScriptedPump Pump{Clock};
    tRecordingProcessControl Process;
    tScreenModel Screen{1024, 768};
    tRecordingCollector Collector;
    tStationServices Services{Clock,
                              Pump,
                              Process,
                              Screen,
                              [this](tBoardEndpoint) { return NewClient(); },
                              OpenSqliteTestDatabase,
                              Collector.Opener()};
    std::unique_ptr<TfrmTestRun> Form;
    std::vector<std::string> StepsRun;  ///< prompts of the steps executed, in order

private:
    std::unique_ptr<ITcpClient> NewClient();
};

/// A part on a 16-channel connector with one department and a test "T1", no functions yet.
TestDb& HarnessBase(TestDb& db);
/// Adds function `id` (run order `order`, name `name`) to the selection with steps
/// given as (prompt, type, onPass, onFail).
TestDb& AddFunction(TestDb& db, int id, int order, const std::string& name,
                    const std::vector<std::tuple<std::string, int, int, int>>& steps);
