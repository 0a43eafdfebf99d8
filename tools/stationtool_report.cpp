// stationtool report STATION_DIR --out DIR | report --line URL [--out DIR]
// The quality engineer's report from the run journal: first-pass yield per test and per day
// (and per station for a line), failures per function and per step, the ten most failing pins;
// each a PNG bar chart drawn with Qt's painter offscreen, and one HTML page with the charts and
// the tables. A line's report reads the line's journal tables: every station's runs.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal/JournalReader.h"
#include "line/LineJournal.h"
#include "line/PgConnection.h"
#include "tools/HeadlessGui.h"
#include "tools/stationtool.h"

namespace {

constexpr int CHART_WIDTH = 800;
constexpr int CHART_HEIGHT = 400;
constexpr int MOST_FAILING_PINS = 10;

struct tBar {
    std::string Label;
    double Value;
};

struct tChart {
    std::string File;  ///< PNG file name in the output folder
    std::string Title;
    std::string Unit;      ///< "%", "s" (seconds) or "" (a count)
    std::string Category;  ///< what the bars stand for: the label axis's title
    std::string Measure;   ///< what the bars' length says: the value axis's title
    std::vector<tBar> Bars;
};

constexpr int CHART_TOP = 56;        ///< below the title and the period line
constexpr int AXIS_BAND = 40;        ///< the value axis's ticks and title under the bars
constexpr int LABEL_WIDTH = 290;     ///< the bars' labels, right-aligned against the label axis
constexpr int VALUE_TICKS = 5;       ///< ticks of the value axis past zero
constexpr int VALUE_ROOM = 70;       ///< right of the longest bar: its value
constexpr int LABEL_AXIS_ROOM = 20;  ///< left of the labels: the label axis's title, turned

/// A round step for about VALUE_TICKS ticks up to `most`.
double TickStep(double most)
{
    const double raw = most / VALUE_TICKS;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * magnitude)
            return m * magnitude;
    return 10.0 * magnitude;
}

/// The value axis under the bars (ticks, grid lines, its title) and the label axis on their left.
void DrawAxes(QPainter& p, const tChart& chart, int barLeft, int barSpan, int bottom, double most, double step)
{
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    for (double v = step; v <= most + step / 1000; v += step) {
        const int x = barLeft + static_cast<int>(barSpan * v / most);
        p.drawLine(x, CHART_TOP, x, bottom);
    }
    p.setPen(Qt::black);
    p.drawLine(barLeft, CHART_TOP - 4, barLeft, bottom);  // the label axis
    p.drawLine(barLeft, bottom, barLeft + barSpan, bottom);
    for (double v = 0; v <= most + step / 1000; v += step) {
        const int x = barLeft + static_cast<int>(barSpan * v / most);
        p.drawLine(x, bottom, x, bottom + 4);
        p.drawText(QRect(x - 40, bottom + 5, 80, 14), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(v, 'g', 4) + (chart.Unit.empty() ? "" : " " + QString::fromStdString(chart.Unit)));
    }
    p.drawText(QRect(barLeft, bottom + 20, barSpan, 16), Qt::AlignCenter, QString::fromStdString(chart.Measure));
    p.save();
    p.translate(12, (CHART_TOP + bottom) / 2);
    p.rotate(-90);
    p.drawText(QRect(-150, -8, 300, 16), Qt::AlignCenter, QString::fromStdString(chart.Category));
    p.restore();
}

