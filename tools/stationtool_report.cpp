// stationtool report STATION_DIR --out DIR
// The quality engineer's report from the run journal: first-pass yield per test and per day,
// failures per function and per step, the ten most failing pins; each a PNG bar chart drawn
// with Qt's painter offscreen, and one HTML page with the charts and the tables.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal/JournalReader.h"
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
    std::string Unit;  ///< "%" or "" (a count)
    std::vector<tBar> Bars;
};

/// Horizontal bars, one per row, labelled on the left, valued on the right.
QImage DrawChart(const tChart& chart)
{
    QImage image(CHART_WIDTH, CHART_HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans", 10);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 4, CHART_WIDTH, 24), Qt::AlignCenter, QString::fromStdString(chart.Title));
    const int top = 36;
    const int labelWidth = 300;
    const int barLeft = labelWidth + 10;
    const int barSpan = CHART_WIDTH - barLeft - 70;
    const int rows = std::max<int>(1, static_cast<int>(chart.Bars.size()));
    const int rowHeight = std::min(32, (CHART_HEIGHT - top - 8) / rows);
    double most = chart.Unit == "%" ? 100.0 : 1.0;
    for (const tBar& b : chart.Bars)
        most = std::max(most, b.Value);
    if (chart.Bars.empty())
        p.drawText(QRect(0, top, CHART_WIDTH, 40), Qt::AlignCenter, "NO DATA");
    for (size_t k = 0; k < chart.Bars.size(); ++k) {
        const tBar& b = chart.Bars[k];
        const int y = top + static_cast<int>(k) * rowHeight;
        p.setPen(Qt::black);
        p.drawText(QRect(4, y, labelWidth, rowHeight - 4), Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(QString::fromStdString(b.Label), Qt::ElideRight, labelWidth));
        const int width = static_cast<int>(barSpan * b.Value / most);
        p.fillRect(QRect(barLeft, y + 3, std::max(width, 1), rowHeight - 8),
                   chart.Unit == "%" ? QColor(0x2e, 0x8b, 0x57) : QColor(0xc0, 0x39, 0x2b));
        const QString value = chart.Unit == "%" ? QString::number(b.Value, 'f', 1) + " %" : QString::number(b.Value);
        p.drawText(QRect(barLeft + width + 6, y, 64, rowHeight - 4), Qt::AlignLeft | Qt::AlignVCenter, value);
    }
    return image;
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

std::string YieldTable(const std::vector<tJournalCount>& counts, bool byDay)
{
    std::string t = std::string("<table><tr>") + (byDay ? "<th>Day</th>" : "") +
                    "<th>Test</th><th>Parts</th><th>Passed first time</th><th>First-pass yield</th></tr>\n";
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

/// At most the rows a chart shows.
std::vector<tJournalCount> Head(std::vector<tJournalCount> counts, size_t n)
{
    if (counts.size() > n)
        counts.resize(n);
    return counts;
}

}  // namespace

int RunJournalReport(const std::vector<std::string>& args)
{
    const std::string& stationDir = args[1];
    const std::filesystem::path out = args[3];
    tJournalReader reader(JournalFileOf(stationDir));
    const std::vector<tJournalCount> byTest = reader.YieldByTest();
    const std::vector<tJournalCount> byDay = reader.YieldByDay();
    const std::vector<tJournalCount> byFunction = reader.FailuresByFunction();
    const std::vector<tJournalCount> byStep = reader.FailuresByStep();
    const std::vector<tJournalCount> pins = reader.MostFailingPins(MOST_FAILING_PINS);

    const std::vector<tChart> charts = {
        {"yield-by-test.png", "First-pass yield per test", "%", Bars(Head(byTest, 10), true, false)},
        {"yield-by-day.png", "First-pass yield per day", "%", Bars(Head(byDay, 10), true, true)},
        {"failures-by-function.png", "Failures per function", "", Bars(Head(byFunction, 10), false, false)},
        {"failures-by-step.png", "Failures per step", "", Bars(Head(byStep, 10), false, false)},
        {"failing-pins.png", "Ten most failing pins", "", Bars(pins, false, false)},
    };
    std::filesystem::create_directories(out);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "stationtool";
    char* argv[] = {name, nullptr};
    const QGuiApplication app(argc, argv);
    for (const tChart& c : charts)
        if (!DrawChart(c).save(QString::fromStdString((out / c.File).string()), "PNG"))
            throw std::runtime_error("cannot write " + (out / c.File).string());

    std::ofstream html(out / "report.html", std::ios::trunc);
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Station report</title>\n"
         << "<style>body{font-family:sans-serif} table{border-collapse:collapse;margin-bottom:24px} "
            "td,th{border:1px solid #999;padding:2px 8px}</style></head><body>\n"
         << "<h1>Station report</h1>\n<p>Journal: " << Html(JournalFileOf(stationDir)) << "</p>\n";
    for (const tChart& c : charts)
        html << "<h2>" << Html(c.Title) << "</h2>\n<img src=\"" << c.File << "\" alt=\"" << Html(c.Title)
             << "\" width=\"" << CHART_WIDTH << "\" height=\"" << CHART_HEIGHT << "\">\n";
    html << "<h2>Tables</h2>\n<h3>First-pass yield per test</h3>\n"
         << YieldTable(byTest, false) << "<h3>First-pass yield per day</h3>\n"
         << YieldTable(byDay, true) << "<h3>Failures per function</h3>\n"
         << CountTable("Function", byFunction, "Failures") << "<h3>Failures per step</h3>\n"
         << CountTable("Step", byStep, "Failures") << "<h3>Ten most failing pins</h3>\n"
         << CountTable("Pin", pins, "Times named") << "</body></html>\n";
    if (!html)
        throw std::runtime_error("cannot write " + (out / "report.html").string());
    std::printf("report %s charts=%zu\n", (out / "report.html").string().c_str(), charts.size());
    return EXIT_CLEAN;
}
