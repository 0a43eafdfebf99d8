// Barcode selection: the selection alone over a bare station and a recording window (what it
// asks of the window), then through the real main window: scans typed into the window, the
// selection table rebuilt in the fixture database, and the restart on the new selection.
#include <gtest/gtest.h>

#include "platform/StationLog.h"
#include "shell/tSelection.h"
#include "tests/engine/EngineStation.h"
#include "tests/shell/RunRig.h"

namespace {
/// Rows of tSelect: function, test, part, order, department.
/// T1 (function 10) is selected in department 1 ("LINE"). NEWTST in the same department has
/// functions 10 and 11; FARTST lies in department 2; EMPTYT has no function.
std::function<void(TestDb&)> Stations(std::initializer_list<std::pair<const char*, int>> options = {})
{
    // The test ids matter to the expected rows below. NEWTST is test 4, FARTST test 5 and EMPTYT
    // test 6, so selecting NEWTST gives rows whose second column is 4.
    return [options](TestDb& db) {
        HarnessBase(db).options(options);
        AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}});
        db.functionType(11, 2, "F2").function(11, 11, 1);
        db.test(4, "NEWTST", 1).testFunction(4, 10).testFunction(4, 11);
        db.column(2, "OTHER").test(5, "FARTST", 2).testFunction(5, 10);
        db.test(6, "EMPTYT", 1);
    };
}

std::vector<std::vector<std::string>> Selection(tRunRig& rig)
{
    // Rows come back as strings, ordered by function id, so comparisons do not depend on insertion
    // order. The second column holds the test id, as in {"10", "4", ...} for NEWTST.
    return rig.Db.query("SELECT I_Function_ID, I_Column_ID, I_Part_ID, I_Selected_U_Order, I_Program_ID "
                        "FROM tSelect ORDER BY I_Function_ID");
}

void Scan(tRunRig& rig, const std::string& text)
{
    // The pump delivers the text to the window's first input. ProcessMessages then drains the
    // queued keystrokes, so the selection has acted before any expectation runs.
    rig.Pump.ScanAt(rig.In(0), text);
    rig.Form->ProcessMessages();
}

std::string Prompt(tRunRig& rig)
{
    // A bad scan reports itself in this label, for example "BAD SCAN AB - 2".
    return rig.Screen["lblPrompt"].Caption;
}

/// The selection alone: the fixture database, a bare station's state and boards, and a window
/// that records what the selection asks of it.
struct tSelectionPart : ISelectionHost, IControllerPoll {
    // Folder is declared before Db, so the temporary folder exists when Db is created in it.
    explicit tSelectionPart(const std::function<void(TestDb&)>& build) : Folder("selection-part"), Db(Folder.Path())
    {
        StationLog().SetEcho(false);
        // The fixture rows are written before the next line opens the database, so the opened
        // database sees them.
        build(Db);
        Database = OpenSqliteTestDatabase(Folder.Path());
        St.PE2014 = std::make_unique<tPE2014>(St.Link);
        St.sPath = Folder.Path();
        // With start 0 and length 6, a scan of "NEWTST" is taken whole, while "AB" is too short
        // and becomes a bad scan.
        St.TextStartPosition = 0;
        St.TextLength = 6;
        // The not-found fallback reads the test name from this title's caption, so the element has
        // to exist before any scan.
        St.Screen.Add("pnlTitle", tElementKind::Label);
        for (auto& client : Clients)
            client = std::make_unique<tScriptedTcpClient>(Network);
    }
    // Counts one call per key. A scan "AB" arrives as '#', 'A', 'B', '\r', which gives four reads,
    // the length plus two checked below.
    void LoadTestOptions() override { ++OptionReads; }
    void DisplayInstr(const std::string& text, uint32_t /*color*/) override { Instructions.push_back(text); }
    void DisplayStatus(const std::string& /*text*/, uint32_t /*color*/) override {}
    bool RunInProgress() const override { return false; }
    void DisplayLoadingTests() override { ++Loadings; }
    void LoadTestsFailed() override { ++Failures; }
    void ColorButtons(int /*number*/, const std::string& /*bar*/) override {}
    // Answers every exchange as successful with a zero key. The count shows the selection pulse:
    // two calls per restart (set and cleared) and none otherwise.
    bool SafeExchange(uint8_t /*nibble*/, uint8_t* key) override
    {
        if (key)
            *key = 0;
        ++Exchanges;
        return true;
    }
    void Scan(const std::string& text)
    {
        // A scan is framed by a leading '#' and a closing carriage return, and each character goes
        // through FormKeyPress like a typed key.
        for (char c : "#" + text + "\r")
            Selection.FormKeyPress(c);
    }