/// Horizontal bars, one per row, labelled on the left, valued on the right, over a value axis;
/// under the title the station and the period the journal covers.
QImage DrawChart(const tChart& chart, const std::string& coverage)
{
    QImage image(CHART_WIDTH, CHART_HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans", 10);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 4, CHART_WIDTH, 24), Qt::AlignCenter, QString::fromStdString(chart.Title));
    QFont small("DejaVu Sans", 8);
    p.setFont(small);
    p.drawText(QRect(0, 26, CHART_WIDTH, 18), Qt::AlignCenter, QString::fromStdString(coverage));
    p.setFont(font);
    const int top = CHART_TOP;
    const int labelWidth = LABEL_WIDTH;
    const int barLeft = LABEL_AXIS_ROOM + labelWidth + 10;
    const int barSpan = CHART_WIDTH - barLeft - VALUE_ROOM;
    const int bottom = CHART_HEIGHT - AXIS_BAND;
    const int rows = std::max<int>(1, static_cast<int>(chart.Bars.size()));
    const int rowHeight = std::min(32, (bottom - top) / rows);
    double most = chart.Unit == "%" ? 100.0 : 1.0;
    for (const tBar& b : chart.Bars)
        most = std::max(most, b.Value);
    const double step = TickStep(most);
    most = std::ceil(most / step - 1e-9) * step;
    DrawAxes(p, chart, barLeft, barSpan, bottom, most, step);
    if (chart.Bars.empty())
        p.drawText(QRect(barLeft, top, barSpan, 40), Qt::AlignCenter, "NO DATA");
    for (size_t k = 0; k < chart.Bars.size(); ++k) {
        const tBar& b = chart.Bars[k];
        const int y = top + static_cast<int>(k) * rowHeight;
        p.setPen(Qt::black);
        p.drawText(QRect(LABEL_AXIS_ROOM, y, labelWidth, rowHeight - 4), Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(QString::fromStdString(b.Label), Qt::ElideRight, labelWidth));
        const int width = static_cast<int>(barSpan * b.Value / most);
        p.fillRect(QRect(barLeft, y + 3, std::max(width, 1), rowHeight - 8),
                   chart.Unit == "%"   ? QColor(0x2e, 0x8b, 0x57)
                   : chart.Unit == "s" ? QColor(0x2c, 0x6f, 0xbb)
                                       : QColor(0xc0, 0x39, 0x2b));
        const QString value = chart.Unit == "%"   ? QString::number(b.Value, 'f', 1) + " %"
                              : chart.Unit == "s" ? QString::number(b.Value, 'f', 2) + " s"
                                                  : QString::number(b.Value);
        p.drawText(QRect(barLeft + width + 6, y, 64, rowHeight - 4), Qt::AlignLeft | Qt::AlignVCenter, value);
    }
    return image;
}

/// What a report covers: its title, whose runs, where they were read.
struct tReportScope {
    std::string Title;   ///< "Station report", "Line report"
    std::string Whose;   ///< "Station DIR", "Line server HOST:PORT/DB"
    std::string Source;  ///< "Journal: FILE", ...
    bool PerStation = false;
};

/// "Station DIR, runs of FIRST to LAST" from the days the journal's yield counts cover.
std::string Coverage(const std::string& station, const std::vector<tJournalCount>& byDay)
{
    std::string first;
    std::string last;
    for (const tJournalCount& c : byDay) {
        if (first.empty() || c.Day < first)
            first = c.Day;
        if (last.empty() || c.Day > last)
            last = c.Day;
    }
    if (first.empty())
        return station + ", no complete runs";
    return station + ", runs of " + first + (last != first ? " to " + last : "");
}

std::string Html(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

double Yield(const tJournalCount& c)
{
    return c.Runs > 0 ? 100.0 * c.Passed / c.Runs : 0.0;
}

std::string YieldTable(const std::vector<tJournalCount>& counts, bool byDay, const std::string& name = "Test")
{
    std::string t = std::string("<table><tr>") + (byDay ? "<th>Day</th>" : "") + "<th>" + Html(name) +
                    "</th><th>Parts</th><th>Passed first time</th><th>First-pass yield</th></tr>\n";
    for (const tJournalCount& c : counts) {
        char yield[32];
        std::snprintf(yield, sizeof yield, "%.1f %%", Yield(c));
        t += "<tr>" + (byDay ? "<td>" + Html(c.Day) + "</td>" : std::string()) + "<td>" + Html(c.Name) + "</td><td>" +
             std::to_string(c.Runs) + "</td><td>" + std::to_string(c.Passed) + "</td><td>" + yield + "</td></tr>\n";
    }
    return t + "</table>\n";
}

std::string CountTable(const std::string& heading, const std::vector<tJournalCount>& counts, const std::string& what)
{
    std::string t = "<table><tr><th>" + Html(heading) + "</th><th>" + Html(what) + "</th></tr>\n";
    for (const tJournalCount& c : counts)
        t += "<tr><td>" + Html(c.Name) + "</td><td>" + std::to_string(c.Failures) + "</td></tr>\n";
    return t + "</table>\n";
}

std::vector<tBar> Bars(const std::vector<tJournalCount>& counts, bool yield, bool withDay)
{
    std::vector<tBar> bars;
    bars.reserve(counts.size());
    for (const tJournalCount& c : counts)
        bars.push_back({withDay ? c.Day + " " + c.Name : c.Name, yield ? Yield(c) : static_cast<double>(c.Failures)});
    return bars;
}

/// Seconds per run: the average wall time of a run per day, or a function's share of a run.
std::vector<tBar> SecondsPerRun(const std::vector<tJournalTime>& times)
{
    std::vector<tBar> bars;
    bars.reserve(times.size());
    for (const tJournalTime& t : times)
        bars.push_back({t.Name, t.Runs > 0 ? t.TotalMs / t.Runs / 1000.0 : 0.0});
    return bars;
}

/// The newest days of a chart by day: the last n of rows ordered oldest first.
std::vector<tJournalTime> Tail(std::vector<tJournalTime> rows, size_t n)
{
    if (rows.size() > n)
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(n));
    return rows;
}

std::string TimeTable(const std::string& heading, const std::vector<tJournalTime>& times)
{
    std::string t = "<table><tr><th>" + Html(heading) + "</th><th>Runs</th><th>Seconds per run</th></tr>\n";
    char seconds[32];
    for (const tJournalTime& r : times) {
        std::snprintf(seconds, sizeof seconds, "%.2f", r.Runs > 0 ? r.TotalMs / r.Runs / 1000.0 : 0.0);
        t += "<tr><td>" + Html(r.Name) + "</td><td>" + std::to_string(r.Runs) + "</td><td>" + seconds + "</td></tr>\n";
    }
    return t + "</table>\n";
}

/// At most the rows a chart shows.
std::vector<tJournalCount> Head(std::vector<tJournalCount> counts, size_t n)
{
    if (counts.size() > n)
        counts.resize(n);
    return counts;
}

}  // namespace

