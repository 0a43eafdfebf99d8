/*
 * Builds a whole station for tests around the real main window. The constructor picks the boards:
 * the simulator, or the in-memory fake wired to the scripted network. It then silences and empties
 * the station log and lets the caller fill the database. Start writes station.ini and creates the
 * form, so Script, Results and the form's members are only usable after Start. Script swaps the
 * form's step executor for a recording, scripted one. HarnessBase and AddFunction are the database
 * builders the tests share.
 */
#include "tests/shell/RunRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/StationLog.h"

tRunRig::tRunRig(const std::function<void(TestDb&)>& build, bool partConnected, tRigBoards boards)
        : Folder("run"), Db(Folder.Path())
{
    if (boards == tRigBoards::SIMULATOR)
        Sim = std::make_unique<tSimHost>(partConnected);
    else
        Fake = std::make_unique<tFixtureFake>(Network, partConnected);
    StationLog().SetEcho(false);
    StationLog().ClearRecent();
    build(Db);
}

tRunRig::~tRunRig()
{
    // The window goes first, before StepsRun, which the executor installed by Script appends to.
    Form.reset();
}

void tRunRig::Start(std::vector<std::string> args)
{
    std::ofstream ini(Folder.Path() + "station.ini");
    ini << "[Boards]\n";
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        ini << info.SettingKey << "=" << (Sim ? Sim->Host(info.Name) : info.DefaultAddress) << "\n";
    // Extra settings go after the [Boards] section, so a test can add keys without rewriting the
    // board addresses.
    ini << StationIni;
    // Closing flushes the file before FormCreate reads it.
    ini.close();
    Form = std::make_unique<TfrmTestRun>(Services);
    Form->FormCreate(Folder.Path() + "pZandor", args);
    // A stalled simulator must fail a test, not hang it.
    Form->Link.Client(tBoardEndpoint::Board2102).SetReadTimeout(3000);
}

std::unique_ptr<ITcpClient> tRunRig::NewClient()
{
    if (Sim)
        return std::make_unique<tPosixTcpClient>();
    return std::make_unique<tScriptedTcpClient>(Network);
}

std::string tRunRig::Control(const std::string& line)
{
    return Sim ? Sim->Control(line) : Fake->Control(line);
}

void tRunRig::Script(std::function<tScriptedStep(const tStep&)> script)
{
    Form->StepExecutor = [this, script](tStep& step, uint16_t& next, std::string& resp) -> uint8_t {
        StepsRun.push_back(step.sPrompt);
        const tScriptedStep s = script(step);
        // An empty scripted response leaves resp as the form handed it in.
        if (!s.Response.empty())
            resp = s.Response;
        // The executor reports a pass as trNOTCOMPLETE and moves on to the pass state. Any other
        // result moves to the fail state: trFAILED gives next = iFailState, and trSKIP does the
        // same.
        const uint8_t r = s.Result == trPASS ? uint8_t{trNOTCOMPLETE} : s.Result;
        next = static_cast<uint16_t>(r == trNOTCOMPLETE ? step.iPassState : step.iFailState);
        return r;
    };
}

std::string tRunRig::Results() const
{
    std::ifstream in(Form->HandOff.ResultsPath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TestDb& HarnessBase(TestDb& db)
{
    return db.connector(1, 16).part(1, 1, "HARNESS").column(1, "LINE").test(3, "T1", 1);
}

TestDb& AddFunction(TestDb& db, int id, int order, const std::string& name,
                    const std::vector<std::tuple<std::string, int, int, int>>& steps)
{
    db.functionType(id, order, name).function(id, id, 1).testFunction(3, id).select(id, 3, 1, order, 1);
    // States are numbered 1, 2, … in list order, so each tuple's onPass and onFail name a 1-based
    // position in the same list.
    int state = 1;
    for (const auto& [prompt, type, onPass, onFail] : steps) {
        tCompileRow row;
        row.FunctionId = id;
        row.State = state++;
        row.Type = type;
        row.Prompt = prompt;
        row.Command = "";
        row.OnPass = onPass;
        row.OnFail = onFail;
        db.step(row);
    }
    return db;
}
