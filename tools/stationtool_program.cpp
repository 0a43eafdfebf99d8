// stationtool import-wirelist CSV STATION_DIR --test NAME [--part NAME] [--percent P] [--force]
// stationtool verify STATION_DIR --test NAME --against CSV [--part NAME]
// stationtool document STATION_DIR --test NAME --out DIR [--part NAME]
// Making programs from a harness's wire list, comparing a program with one, and the program
// as a person checks it (connection list, components and windows, a drawing of the connector).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "program/NetlistDiff.h"
#include "program/ProgramDocument.h"
#include "program/ProgramDraft.h"
#include "program/WireList.h"
#include "tools/HeadlessGui.h"
#include "tools/stationtool.h"

namespace {

std::string ReadWholeFile(const std::string& path)
{
    // The file is read in binary mode, so its bytes reach ReadWireList unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw tProgramError("cannot read " + path);  // exit 3, as every input that cannot be read
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The wire list read against the part's connector; its problems printed with their lines.
bool ReadListOrReport(const std::string& csv, const std::string& stationDir, const std::string& part, tNetlist& netlist)
{
    // Every problem is printed as csv:line: reason before the list is judged, so one run shows
    // them all.
    const tWireListRead read = ReadWireList(ReadWholeFile(csv), ChannelNamesOf(stationDir, part));
    for (const tWireListProblem& p : read.Problems)
        std::printf("%s:%d: %s\n", csv.c_str(), p.Line, p.Reason.c_str());
    // A single bad row refuses the whole list. The caller's netlist is assigned only on success.
    if (!read.Problems.empty()) {
        std::printf("wire list refused: %zu rows cannot be taken, nothing is written\n", read.Problems.size());
        return false;
    }
    netlist = read.Netlist;
    return true;
}

// The connector drawing: cavities in columns of eight, each net's cavities joined in a colour
// of its own, components dashed with their names, grounds marked.
constexpr int CAVITY_ROWS = 8;
// PITCH_X is the distance between cavity columns and PITCH_Y the distance between rows, in pixels.
constexpr int PITCH_X = 150;
constexpr int PITCH_Y = 56;
constexpr int MARGIN = 40;
constexpr int CAVITY_RADIUS = 11;

QPointF CavityAt(int channel)
{
    // Channels are numbered from 1 and fill each column top to bottom. Channel 10 is column 1, row
    // 1, drawn at (40+20+150, 40+20+56) = (210, 116).
    const int column = (channel - 1) / CAVITY_ROWS;
    const int row = (channel - 1) % CAVITY_ROWS;
    return {MARGIN + 20.0 + column * PITCH_X, MARGIN + 20.0 + row * PITCH_Y};
}

QColor NetColor(size_t k)
{
    // The hue moves 67 degrees per net. Since 67 and 360 share no factor, no hue repeats within
    // 360 nets; net 6, for example, gets 402 % 360 = 42.
    return QColor::fromHsv(static_cast<int>((k * 67) % 360), 200, 200);
}

QImage DrawConnector(const tProgramNetlist& program, const std::map<int, tChannelName>& names)
{
    const tNetlist& n = program.Netlist;
    // The column count is rounded up. Twenty channels give (20+7)/8 = 3 columns, so the image is
    // 80+450 = 530 wide and 80+448 = 528 high.
    const int columns = (n.Channels + CAVITY_ROWS - 1) / CAVITY_ROWS;
    QImage image(2 * MARGIN + columns * PITCH_X, 2 * MARGIN + CAVITY_ROWS * PITCH_Y, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t k = 0; k < n.Nets.size(); ++k) {
        p.setPen(QPen(NetColor(k), 4));
        const std::vector<int>& channels = n.Nets[k].Channels;
        // Each net is drawn as a chain through its channels in their listed order. The chain is
        // offset left of each centre by the radius, while components are offset to the right, so
        // the two kinds of line do not overlap.
        for (size_t c = 1; c < channels.size(); ++c)
            p.drawLine(CavityAt(channels[c - 1]) - QPointF(CAVITY_RADIUS, 0),
                       CavityAt(channels[c]) - QPointF(CAVITY_RADIUS, 0));
    }
    p.setPen(QPen(Qt::darkGray, 2, Qt::DashLine));
    for (const tComponent& c : n.Components) {
        const QPointF from = CavityAt(c.From) + QPointF(CAVITY_RADIUS, 0);
        const QPointF to = CavityAt(c.To) + QPointF(CAVITY_RADIUS, 0);
        p.drawLine(from, to);
        p.drawText((from + to) / 2 + QPointF(6, 4), QString::fromStdString(c.Name));
    }
    p.setPen(QPen(Qt::black, 2));
    for (const tGround& g : n.Grounds) {
        // The ground mark hangs below the cavity: a stem and then three bars, shortening downward.
        const QPointF at = CavityAt(g.Channel) + QPointF(0, CAVITY_RADIUS);
        p.drawLine(at, at + QPointF(0, 8));
        p.drawLine(at + QPointF(-8, 8), at + QPointF(8, 8));
        p.drawLine(at + QPointF(-4, 12), at + QPointF(4, 12));
    }
    // Cavities are drawn last, so their white-filled circles cover the line ends, with each label
    // to the right.
    for (int channel = 1; channel <= n.Channels; ++channel) {
        const QPointF at = CavityAt(channel);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(at, CAVITY_RADIUS, CAVITY_RADIUS);
        p.drawText(at + QPointF(CAVITY_RADIUS + 4, -2), QString::fromStdString(ChannelLabel(names, channel)));
    }
    return image;
}

}  // namespace

int RunImportWireList(const tToolArguments& a)
{
    tNetlist netlist;
    // An unreadable or refused wire list returns before the station is written to.
    if (!ReadListOrReport(a.Csv, a.StationDir, a.Draft.Part, netlist))
        return EXIT_UNREADABLE;
    for (const std::string& line : WriteDraftedProgram(a.StationDir, netlist, a.Draft))
        std::printf("%s\n", line.c_str());
    return EXIT_CLEAN;
}

namespace {

int RunVerifyAgainst(const tToolArguments& a)
{
    const std::string& test = a.Draft.Test;
    tNetlist listed;
    if (!ReadListOrReport(a.Csv, a.StationDir, a.Draft.Part, listed))
        return EXIT_UNREADABLE;
    const std::vector<std::string> differences =
        NetlistDifferences(listed, NetlistOfProgram(a.StationDir, test), ChannelNamesOf(a.StationDir, a.Draft.Part));
    for (const std::string& line : differences)
        std::printf("%s\n", line.c_str());
    std::printf("test %s %s the wire list: differences=%zu\n", test.c_str(),
                differences.empty() ? "agrees with" : "differs from", differences.size());
    return differences.empty() ? EXIT_CLEAN : EXIT_FINDING;
}

}  // namespace

int RunVerify(const tToolArguments& a)
{
    // --learn is checked first. The option rules already keep --against from being given with it.
    if (a.Learn)
        return RunVerifyLearn(a);
    if (a.Csv.empty())
        throw tUsageError("give --against CSV or --learn");
    return RunVerifyAgainst(a);
}

int RunDocument(const tToolArguments& a)
{
    const std::string& stationDir = a.StationDir;
    const std::string& test = a.Draft.Test;
    const std::filesystem::path out = a.Out;
    // The program and the names are read before the output folder is made, so a missing test
    // leaves no folder behind.
    const tProgramNetlist program = ReadProgramNetlist(stationDir, test);
    const std::map<int, tChannelName> names = ChannelNamesOf(stationDir, a.Draft.Part);
    std::filesystem::create_directories(out);
    // The GUI application object lives until the function returns, so it outlasts the painting and
    // saving of the drawing.
    const std::unique_ptr<QGuiApplication> app = HeadlessGui();
    const std::string drawing = "connector.png";
    if (!DrawConnector(program, names).save(QString::fromStdString((out / drawing).string()), "PNG"))
        throw tProgramError("cannot write " + (out / drawing).string());
    std::ofstream html(out / "program.html", std::ios::trunc);
    // The HTML names the drawing by its bare file name, so the page and connector.png must stay in
    // the same folder. trunc replaces any earlier page, and the stream is checked after writing.
    html << ProgramDocumentHtml(test, program, names, drawing);
    if (!html)
        throw tProgramError("cannot write " + (out / "program.html").string());
    for (const std::string& line : ConnectionList(program, names))
        std::printf("%s\n", line.c_str());
    std::printf("document %s drawing %s\n", (out / "program.html").string().c_str(), (out / drawing).string().c_str());
    return EXIT_CLEAN;
}