namespace {
void WriteReport(IJournalSource& reader, const tReportScope& scope, const std::filesystem::path& out)
{
    const std::vector<tJournalCount> byStation = reader.YieldByStation();
    const std::vector<tJournalCount> byTest = reader.YieldByTest();
    const std::vector<tJournalCount> byDay = reader.YieldByDay();
    const std::vector<tJournalCount> byFunction = reader.FailuresByFunction();
    const std::vector<tJournalCount> byStep = reader.FailuresByStep();
    const std::vector<tJournalCount> pins = reader.MostFailingPins(MOST_FAILING_PINS);
    const std::vector<tJournalTime> runTimes = reader.RunTimeByDay();
    const std::vector<tJournalTime> functionTimes = reader.TimeByFunction();

    std::vector<tChart> charts;
    if (scope.PerStation)
        charts.push_back({"yield-by-station.png", "First-pass yield per station", "%", "Station",
                          "Parts passed at their first run on the line", Bars(Head(byStation, 10), true, false)});
    const std::vector<tChart> journalCharts = {
        {"yield-by-test.png", "First-pass yield per test", "%", "Test", "Parts passed at their first run",
         Bars(Head(byTest, 10), true, false)},
        {"yield-by-day.png", "First-pass yield per day", "%", "Day and test", "Parts passed at their first run",
         Bars(Head(byDay, 10), true, true)},
        {"failures-by-function.png", "Failures per function", "", "Function", "Failed executions",
         Bars(Head(byFunction, 10), false, false)},
        {"failures-by-step.png", "Failures per step", "", "Function / step", "Failed executions",
         Bars(Head(byStep, 10), false, false)},
        {"failing-pins.png", "Ten most failing pins", "", "Pin", "Times named by a diagnosis",
         Bars(pins, false, false)},
        {"run-time-by-day.png", "Run time per day", "s", "Day", "Seconds per complete run",
         SecondsPerRun(Tail(runTimes, 10))},
        {"time-by-function.png", "Where a run's time goes", "s", "Function", "Seconds per run in the function",
         SecondsPerRun(functionTimes)},
    };
    charts.insert(charts.end(), journalCharts.begin(), journalCharts.end());
    const std::string coverage = Coverage(scope.Whose, byDay);
    std::filesystem::create_directories(out);
    const std::unique_ptr<QGuiApplication> app = HeadlessGui();
    for (const tChart& c : charts)
        if (!DrawChart(c, coverage).save(QString::fromStdString((out / c.File).string()), "PNG"))
            throw std::runtime_error("cannot write " + (out / c.File).string());

    std::ofstream html(out / "report.html", std::ios::trunc);
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << Html(scope.Title) << "</title>\n"
         << "<style>body{font-family:sans-serif} table{border-collapse:collapse;margin-bottom:24px} "
            "td,th{border:1px solid #999;padding:2px 8px}</style></head><body>\n"
         << "<h1>" << Html(scope.Title) << "</h1>\n<p>" << Html(coverage) << "</p>\n<p>" << Html(scope.Source)
         << "</p>\n";
    for (const tChart& c : charts)
        html << "<h2>" << Html(c.Title) << "</h2>\n<img src=\"" << c.File << "\" alt=\"" << Html(c.Title)
             << "\" width=\"" << CHART_WIDTH << "\" height=\"" << CHART_HEIGHT << "\">\n";
    html << "<h2>Tables</h2>\n";
    if (scope.PerStation)
        html << "<h3>First-pass yield per station</h3>\n" << YieldTable(byStation, false, "Station");
    html << "<h3>First-pass yield per test</h3>\n"
         << YieldTable(byTest, false) << "<h3>First-pass yield per day</h3>\n"
         << YieldTable(byDay, true) << "<h3>Failures per function</h3>\n"
         << CountTable("Function", byFunction, "Failures") << "<h3>Failures per step</h3>\n"
         << CountTable("Step", byStep, "Failures") << "<h3>Ten most failing pins</h3>\n"
         << CountTable("Pin", pins, "Times named") << "<h3>Run time per day</h3>\n"
         << TimeTable("Day", runTimes) << "<h3>Time per function</h3>\n"
         << TimeTable("Function", functionTimes) << "</body></html>\n";
    if (!html)
        throw std::runtime_error("cannot write " + (out / "report.html").string());
    std::printf("report %s charts=%zu\n", (out / "report.html").string().c_str(), charts.size());
}
}  // namespace

int RunJournalReport(const std::string& stationDir, const std::string& out)
{
    tJournalReader reader(JournalFileOf(stationDir));
    WriteReport(reader,
                {"Station report", "Station " + std::filesystem::absolute(stationDir).lexically_normal().string(),
                 "Journal: " + JournalFileOf(stationDir), false},
                out);
    return EXIT_CLEAN;
}

int RunLineReport(const std::string& url, const std::string& out)
{
    tPgConnection server(url);
    tPgTransaction snapshot(server, LINE_READ_SNAPSHOT);
    tLineJournalReader reader(server);
    const std::string& name = server.Name();  // "line server HOST:PORT/DB"
    WriteReport(reader, {"Line report", "L" + name.substr(1), "Journal: the line's journal tables on " + name, true},
                out);
    return EXIT_CLEAN;
}