    TempFolder Folder;
    TestDb Db;
    tFakeStation St{63};
    tRecordingProcessControl Process;
    tScriptedNetwork Network;
    tStationServices Services{St.Clock, St.Pump, Process, St.Screen, {}};
    tStationSettings Settings;
    std::unique_ptr<ITestDatabase> Database;
    tSelection::tClients Clients;
    // The hand-off and the selection both take this object as their window, so every host call
    // lands in the counters below.
    tHandOff HandOff{St, St, St, Settings, Services, *this};
    tSelection Selection{St, St, St, Database, Services, Clients, HandOff, *this};
    int OptionReads = 0;
    int Loadings = 0;
    int Failures = 0;
    int Exchanges = 0;
    std::vector<std::string> Instructions;
};
}  // namespace

TEST(SelectionPart, AScanSelectsItsTestOrFallsBackThroughTheWindow)
{
    struct tCase {
        const char* Scan;
        std::vector<std::string> Instructions;
        int Loadings;
        int Failures;
        bool Restarted;
    };
    // There are four outcomes. A found test restarts. An unknown name is noted and the station
    // restarts on the title's test. A test without functions shows the loading and then the
    // failure, with no restart. "AB" is shorter than the length 6 and ends as "BAD SCAN AB - 2",
    // quoting its own length and never loading.
    const tCase cases[] = {
        {"NEWTST", {" "}, 1, 0, true},
        {"NOSUCH", {" ", "NOSUCH\n not found in current Department."}, 1, 0, true},  // the title's test
        {"EMPTYT", {" "}, 1, 1, false},
        {"AB", {"BAD SCAN AB - 2"}, 0, 0, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Scan);
        // A fresh part for each case resets every counter and the database.
        tSelectionPart part(Stations());
        // The title ends in NEWTST, which is the name the NOSUCH case falls back to.
        part.St.Screen["pnlTitle"].Caption = "COLUMN NEWTST";
        part.Scan(c.Scan);
        EXPECT_EQ(part.OptionReads, static_cast<int>(std::string(c.Scan).size()) + 2) << "every character";
        EXPECT_EQ(part.Instructions, c.Instructions);
        EXPECT_EQ(part.Loadings, c.Loadings);
        EXPECT_EQ(part.Failures, c.Failures);
        EXPECT_EQ(part.Process.Restarted, c.Restarted);
        EXPECT_EQ(part.Exchanges, c.Restarted ? 2 : 0) << "the selection pulse set and cleared";
        // Whatever the outcome, the scan state is switched off and its buffer emptied, ready for
        // the next '#'.
        EXPECT_FALSE(part.St.bScanning);
        EXPECT_EQ(part.Selection.TheScanString(), "");
    }
}

TEST(SelectionPart, AScanNotFoundFallsBackToTheWholeLoadedName)
{
    // The title names the loaded test in full; a name of any length is the fallback, not its tail.
    tSelectionPart part(Stations());
    // This title carries a longer prefix, and the note still names NEWTST as the test run instead.
    part.St.Screen["pnlTitle"].Caption = "Column loaded: NEWTST";
    part.Scan("NOSUCH");
    EXPECT_EQ(part.HandOff.TakeScanNote(), "NOSUCH not found in current Department. RUNNING INSTEAD: NEWTST");
    // FallbackTestName is checked directly here; each title yields its final word, "DEMO" and
    // "TST".
    EXPECT_EQ(FallbackTestName("Column loaded: DEMO"), "DEMO");
    EXPECT_EQ(FallbackTestName("COLUMN TST"), "TST");
}

