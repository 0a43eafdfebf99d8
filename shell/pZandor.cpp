// Program entry: the window system, the one main window, the message loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <unistd.h>

#include "journal/JournalArchive.h"
#include "journal/SqliteRunJournal.h"
#include "line/LineCopy.h"
#include "line/LineForward.h"
#include "platform/BuildVersion.h"
#include "platform/CollectorLink.h"
#include "platform/LanGpibGateway.h"
#include "platform/PosixTcpClient.h"
#include "platform/ProcessControl.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "tools/ExitCodes.h"
#include "ui/QtEventPump.h"
#include "ui/SheetPrinter.h"
#include "ui/SheetWindow.h"
#include "ui/StationWindow.h"

namespace {
/// Qt's own options, which QApplication takes off the command line: with a value, and without.
const char* const QT_VALUE_OPTIONS[] = {
    "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",      "geometry",           "title",         "icon",   "name",
    "qmljsdebugger"};
const char* const QT_FLAG_OPTIONS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Matches the option's bare name, with its dashes and any "=value" removed, against either table;
// for example "--style=fusion" is checked as "style".
bool IsOneOf(const std::string& name, const auto& names)
{
    return std::any_of(std::begin(names), std::end(names), [&name](const char* n) { return name == n; });
}

/// "-5": a number the station reads (ZEV V5 V24), not an option.
bool IsNumber(const std::string& text)
{
    // strtol moves end past every digit it reads, so "-5" leaves end at the terminator (true),
    // "-5x" stops at 'x' and "-" reads no digit at all, leaving end at the start (both false).
    char* end = nullptr;
    std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0';
}

/// The program's own options, --help and --version, read before the window system starts, so
/// that neither needs a display. The station's words (ZEV V5 V24, SCAN=..., OPERATOR=...) and
/// Qt's options pass untouched; any other option is an error. Nothing when the station starts.
std::optional<int> ReadOwnOptions(int argc, char** argv)
{
    // QCommandLineParser::parse takes the first entry as the program's name, so the list starts
    // with it and a size of 1 later means no option of the program's own was found.
    QStringList options{QStringLiteral("pZandor")};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Words without a leading dash (ZEV, SCAN=..., OPERATOR=...), a lone "-" and numbers such
        // as "-5" never reach the parser.
        if (a.size() < 2 || a[0] != '-' || IsNumber(a))
            continue;
        const size_t start = a.find_first_not_of('-');
        // With no '=', find returns npos and the length npos - start takes the rest of the word;
        // "--platform=xcb" gives "platform", and a word of dashes only gives "".
        const std::string name = start == std::string::npos ? "" : a.substr(start, a.find('=') - start);
        if (IsOneOf(name, QT_VALUE_OPTIONS)) {
            // A Qt option written without '=' takes the next word as its value, so "-platform
            // offscreen" skips "offscreen" as well.
            if (a.find('=') == std::string::npos)
                ++i;
            continue;
        }
        // Every other dashed word goes to the parser, which knows only help, help-all and version,
        // so anything else fails the parse and ends with EXIT_USAGE.
        if (!IsOneOf(name, QT_FLAG_OPTIONS))
            options << QString::fromLocal8Bit(argv[i]);
    }
    if (options.size() == 1)
        return std::nullopt;
    QCoreApplication::setApplicationName(QStringLiteral("pZandor"));
    QCoreApplication::setApplicationVersion(QString::fromStdString(StationSoftwareVersion()));
    QCommandLineParser parser;
    // Single-dash words read as long options, so "-help" and "-version" work as Qt's own one-dash
    // options do.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("The station: loads the selected test from the database in its folder and runs parts.\n"
                       "Exit codes: 0 closed; 1 the start-up or a run stopped; 2 bad arguments."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Only dashed words are handed to the parser, so the positional entries serve the help text
    // alone.
    parser.addPositionalArgument(
        QStringLiteral("ZEV V5 V24"),
        QStringLiteral("Collector mode: the collector's supply numbers (collector passes them)"),
        QStringLiteral("[ZEV V5 V24]"));
    parser.addPositionalArgument(QStringLiteral("SCAN=TEXT"),
                                 QStringLiteral("A part's scan waiting for its run (the station's restart passes it)"),
                                 QStringLiteral("[SCAN=TEXT]"));
    parser.addPositionalArgument(QStringLiteral("OPERATOR=BADGE"),
                                 QStringLiteral("The operator signed on (the station's restart passes it)"),
                                 QStringLiteral("[OPERATOR=BADGE]"));
    if (!parser.parse(options)) {
        std::string error = parser.errorText().toStdString();
        // The parser's message ends in a period; it is dropped so the hint can follow after a
        // semicolon.
        if (!error.empty() && error.back() == '.')
            error.pop_back();
        std::cerr << "pZandor: " << error << "; see pZandor --help\n";
        return EXIT_USAGE;
    }
    // addHelpOption also declares help-all, which is checked by name since no option object for it
    // is kept.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::cout
            << parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("pZandor")).toStdString()
            << "Qt's options (-platform NAME, -style NAME, ...) are taken as QApplication takes them.\n";
        return EXIT_CLEAN;
    }
    if (parser.isSet(version)) {
        std::cout << "pZandor " << StationSoftwareVersion() << "\n";
        return EXIT_CLEAN;
    }
    return std::nullopt;
}

