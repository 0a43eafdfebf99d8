// The Qt window offscreen, driven with real key events through the idle, run, pause and
// fail bars of a run against the simulator; a picture of each bar is saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <fstream>
#include <functional>

#include "model/StepTypes.h"
#include "platform/PosixTcpClient.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"
#include "tests/shell/SimHost.h"
#include "ui/QtEventPump.h"
#include "ui/SheetPrinter.h"
#include "ui/StationWindow.h"

namespace {
std::string ShotFolder;

void PressKey(QWidget& w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, key, mods, text));
}
/// The station.ini of a folder whose boards are the simulator's.
void PointBoardsAt(TempFolder& folder, const tSimHost& sim)
{
    std::ofstream ini(folder.Path() + "station.ini");
    ini << "[Boards]\n";
    for (const char* e : {"2101", "2102", "2133", "2134", "2135"})
        ini << "IP" << e << "=" << sim.Host(e) << "\n";
}

/// A station folder with one read-only step "CHECK THE CLIPS", its boards on the simulator.
void LayOutStation(TempFolder& folder, const tSimHost& sim, int scanTextLength = 0)
{
    TestDb db(folder.Path());
    db.connector(1, 16)
        .part(1, 1, "HARNESS")
        .column(1, "LINE")
        .test(3, "T1", 1)
        .options({{"F_TestOptions_U_Options", 1}, {"F_TestOptions_U_Debug", 1}, {"TextLength", scanTextLength}})
        .functionType(10, 1, "F1")
        .function(10, 10, 1)
        .testFunction(3, 10)
        .select(10, 3, 1, 1, 1);
    db.step({.FunctionId = 10, .State = 1, .Type = 7, .Prompt = "CHECK THE CLIPS"});
    PointBoardsAt(folder, sim);
}

/// The station program's parts in this process: the main window's logic on the real clock,
/// the Qt window on its screen model, made in the folder and shown.
struct tWindowStation {
    tWindowStation(TempFolder& folder, const std::vector<std::string>& args = {})
    {
        pump.SetWindow(&window);
        form.FormCreate(folder.Path() + "pZandor", args);
        window.show();
    }

    tRealClock clock;
    tQtEventPump pump{clock};
    tRecordingProcessControl process;
    tScreenModel model{1024, 768};
    tStationServices services{clock,
                              pump,
                              process,
                              model,
                              [](tBoardEndpoint) { return std::make_unique<tPosixTcpClient>(); },
                              OpenSqliteTestDatabase};
    TfrmTestRun form{services};
    tStationWindow window{model, pump};
};
}  // namespace

TEST(StationWindow, KeysDriveTheBarsOfARun)
{
    StationLog().SetEcho(false);
    TempFolder folder("window");
    tSimHost sim(false);
    LayOutStation(folder, sim);

    tWindowStation st(folder);
    tScreenModel& model = st.model;
    TfrmTestRun& form = st.form;
    tStationWindow& window = st.window;

    std::vector<std::string> bars;
    auto shot = [&](const std::string& name) {
        window.repaint();
        for (const char* bar : {"pnlIdle", "pnlRun", "pnlPause", "pnlFail"})
            if (model.Shown(bar))
                bars.push_back(name + ":" + bar);
        EXPECT_TRUE(window.SaveScreenshot(QString::fromStdString(ShotFolder + "/window-" + name + ".png")));
    };

    int calls = 0;
    form.StepExecutor = [&](tStep&, uint16_t& next, std::string&) -> uint8_t {
        ++calls;
        if (calls == 1) {
            shot("run");
            // Esc on the run bar asks for a pause; the pause loop then takes key 1 to resume.
            PressKey(window, Qt::Key_Escape);
            QTimer::singleShot(300, [&] {
                shot("pause");
                PressKey(window, Qt::Key_1, Qt::NoModifier, "1");
            });
            uint8_t kind = 0;
            EXPECT_EQ(form.CheckPause(kind, 0), trNOTCOMPLETE);
            // The step fails: the failed-step loop, where Esc restarts the function.
            QTimer::singleShot(300, [&] {
                shot("fail");
                PressKey(window, Qt::Key_Escape);
            });
            return form.HandleError("CLIPS MISSING", PARTFAIL);
        }
        next = 0;
        QTimer::singleShot(500, [&] { PressKey(window, Qt::Key_3, Qt::NoModifier, "3"); });
        return trNOTCOMPLETE;
    };

    QTimer::singleShot(400, [&] {
        shot("idle");
        sim.Control("part connect");
    });
    form.FormActivate();

    EXPECT_EQ(calls, 2);
    const std::vector<std::string> want = {"idle:pnlIdle", "run:pnlRun", "pause:pnlPause", "fail:pnlFail"};
    EXPECT_EQ(bars, want);
    EXPECT_TRUE(StationLog().Contains("PROMPT: TEST PASSED"));
    EXPECT_EQ(model["btnMainMenu"].Color, clYellow);
}