TEST(Scan, NameIsCutOutOfTheScan)
{
    struct tCase {
        const char* Name;
        int Start, Length;
        std::string Text;
        std::string Test;     ///< TheTest, "" for a bad scan
        std::string BadScan;  ///< the prompt of a bad scan
    };
    // Worked cuts: "XXNEWTSTYY" from start 2 for 6 characters gives NEWTST. "XXNEWTS" has 7
    // characters, fewer than start plus length (8), so it is a bad scan reporting 7. An
    // 18-character scan is cut from index 3 instead of 2. A 3-character scan is taken whole even
    // with length 2. An inner '#' stays in the buffer as an ordinary character.
    const tCase cases[] = {
        {"start and end only", 2, 6, "", "", "BAD SCAN  - 0"},
        {"too short", 2, 6, "XXNEWTS", "", "BAD SCAN XXNEWTS - 7"},
        {"from the start position", 2, 6, "XXNEWTSTYY", "NEWTST", ""},
        {"exactly 18 skips three", 2, 6, "ABCNEWTSTxxxxxxxxx", "NEWTST", ""},
        {"exactly 3 is the name", 0, 2, "TST", "TST", ""},
        {"a second # is collected", 2, 6, "X#NEWTSTY", "NEWTST", ""},
        {"cut past the end is shortened", 4, 2, "XXXXNEW", "NE", ""},
        {"digits do not act as keys", 1, 6, "1NEWTST2", "NEWTST", ""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The start position and length arrive as option rows, so the window reads them from the
        // database at start.
        tRunRig rig(Stations({{"TextStartPosition", c.Start}, {"TextLength", c.Length}}));
        rig.Start();
        Scan(rig, c.Text);
        // Every case, good or bad, ends with no scan open, an empty buffer, command 0 and no run
        // started.
        EXPECT_FALSE(rig.Form->bScanning);
        EXPECT_EQ(rig.Form->Selection.TheScanString(), "");
        EXPECT_EQ(rig.Form->command, 0);
        EXPECT_FALSE(rig.Form->bRun);
        // A non-empty BadScan marks the rejected cases. Only those cases check the red prompt and
        // the missing restart.
        if (!c.BadScan.empty()) {
            EXPECT_EQ(Prompt(rig), c.BadScan);
            EXPECT_EQ(rig.Screen["lblPrompt"].FontColor, clRed);
            EXPECT_FALSE(rig.Process.Restarted);
        } else {
            EXPECT_EQ(rig.Form->Selection.TheTest, c.Test);
        }
    }
}

TEST(Scan, OptionsAreReReadOnEveryCharacter)
{
    tRunRig rig(Stations({{"TextStartPosition", 0}, {"TextLength", 6}}));
    rig.Start();
    // The row changes after start-up, so only a fresh read of the options can bring 20 into
    // TextLength.
    rig.Db.options({{"TextLength", 20}});
    rig.Form->FormKeyPress('x');  // outside a scan: only the options are read
    EXPECT_EQ(rig.Form->TextLength, 20);
    EXPECT_FALSE(rig.Form->bScanning);
}

TEST(Selection, FoundTestIsSelectedAndTheStationRestarts)
{
    tRunRig rig(Stations({{"TextStartPosition", 0}, {"TextLength", 6}, {"PulseDuration", 40}}));
    rig.Start({"ZEV", "5", "24"});
    Scan(rig, "NEWTST");
    // NEWTST's two functions give two rows. Both are for test 4, part 1 and department 1, numbered
    // 1 and 2 in the order column.
    EXPECT_EQ(Selection(rig),
              (std::vector<std::vector<std::string>>{{"10", "4", "1", "1", "1"}, {"11", "4", "1", "2", "1"}}));
    EXPECT_TRUE(rig.Process.Restarted);
    // The restart relaunches the program at the database folder's path and passes the scanned name
    // as "SCAN=NEWTST".
    EXPECT_EQ(rig.Process.RestartFile, rig.Folder.Path() + "pZandor");
    EXPECT_EQ(rig.Process.RestartArgs, std::vector<std::string>{"SCAN=NEWTST"}) << "the scan for the run journal";
    EXPECT_TRUE(rig.Process.Terminated);
    // Before restarting, the station drops every board connection and shows no message box.
    for (auto& client : rig.Form->BoardClients)
        EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(rig.Pump.Messages.empty());
}

TEST(Selection, DepartmentLimitsTheSearch)
{
    struct tCase {
        const char* Name;
        bool EmptyFirst;
        std::string Scan;
        std::vector<std::vector<std::string>> Expected;
        bool NotFoundLine;
    };
    // In the first case FARTST sits in department 2 while the current selection is in department
    // 1, so NEWTST's rows result. Once tSelect is emptied there is no current department, so
    // FARTST is found and its single row carries test 5 and department 2.
    const tCase cases[] = {
        // The other department's test is not found: the fallback loads the test named by the
        // title's last three characters.
        {"other department", false, "FARTST", {{"10", "4", "1", "1", "1"}, {"11", "4", "1", "2", "1"}}, true},
        {"empty selection searches all", true, "FARTST", {{"10", "5", "1", "1", "2"}}, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Name);
        tRunRig rig(Stations({{"TextStartPosition", 0}, {"TextLength", 6}}));
        rig.Start();
        // Only the first case sets the title, since only that case falls back.
        if (c.EmptyFirst)
            rig.Db.sql("DELETE FROM tSelect");
        else
            rig.Screen["pnlTitle"].Caption = "COLUMN NEWTST";
        Scan(rig, c.Scan);
        EXPECT_EQ(Selection(rig), c.Expected);
        // The not-found line reaches the station log only when the department hides the scanned
        // test.
        EXPECT_EQ(StationLog().Contains("not found in current Department."), c.NotFoundLine);
        EXPECT_TRUE(rig.Process.Restarted);
    }
}

TEST(Selection, FunctionListedTwiceIsSelectedOnce)
{
    tRunRig rig(Stations({{"TextStartPosition", 0}, {"TextLength", 6}}));
    // This links test 4 to function 11 a second time. The two expected rows show that the repeat
    // is not selected twice.
    rig.Db.testFunction(4, 11);
    rig.Start();
    Scan(rig, "NEWTST");
    EXPECT_EQ(Selection(rig).size(), 2u);
}

TEST(Selection, FailedRebuildShowsItsBoxAndRestoresOrEmpties)
{
    struct tCase {
        const char* Name;
        std::string Sql;    ///< breaks the database before the scan
        std::string Name2;  ///< the scanned name
        std::string Box;
    };
    // Each case fails at a different point. NOSUCH is missing and the title names NOSUCH as well.
    // EMPTYT has no function links. The two SQL cases delete function 11 or its type, so NEWTST's
    // rebuild fails there.
    const tCase cases[] = {
        {"no test", "", "NOSUCH", "NOSUCH' not found in current Department."},
        {"no functions", "", "EMPTYT", "I_Test_ID 6 not found in tXTstFnc."},
        {"no function", "DELETE FROM tFunc WHERE I_Function_ID=11", "NEWTST",
         "I_Function_ID 11 not found in tFunc.db."},
        {"no function type", "DELETE FROM tFncType WHERE I_FunctionType_ID=11", "NEWTST",
         "I_FunctionType_ID 11 not found in tFncType.db."},
    };
    for (const tCase& c : cases) {
        // Each failure runs with RestoreSelection off and then on. When restored, the one row
        // selected before comes back; when emptied, tSelect ends with no row.
        for (int restore : {0, 1}) {
            SCOPED_TRACE(std::string(c.Name) + (restore ? " restored" : " emptied"));
            tRunRig rig(Stations({{"TextStartPosition", 0}, {"TextLength", 6}, {"RestoreSelection", restore}}));
            // The breaking SQL runs before Start, so the rows are already gone when the window
            // loads.
            if (!c.Sql.empty())
                rig.Db.sql(c.Sql);
            rig.Start();
            // The title's last three characters name the fallback: here the scanned name itself.
            rig.Screen["pnlTitle"].Caption = c.Name2;
            // LoadSelectTable is called directly with the name, without going through a scan.
            rig.Form->Selection.LoadSelectTable(c.Name2);
            ASSERT_EQ(rig.Pump.Messages.size(), 1u);
            // The box text is followed by a newline and, only when restoring, by the line
            // announcing the restore.
            EXPECT_EQ(rig.Pump.Messages[0], c.Box + "\n" + (restore ? "About to restore previously loaded test." : ""));
            EXPECT_EQ(Selection(rig).size(), restore ? 1u : 0u);
            EXPECT_FALSE(rig.Process.Restarted);
            // After the failure no restart has taken place and the timer is running again.
            EXPECT_TRUE(rig.Pump.TimerEnabled());
        }
    }
}

TEST(Selection, BackupAndRestoreRoundTrip)
{
    tRunRig rig(Stations());
    rig.Db.select(10, 3, 1, 1, 1);  // a duplicate, dropped by the backup
    rig.Start();
    // Backup, empty and restore run in this order. The empty table reports program id 0, and the
    // restored row brings back id 1.
    rig.Form->Selection.BackupSelectTable();
    rig.Form->Selection.EmptySelectTable();
    EXPECT_EQ(rig.Form->Selection.GetProgramIDFromSelectTable(), 0);
    rig.Form->Selection.RestoreSelectTable();
    EXPECT_EQ(Selection(rig), (std::vector<std::vector<std::string>>{{"10", "3", "1", "1", "1"}}));
    EXPECT_EQ(rig.Form->Selection.GetProgramIDFromSelectTable(), 1);
}

TEST(Selection, OKtoRunTestHighlightsRunOrMainMenu)
{
    tRunRig rig(Stations());
    rig.Start();
    for (bool ok : {true, false}) {
        rig.Form->Selection.SetOKtoRunTest(ok);
        EXPECT_EQ(rig.Form->OKtoRunTest, ok);
        for (const std::string& button : {std::string("btnRun"), std::string("btnMain")}) {
            // A screen without one of the buttons skips it instead of failing.
            if (!rig.Screen.Has(button))
                continue;
            // A button is chosen when its role matches ok: btnRun turns yellow when running is
            // allowed, btnMain when it is not. For example, ok false with btnMain gives false ==
            // false, so yellow.
            const bool chosen = (button == "btnRun") == ok;
            EXPECT_EQ(rig.Screen[button].Color, chosen ? clYellow : clSilver) << button;
        }
    }
}