bool Offscreen()
{
    return QGuiApplication::platformName() == "offscreen";
}

// Set by the SIGUSR1 handler and consumed by the auto-close timer; an atomic flag lets the handler
// store and the timer read without a lock.
std::atomic<bool> CloseRequested{false};

extern "C" void OnCloseSignal(int)
{
    CloseRequested = true;
}

/// SIGTERM and SIGINT end a run as aborted and close the station: the handler only writes a
/// byte to a pipe, and the event loop, told by the pipe, asks the window to close.
int StopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    const char byte = 1;
    // write may change errno, and the interrupted code could be reading it, so the handler
    // restores it.
    const int saved = errno;
    // The pipe is non-blocking, so a full pipe drops the byte instead of stalling the handler; a
    // byte already waiting is enough to wake the loop.
    [[maybe_unused]] const ssize_t n = ::write(StopPipe[1], &byte, 1);
    errno = saved;
}

void ArrangeStopSignals(tStationWindow& window, tQtEventPump& pump)
{
    // O_NONBLOCK also lets the drain loop stop with -1 once the pipe is empty; O_CLOEXEC keeps
    // both ends out of any program the process executes.
    if (::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        LogLine("STOP SIGNALS NOT WATCHED: no pipe");
        return;
    }
    // Parented to the window, so the notifier is deleted with it.
    auto* notifier = new QSocketNotifier(StopPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&pump] {
        char bytes[16];
        // Draining every byte means several signals that arrive together give one wake-up and one
        // close request.
        while (::read(StopPipe[0], bytes, sizeof bytes) > 0) {
        }
        // Only the first signal is logged; later ones while closing repeat the request silently.
        if (!pump.Closing())
            LogLine("STOP SIGNAL: the station closes");
        pump.RequestClose();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void SaveAndClose(tStationWindow& window, tQtEventPump& pump, const QString& path)
{
    // Without a screenshot path this only closes.
    if (!path.isEmpty())
        LogLine(window.SaveScreenshot(path) ? "screenshot saved to " + path.toStdString()
                                            : "SCREENSHOT FAILED: " + path.toStdString());
    pump.RequestClose();
}

/// Headless runs (the demo, window tests) may ask for a picture of the window and a close,
/// after N seconds or on SIGUSR1.
void ArrangeAutoClose(tStationWindow& window, tQtEventPump& pump)
{
    const char* seconds = std::getenv("STATION_AUTOCLOSE_SECONDS");
    const char* shot = std::getenv("STATION_SCREENSHOT");
    const QString path = shot ? QString::fromLocal8Bit(shot) : QString();
    // With neither variable set no handler or timer is arranged, so SIGUSR1 keeps its default
    // action.
    if (path.isEmpty() && !seconds)
        return;
    // The handler only raises the flag; the 100 ms timer below does the Qt work outside signal
    // context, and exchange(false) turns one signal into one save-and-close.
    std::signal(SIGUSR1, OnCloseSignal);
    auto* watch = new QTimer(&window);
    QObject::connect(watch, &QTimer::timeout, &window, [&window, &pump, path] {
        if (CloseRequested.exchange(false))
            SaveAndClose(window, pump, path);
    });
    watch->start(100);
    // atoi gives 0 for a missing or non-numeric value, so no timed close is set; "5" closes after
    // 5000 ms.
    const int s = seconds ? std::atoi(seconds) : 0;
    if (s > 0)
        QTimer::singleShot(s * 1000, &window, [&window, &pump, path] { SaveAndClose(window, pump, path); });
}
}  // namespace

int main(int argc, char** argv)
{
    // Runs before QApplication exists, so help and version print without a display.
    if (const std::optional<int> exit = ReadOwnOptions(argc, argv))
        return *exit;
    // QApplication takes its own options out of argc and argv, so the arguments read below are the
    // station's words only; mid(1) drops the program's name.
    QApplication app(argc, argv);
    const std::string folder = ProgramFolder(argv[0]);
    StationLog().OpenFile(folder + "station.log");

    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments().mid(1))
        args.push_back(a.toStdString());

    // The size used offscreen or when no screen is reported.
    QSize size(1280, 800);
    if (!Offscreen() && QGuiApplication::primaryScreen())
        size = QGuiApplication::primaryScreen()->geometry().size();

    tRealClock clock;
    tQtEventPump pump(clock);
    tLinuxProcessControl process;
    tScreenModel model(size.width(), size.height());
    // Each board endpoint gets a fresh POSIX TCP client of its own.
    tStationServices services{clock, pump, process, model,
                              [](tBoardEndpoint) { return std::make_unique<tPosixTcpClient>(); }};
    services.GpibBus = [](const tStationSettings& s) -> std::unique_ptr<IGpibBus> {
        // std::max keeps the read timeout at 1 ms or more when the setting is zero or negative.
        return std::make_unique<tLanGpibGateway>(std::make_unique<tPosixTcpClient>(), s.GpibAddress,
                                                 static_cast<uint16_t>(s.GpibPort),
                                                 static_cast<uint32_t>(std::max(1, s.GpibReadTimeoutMs)));
    };
    services.RelayPort = [](const tStationSettings& s) { return MakeRelayPort(s.RelayPort); };
    services.OpenDatabase = OpenSqliteTestDatabase;
    services.OpenCollector = OpenUnixCollectorLink;
    services.OpenJournal = OpenSqliteRunJournal;
    services.ArchiveJournal = [](const std::string& journal, const std::string& firstKept, int runs,
                                 bool keepUnforwarded) {
        return ArchiveJournalBatch(journal, firstKept, runs, {}, keepUnforwarded);
    };
    services.StartForwarder = [](const std::string& journal, const tStationSettings& s) {
        return std::make_unique<tLineForwarder>(tForwardSettings{s.LineUrl, s.LineStation, journal, s.LineTimeoutMs},
                                                [](const std::string& line) { LogLine(line); });
    };
    services.LoadLine = [](const std::string& programFolder, const tStationSettings& s) {
        const tLineLoad load = LoadLinePrograms(programFolder, s.LineUrl, s.LineStation, s.LineTimeoutMs);
        return tLinePrograms{load.CopyFolder, load.StatusText(), load.Why, load.ProgramVersion};
    };
    services.ProbeLine = [](const tStationSettings& s) { return LineAnswers(s.LineUrl, s.LineTimeoutMs); };
    services.PrintSheet = PrintSheetToPdf;
    // The sheet's window stays up while sheet.Visible holds; TfrmInspection::Exit hides it, which
    // ends the call.
    services.ShowSheet = [&clock](TfrmInspection& sheet) {
        RunSheetWindow(sheet.Screen, sheet, clock, [&sheet] { return sheet.Visible; });
    };
    TfrmTestRun form(services);
    tStationWindow window(model, pump);
    // The pump draws into and takes its events from this window, so it is given the window before
    // any event is pumped.
    pump.SetWindow(&window);
    // Shown before the start-up, so that the loading of a large test shows its progress.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(0, 0, size.width(), size.height());
    if (Offscreen())
        window.show();  // the offscreen screen is smaller than the panel we draw
    else
        window.showFullScreen();
    ArrangeStopSignals(window, pump);

    try {
        // A tStartupError is logged and shown (except offscreen) and gives exit code 1, the help
        // text's code for a failed start-up.
        form.FormCreate(folder + "pZandor", args);
    } catch (const tStartupError& e) {
        LogLine(std::string("START-UP FAILED: ") + e.what());
        if (!Offscreen())
            QMessageBox::critical(nullptr, "KORVA Rev 120909", QString::fromStdString(e.what()));
        return 1;
    }

    // The title is taken from the model only after FormCreate has run.
    window.setWindowTitle(QString::fromStdString(model.WindowCaption));
    // Arranged after the start-up, so a failed start-up returns before any timer or SIGUSR1
    // handler exists.
    ArrangeAutoClose(window, pump);
    // The loops handle every failure they expect; anything else stops the station with a
    // word to the operator and the log, never an abort.
    try {
        // FormActivate returns once the station closes, which leads to exit code 0; any other
        // exception is logged, shown and gives 1.
        form.FormActivate();
    } catch (const std::exception& e) {
        LogLine(std::string("STATION STOPPED: ") + e.what());
        if (!Offscreen())
            QMessageBox::critical(nullptr, "KORVA Rev 120909", QString::fromStdString(e.what()));
        return 1;
    }
    window.close();
    return 0;
}