TEST(StationWindow, ScanTypedIntoTheWindowRestartsTheStationOnItsTest)
{
    StationLog().SetEcho(false);
    TempFolder folder("scan");
    tSimHost sim(false);
    LayOutStation(folder, sim, 2);

    tWindowStation st(folder, {"ZEV", "5", "24"});
    TfrmTestRun& form = st.form;
    tStationWindow& window = st.window;

    QTimer::singleShot(300, [&] {
        PressKey(window, Qt::Key_NumberSign, Qt::ShiftModifier, "#");
        PressKey(window, Qt::Key_T, Qt::ShiftModifier, "T");
        PressKey(window, Qt::Key_1, Qt::NoModifier, "1");
        PressKey(window, Qt::Key_Return, Qt::NoModifier, "\r");
    });
    QTimer::singleShot(1500, [&] { st.pump.RequestClose(); });
    form.FormActivate();

    EXPECT_TRUE(st.process.Restarted);
    EXPECT_EQ(st.process.RestartFile, folder.Path() + "pZandor");
    EXPECT_EQ(st.process.RestartArgs, std::vector<std::string>{"SCAN=T1"}) << "the scan for the run journal";
    EXPECT_TRUE(st.process.Terminated);
    EXPECT_EQ(form.Selection.TheTest, "T1");
}

TEST(InspectionSheet, PrintsToAPdfFile)
{
    TempFolder folder("sheet");
    TfrmInspection sheet(folder.Path() + "results.txt", PrintSheetToPdf);
    sheet.SetSource("COLUMN T1");
    sheet.UpdateResults({"", "PASS", "FAIL"});
    sheet.ShowPage(2);
    ASSERT_TRUE(sheet.Print());
    std::ifstream pdf(sheet.PdfPath(), std::ios::binary);
    std::string head(4, '\0');
    pdf.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
}

TEST(StationWindow, DebugKeysOfThePauseBarOpenTheDiagnosticViews)
{
    // The demo test on the good part: paused in the R1 check and in the passlock step, key 2
    // of the pause bar opens the channel view and the resistance view.
    StationLog().SetEcho(false);
    TempFolder folder("window-debug");
    TestDb db(folder.Path());
    db.demo();
    tSimHost sim(false);
    ASSERT_EQ(sim.Control(std::string("load ") + SIM_PARTS_DIR + "/demo-good.json"), "OK");
    PointBoardsAt(folder, sim);

    tWindowStation st(folder);
    tScreenModel& model = st.model;
    TfrmTestRun& form = st.form;
    tStationWindow& window = st.window;

    std::vector<std::string> views;
    auto shot = [&](const std::string& name) {
        window.repaint();
        for (const char* view : {"pnlDebug", "pnlRstDebug"})
            if (model.Shown(view))
                views.push_back(name + ":" + view);
        EXPECT_TRUE(window.SaveScreenshot(QString::fromStdString(ShotFolder + "/window-" + name + ".png")));
    };
    // Paused before the step measures: Esc, then the pause bar's Debug key, a picture, Resume.
    auto pauseAndOpen = [&](const std::string& name, const std::function<void()>& fill) {
        PressKey(window, Qt::Key_Escape);
        QTimer::singleShot(300, [&] { PressKey(window, Qt::Key_2, Qt::NoModifier, "2"); });
        QTimer::singleShot(700, [&, name, fill] {
            fill();
            shot(name);
            PressKey(window, Qt::Key_1, Qt::NoModifier, "1");
        });
    };
    form.StepExecutor = [&](tStep& step, uint16_t& next, std::string& resp) -> uint8_t {
        if (step.sPrompt == "CHECK LAMP RESISTOR R1")
            pauseAndOpen("debug-channels", [&] {
                // The values of the boards the step reads, as its next read shows them.
                for (uint8_t b = 1; b <= form.iBrdNum; ++b)
                    form.DebugValues(b);
            });
        if (step.sPrompt == "MEASURE PASSLOCK KEY") {
            // Its first reading may pass at once: the pause is taken before it measures, with
            // the step's own selection on the controller.
            pauseAndOpen("debug-resistance", [] {});
            uint8_t kind = 0;
            EXPECT_EQ(form.CheckPause(kind, 0xE0), trNOTCOMPLETE);
        }
        if (step.sPrompt == "SUPPLY OFF")  // the demo's last step: Main Menu once the run is over
            QTimer::singleShot(500, [&] { PressKey(window, Qt::Key_3, Qt::NoModifier, "3"); });
        if (step.iType == STEP_LINE_INSTRUMENT) {
            next = static_cast<uint16_t>(step.iPassState);  // its message box would wait for a click
            return trNOTCOMPLETE;
        }
        return ExecuteStep(form.StepContext(), step, next, resp);
    };
    QTimer::singleShot(400, [&] { sim.Control("part connect"); });
    form.FormActivate();

    EXPECT_EQ(views, (std::vector<std::string>{"debug-channels:pnlDebug", "debug-resistance:pnlRstDebug"}));
    EXPECT_EQ(model["pnlRstType"].Caption, "PASSLOCK TEST");
    EXPECT_EQ(model["stgRstDebug"].Cells.at(1), (std::vector<std::string>{"821.0", "864.0", "907.0", "2"}));
    EXPECT_EQ(model["pnlRstValue"].Caption.rfind("Measured Data : 86", 0), 0u) << model["pnlRstValue"].Caption;
    EXPECT_TRUE(StationLog().Contains("PROMPT: TEST PASSED"));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ShotFolder = argc > 1 ? argv[1] : ".";
    return RUN_ALL_TESTS();
}

TEST(StationWindow, AMessageBoxClosesItselfWithTheDemoSetting)
{
    // The demo's station.ini closes message boxes by themselves (the ClassII step's): the box is
    // shown, as a window would show it, and the call returns with no key pressed.
    tRealClock clock;
    tQtEventPump pump(clock);
    pump.SetMessageCloseMs(300);
    bool boxShown = false;
    QTimer::singleShot(100, [&] { boxShown = QApplication::activeModalWidget() != nullptr; });
    pump.ShowMessage("sOut: 12AB  sIn: 34CD", "pZandor");
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
