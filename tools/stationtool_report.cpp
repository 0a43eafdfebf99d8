// stationtool report STATION_DIR --out DIR | report --line URL [--out DIR]   [filters]
// The quality engineer's report from the run journal: a summary of the runs, first-pass yield
// per test (and per station for a line) and its trend over the latest days, failures per
// function and per step, the failing pins as a Pareto chart, run time per day and per function;
// each a PNG chart drawn with Qt's painter offscreen, and one HTML page with the summary, the
// charts and the tables. A line's report reads the line's journal tables: every station's runs.
// The filters (--from, --to, --test, --station, --revision) choose the runs of every figure.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/JournalReader.h"
#include "journal/JournalSql.h"
#include "line/LineJournal.h"
#include "line/PgConnection.h"
#include "tools/HeadlessGui.h"
#include "tools/stationtool.h"

namespace {

constexpr int CHART_WIDTH = 800;
constexpr int CHART_HEIGHT = 400;
constexpr int MOST_FAILING_PINS = 10;
constexpr size_t RUN_TIME_DAYS = 10;  ///< the latest days the run time chart shows
constexpr size_t TREND_DAYS = 30;     ///< the latest days the yield trend shows

struct tBar {
    std::string Label;
    double Value;
};

enum class tChartKind {
    BARS,    ///< horizontal bars, one per row
    PARETO,  ///< vertical bars, most first, under their cumulative share (Cumulative)
    TREND,   ///< a line over the bars' values in their order (days, oldest first)
};

struct tChart {
    std::string File;  ///< PNG file name in the output folder
    std::string Title;
    std::string Unit;      ///< "%", "s" (seconds) or "" (a count)
    std::string Category;  ///< what the bars stand for: the label axis's title
    std::string Measure;   ///< what the bars' length says: the value axis's title
    std::vector<tBar> Bars;
    tChartKind Kind = tChartKind::BARS;
    std::string Period;              ///< under the title in place of the report's coverage, when not empty
    std::vector<double> Cumulative;  ///< PARETO: the running share of all failures, percent, beside Bars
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

/// The chart's title and, under it, the station and the period it covers.
void DrawHeading(QPainter& p, const tChart& chart, const std::string& coverage)
{
    QFont font("DejaVu Sans", 10);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 4, CHART_WIDTH, 24), Qt::AlignCenter, QString::fromStdString(chart.Title));
    QFont small("DejaVu Sans", 8);
    p.setFont(small);
    p.drawText(QRect(0, 26, CHART_WIDTH, 18), Qt::AlignCenter,
               QString::fromStdString(chart.Period.empty() ? coverage : chart.Period));
    p.setFont(font);
}

constexpr int PLOT_LEFT = 70;    ///< vertical charts: the left value axis
constexpr int PLOT_RIGHT = 60;   ///< room right of the plot: the Pareto's percent axis
constexpr int PLOT_BOTTOM = 64;  ///< under the plot: the labels and the axis title

/// A vertical value axis at x, 0 to most in steps, with its title turned along it; on the
/// right side its ticks and labels face right.
void DrawValueAxis(QPainter& p, int x, int top, int bottom, double most, double step, const QString& unit,
                   const QString& title, bool right)
{
    p.setPen(Qt::black);
    p.drawLine(x, top, x, bottom);
    for (double v = 0; v <= most + step / 1000; v += step) {
        const int y = bottom - static_cast<int>((bottom - top) * v / most);
        p.drawLine(right ? x : x - 4, y, right ? x + 4 : x, y);
        const QString text = QString::number(v, 'g', 4) + unit;
        p.drawText(right ? QRect(x + 6, y - 8, 50, 16) : QRect(x - 56, y - 8, 50, 16),
                   (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
    }
    p.save();
    p.translate(right ? CHART_WIDTH - 8 : 12, (top + bottom) / 2);
    p.rotate(right ? 90 : -90);
    p.drawText(QRect(-150, -8, 300, 16), Qt::AlignCenter, title);
    p.restore();
}

/// Grey lines across the plot at the value axis's ticks.
void DrawGrid(QPainter& p, int left, int right, int top, int bottom, double most, double step)
{
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    for (double v = step; v <= most + step / 1000; v += step) {
        const int y = bottom - static_cast<int>((bottom - top) * v / most);
        p.drawLine(left, y, right, y);
    }
}

/// The labels under a vertical chart's slots, elided to the slot, at most about twelve shown.
void DrawSlotLabels(QPainter& p, const tChart& chart, int left, double slot, int bottom)
{
    QFont small("DejaVu Sans", 8);
    p.setFont(small);
    p.setPen(Qt::black);
    const size_t every = std::max<size_t>(1, (chart.Bars.size() + 11) / 12);
    const int width = static_cast<int>(slot * static_cast<double>(every));
    for (size_t k = 0; k < chart.Bars.size(); k += every) {
        const int x = left + static_cast<int>(slot * (static_cast<double>(k) + 0.5));
        p.drawLine(x, bottom, x, bottom + 3);
        p.drawText(QRect(x - width / 2, bottom + 4, width, 14), Qt::AlignHCenter | Qt::AlignTop,
                   p.fontMetrics().elidedText(QString::fromStdString(chart.Bars[k].Label), Qt::ElideRight, width - 2));
    }
    p.setFont(QFont("DejaVu Sans", 10));
    p.drawText(QRect(left, bottom + 24, CHART_WIDTH - left - PLOT_RIGHT, 16), Qt::AlignCenter,
               QString::fromStdString(chart.Category));
}

/// A Pareto chart: a bar per name, most first, on the left count axis; over them the running
/// share of all failures as a line with its points on the right percent axis.
QImage DrawPareto(const tChart& chart, const std::string& coverage)
{
    QImage image(CHART_WIDTH, CHART_HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawHeading(p, chart, coverage);
    const int left = PLOT_LEFT;
    const int right = CHART_WIDTH - PLOT_RIGHT;
    const int top = CHART_TOP + 10;
    const int bottom = CHART_HEIGHT - PLOT_BOTTOM;
    double most = 1.0;
    for (const tBar& b : chart.Bars)
        most = std::max(most, b.Value);
    const double step = std::max(1.0, TickStep(most));
    most = std::ceil(most / step - 1e-9) * step;
    DrawGrid(p, left, right, top, bottom, most, step);
    DrawValueAxis(p, left, top, bottom, most, step, "", QString::fromStdString(chart.Measure), false);
    DrawValueAxis(p, right, top, bottom, 100.0, 20.0, " %", "Cumulative share of all failures", true);
    p.drawLine(left, bottom, right, bottom);
    if (chart.Bars.empty()) {
        p.drawText(QRect(left, top, right - left, 40), Qt::AlignCenter, "NO DATA");
        return image;
    }
    const double slot = static_cast<double>(right - left) / static_cast<double>(chart.Bars.size());
    QPolygonF line;
    for (size_t k = 0; k < chart.Bars.size(); ++k) {
        const int x = left + static_cast<int>(slot * static_cast<double>(k) + slot * 0.15);
        const int height = static_cast<int>((bottom - top) * chart.Bars[k].Value / most);
        p.fillRect(QRect(x, bottom - height, std::max(1, static_cast<int>(slot * 0.7)), height),
                   QColor(0xc0, 0x39, 0x2b));
        // The count inside a bar tall enough for it, so that the line's labels never cover it.
        const bool inside = height > 20;
        p.setPen(inside ? Qt::white : Qt::black);
        p.drawText(
            QRect(x - 10, inside ? bottom - height + 2 : bottom - height - 16, static_cast<int>(slot * 0.7) + 20, 14),
            Qt::AlignCenter, QString::number(chart.Bars[k].Value));
        const double share = k < chart.Cumulative.size() ? chart.Cumulative[k] : 0.0;
        line << QPointF(left + slot * (static_cast<double>(k) + 0.5), bottom - (bottom - top) * share / 100.0);
    }
    p.setPen(QPen(QColor(0x2c, 0x6f, 0xbb), 2));
    p.drawPolyline(line);
    p.setBrush(QColor(0x2c, 0x6f, 0xbb));
    QFont small("DejaVu Sans", 8);
    p.setFont(small);
    for (size_t k = 0; k < static_cast<size_t>(line.size()); ++k) {
        const QPointF& at = line[static_cast<int>(k)];
        p.setPen(QColor(0x2c, 0x6f, 0xbb));
        p.drawEllipse(at, 3, 3);
        const QString share = QString::number(chart.Cumulative[k], 'f', 0) + " %";
        const QRectF label(at.x() - 20, at.y() - 19, 40, 14);
        p.fillRect(label.adjusted(4, 0, -4, 0), QColor(255, 255, 255, 220));
        p.drawText(label, Qt::AlignCenter, share);
    }
    p.setBrush(Qt::NoBrush);
    DrawSlotLabels(p, chart, left, slot, bottom);
    return image;
}

/// A line over the bars' values in their order, a point per value, on a percent axis.
QImage DrawTrend(const tChart& chart, const std::string& coverage)
{
    QImage image(CHART_WIDTH, CHART_HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawHeading(p, chart, coverage);
    const int left = PLOT_LEFT;
    const int right = CHART_WIDTH - PLOT_RIGHT / 2;
    const int top = CHART_TOP + 10;
    const int bottom = CHART_HEIGHT - PLOT_BOTTOM;
    DrawGrid(p, left, right, top, bottom, 100.0, 20.0);
    DrawValueAxis(p, left, top, bottom, 100.0, 20.0, " %", QString::fromStdString(chart.Measure), false);
    p.drawLine(left, bottom, right, bottom);
    if (chart.Bars.empty()) {
        p.drawText(QRect(left, top, right - left, 40), Qt::AlignCenter, "NO DATA");
        return image;
    }
    const double slot = static_cast<double>(right - left) / static_cast<double>(chart.Bars.size());
    QPolygonF line;
    for (size_t k = 0; k < chart.Bars.size(); ++k)
        line << QPointF(left + slot * (static_cast<double>(k) + 0.5),
                        bottom - (bottom - top) * chart.Bars[k].Value / 100.0);
    p.setPen(QPen(QColor(0x2e, 0x8b, 0x57), 2));
    p.drawPolyline(line);
    p.setBrush(QColor(0x2e, 0x8b, 0x57));
    for (const QPointF& at : line)
        p.drawEllipse(at, 3, 3);
    p.setBrush(Qt::NoBrush);
    DrawSlotLabels(p, chart, left, slot, bottom);
    return image;
}

/// Horizontal bars, one per row, labelled on the left, valued on the right, over a value axis;
/// under the title the station and the period the chart covers.
QImage DrawChart(const tChart& chart, const std::string& coverage)
{
    if (chart.Kind == tChartKind::PARETO)
        return DrawPareto(chart, coverage);
    if (chart.Kind == tChartKind::TREND)
        return DrawTrend(chart, coverage);
    QImage image(CHART_WIDTH, CHART_HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawHeading(p, chart, coverage);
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

/// "FIRST to LAST", or the one day.
std::string Days(const std::string& first, const std::string& last)
{
    return first + (last != first ? " to " + last : "");
}

/// The filters given, "test DEMO, from 2026-03-01", empty without any.
std::string FilterText(const tJournalFilter& f)
{
    std::string text;
    const auto add = [&](const char* name, const std::string& value) {
        if (!value.empty())
            text += (text.empty() ? "" : ", ") + std::string(name) + " " + value;
    };
    add("from", f.From);
    add("to", f.To);
    add("test", f.Test);
    add("station", f.Station);
    add("program revision", f.Revision);
    return text;
}

/// "Station DIR, runs of FIRST to LAST (test DEMO)": whose runs, the days they started, the filters.
std::string Coverage(const std::string& whose, const tJournalSummary& sum, const tJournalFilter& filter)
{
    const std::string filters = FilterText(filter);
    return whose + (sum.FirstDay.empty() ? ", no runs" : ", runs of " + Days(sum.FirstDay, sum.LastDay)) +
           (filters.empty() ? "" : " (" + filters + ")");
}

/// A per-day chart's period line: which of the days it shows.
std::string LatestDays(const std::string& whose, const std::vector<std::string>& shown, size_t of)
{
    if (shown.empty())
        return whose + ", no days";
    return whose + ", " + Days(shown.front(), shown.back()) + ": " +
           (shown.size() < of ? "the latest " + std::to_string(shown.size()) + " of " + std::to_string(of) + " days"
                              : "every day, " + std::to_string(of));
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

/// Names and their failures, with their total (so that per function and per step compare).
std::string CountTable(const std::string& heading, const std::vector<tJournalCount>& counts, const std::string& what)
{
    std::string t = "<table><tr><th>" + Html(heading) + "</th><th>" + Html(what) + "</th></tr>\n";
    int total = 0;
    for (const tJournalCount& c : counts) {
        t += "<tr><td>" + Html(c.Name) + "</td><td>" + std::to_string(c.Failures) + "</td></tr>\n";
        total += c.Failures;
    }
    return t + "<tr><th>Total</th><th>" + std::to_string(total) + "</th></tr>\n</table>\n";
}

std::string Percent(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", value);
    return text;
}

/// The pins of the Pareto chart: times named, share of all namings, running share.
std::string ParetoTable(const std::vector<tJournalCount>& pins, const std::vector<double>& cumulative, int total)
{
    std::string t = "<table><tr><th>Pin</th><th>Times named</th><th>Share</th><th>Cumulative</th></tr>\n";
    for (size_t k = 0; k < pins.size(); ++k)
        t += "<tr><td>" + Html(pins[k].Name) + "</td><td>" + std::to_string(pins[k].Failures) + "</td><td>" +
             Percent(total > 0 ? 100.0 * pins[k].Failures / total : 0.0) + "</td><td>" + Percent(cumulative[k]) +
             "</td></tr>\n";
    return t + "<tr><th>All pins</th><th>" + std::to_string(total) + "</th><th></th><th></th></tr>\n</table>\n";
}

/// The summary block: the runs, the parts, the first-pass yield, the period, the revisions.
std::string SummaryTable(const tJournalSummary& sum, const tJournalFilter& filter)
{
    const auto row = [](const std::string& name, const std::string& value) {
        return "<tr><th>" + Html(name) + "</th><td>" + Html(value) + "</td></tr>\n";
    };
    std::string revisions;
    for (const std::string& r : sum.Revisions)
        revisions += (revisions.empty() ? "" : ", ") + (r.empty() ? std::string("(none recorded)") : r);
    const std::string filters = FilterText(filter);
    std::string t = "<table class=\"summary\">\n";
    t += row("Runs", std::to_string(sum.Runs));
    t += row("Parts", std::to_string(sum.Parts));
    t += row("Passed", std::to_string(sum.Passed));
    t += row("Failed", std::to_string(sum.Failed));
    t += row("Aborted", std::to_string(sum.Aborted));
    if (sum.Incomplete > 0)
        t += row("Incomplete", std::to_string(sum.Incomplete));
    t += row("First-pass yield", (sum.FirstRuns > 0 ? Percent(100.0 * sum.FirstPassed / sum.FirstRuns) : "-") + " (" +
                                     std::to_string(sum.FirstPassed) + " of " + std::to_string(sum.FirstRuns) +
                                     " parts passed at their first run)");
    t += row("Period", sum.FirstDay.empty() ? "no runs" : Days(sum.FirstDay, sum.LastDay));
    t += row("Program revisions", !sum.RevisionsKnown ? "unknown (the journal records none)"
                                  : revisions.empty() ? "none"
                                                      : revisions);
    if (!filters.empty())
        t += row("Filters", filters);
    return t + "</table>\n";
}

/// The first-pass yield per day over every test, oldest day first.
std::vector<tJournalCount> YieldPerDay(const std::vector<tJournalCount>& byDayAndTest)
{
    std::map<std::string, tJournalCount> days;
    for (const tJournalCount& c : byDayAndTest) {
        tJournalCount& d = days[c.Day];
        d.Name = d.Day = c.Day;
        d.Runs += c.Runs;
        d.Passed += c.Passed;
        d.Failures += c.Failures;
    }
    std::vector<tJournalCount> rows;
    for (const auto& [day, c] : days)
        rows.push_back(c);
    return rows;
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
template <typename Row>
std::vector<Row> Tail(std::vector<Row> rows, size_t n)
{
    if (rows.size() > n)
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(n));
    return rows;
}

/// The rows' names (days), in their order.
template <typename Row>
std::vector<std::string> Names(const std::vector<Row>& rows)
{
    std::vector<std::string> names;
    for (const Row& r : rows)
        names.push_back(r.Name);
    return names;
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
void WriteReport(IJournalSource& reader, const tReportScope& scope, const tJournalFilter& filter,
                 const std::filesystem::path& out)
{
    if (!filter.Empty())
        reader.SetFilter(filter);
    const tJournalSummary summary = reader.Summary();
    const std::vector<tJournalCount> byStation = reader.YieldByStation();
    const std::vector<tJournalCount> byTest = reader.YieldByTest();
    const std::vector<tJournalCount> byDay = reader.YieldByDay();
    const std::vector<tJournalCount> perDay = YieldPerDay(byDay);
    const std::vector<tJournalCount> byFunction = reader.FailuresByFunction();
    const std::vector<tJournalCount> byStep = reader.FailuresByStep();
    const std::vector<tJournalCount> allPins = reader.MostFailingPins(0);
    const std::vector<tJournalTime> runTimes = reader.RunTimeByDay();
    const std::vector<tJournalTime> functionTimes = reader.TimeByFunction();

    // The Pareto's running share is of every pin's namings, so the line ends short of 100 %
    // when more pins fail than the chart shows.
    int pinTotal = 0;
    for (const tJournalCount& c : allPins)
        pinTotal += c.Failures;
    const std::vector<tJournalCount> pins = Head(allPins, MOST_FAILING_PINS);
    std::vector<double> cumulative;
    int running = 0;
    for (const tJournalCount& c : pins) {
        running += c.Failures;
        cumulative.push_back(pinTotal > 0 ? 100.0 * running / pinTotal : 0.0);
    }
    const std::vector<tJournalCount> trendDays = Tail(perDay, TREND_DAYS);
    const std::vector<tJournalTime> timeDays = Tail(runTimes, RUN_TIME_DAYS);
    const std::string filters = FilterText(filter);
    const std::string whose = scope.Whose + (filters.empty() ? "" : " (" + filters + ")");

    std::vector<tChart> charts;
    if (scope.PerStation)
        charts.push_back({"yield-by-station.png",
                          "First-pass yield per station",
                          "%",
                          "Station",
                          "Parts passed at their first run on the line",
                          Bars(Head(byStation, 10), true, false),
                          tChartKind::BARS,
                          "",
                          {}});
    std::vector<tChart> journalCharts = {
        {"yield-by-test.png",
         "First-pass yield per test",
         "%",
         "Test",
         "Parts passed at their first run",
         Bars(Head(byTest, 10), true, false),
         tChartKind::BARS,
         "",
         {}},
        {"yield-by-day.png",
         "First-pass yield per day",
         "%",
         "Day",
         "First-pass yield",
         {},
         tChartKind::TREND,
         LatestDays(whose, Names(trendDays), perDay.size()),
         {}},
        {"failures-by-function.png",
         "Failures per function",
         "",
         "Function",
         "Failed executions",
         Bars(Head(byFunction, 10), false, false),
         tChartKind::BARS,
         "",
         {}},
        {"failures-by-step.png",
         "Failures per step",
         "",
         "Function.step prompt",
         "Functions it failed",
         Bars(Head(byStep, 10), false, false),
         tChartKind::BARS,
         "",
         {}},
        {"failing-pins.png", "Failing pins (Pareto)", "", "Pin", "Times named by a diagnosis", Bars(pins, false, false),
         tChartKind::PARETO, "", cumulative},
        {"run-time-by-day.png",
         "Run time per day",
         "s",
         "Day",
         "Seconds per complete run",
         SecondsPerRun(timeDays),
         tChartKind::BARS,
         LatestDays(whose, Names(timeDays), runTimes.size()),
         {}},
        {"time-by-function.png",
         "Where a run's time goes",
         "s",
         "Function",
         "Seconds per run in the function",
         SecondsPerRun(functionTimes),
         tChartKind::BARS,
         "",
         {}},
    };
    for (const tJournalCount& d : trendDays)
        journalCharts[1].Bars.push_back({d.Day.substr(5), Yield(d)});  // "MM-DD" under the point
    charts.insert(charts.end(), journalCharts.begin(), journalCharts.end());
    const std::string coverage = Coverage(scope.Whose, summary, filter);
    std::filesystem::create_directories(out);
    const std::unique_ptr<QGuiApplication> app = HeadlessGui();
    for (const tChart& c : charts)
        if (!DrawChart(c, coverage).save(QString::fromStdString((out / c.File).string()), "PNG"))
            throw std::runtime_error("cannot write " + (out / c.File).string() + ": check that the folder is writable");

    std::ofstream html(out / "report.html", std::ios::trunc);
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << Html(scope.Title) << "</title>\n"
         << "<style>body{font-family:sans-serif} table{border-collapse:collapse;margin-bottom:24px} "
            "td,th{border:1px solid #999;padding:2px 8px} table.summary th{text-align:left}</style></head><body>\n"
         << "<h1>" << Html(scope.Title) << "</h1>\n<p>" << Html(coverage) << "</p>\n<p>" << Html(scope.Source)
         << "</p>\n<h2>Summary</h2>\n"
         << SummaryTable(summary, filter);
    for (const tChart& c : charts)
        html << "<h2>" << Html(c.Title) << "</h2>\n"
             << (c.Period.empty() ? "" : "<p>" + Html(c.Period) + "</p>\n") << "<img src=\"" << c.File << "\" alt=\""
             << Html(c.Title) << "\" width=\"" << CHART_WIDTH << "\" height=\"" << CHART_HEIGHT << "\">\n";
    html << "<h2>Tables</h2>\n";
    if (scope.PerStation)
        html << "<h3>First-pass yield per station</h3>\n" << YieldTable(byStation, false, "Station");
    html << "<h3>First-pass yield per test</h3>\n"
         << YieldTable(byTest, false) << "<h3>First-pass yield per day</h3>\n"
         << YieldTable(perDay, false, "Day") << "<h3>First-pass yield per day and test</h3>\n"
         << YieldTable(byDay, true) << "<h3>Failures per function</h3>\n"
         << CountTable("Function", byFunction, "Failures") << "<h3>Failures per step</h3>\n"
         << CountTable("Step", byStep, "Failures") << "<h3>Failing pins</h3>\n"
         << ParetoTable(pins, cumulative, pinTotal) << "<h3>Run time per day</h3>\n"
         << TimeTable("Day", runTimes) << "<h3>Time per function</h3>\n"
         << TimeTable("Function", functionTimes) << "</body></html>\n";
    if (!html)
        throw std::runtime_error("cannot write " + (out / "report.html").string() +
                                 ": check that the folder is writable");
    std::printf("report %s charts=%zu runs=%d parts=%d passed=%d failed=%d aborted=%d first-pass=%d/%d\n",
                (out / "report.html").string().c_str(), charts.size(), summary.Runs, summary.Parts, summary.Passed,
                summary.Failed, summary.Aborted, summary.FirstPassed, summary.FirstRuns);
}

/// A day as the filters take it: "YYYY-MM-DD", a date of the calendar.
bool IsDay(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (const size_t k : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[k] < '0' || text[k] > '9')
            return false;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 && day >= 1 && day <= length[month - 1];
}

/// The report's arguments that parse but make no report, as a usage error naming the problem.
void CheckReportArguments(const tToolArguments& a)
{
    if (a.StationDir.empty() == a.Url.empty())
        throw tUsageError("give STATION_DIR or --line URL, one of them");
    if (!a.StationDir.empty() && a.Out.empty())
        throw tUsageError("report " + a.StationDir + ": --out DIR names the folder the report is written to");
    for (const auto& [option, day] : {std::pair{"--from", a.Filter.From}, std::pair{"--to", a.Filter.To}})
        if (!day.empty() && !IsDay(day))
            throw tUsageError(std::string(option) + " " + day + ": not a day; write it as YYYY-MM-DD, e.g. " + option +
                              " 2026-03-01");
    if (!a.Filter.From.empty() && !a.Filter.To.empty() && a.Filter.From > a.Filter.To)
        throw tUsageError("--from " + a.Filter.From + " is after --to " + a.Filter.To +
                          ": give the first day, then the last");
}

int RunJournalReport(const std::string& stationDir, const std::string& out, const tJournalFilter& filter)
{
    if (!std::filesystem::is_directory(stationDir))
        throw std::runtime_error("no station folder " + stationDir +
                                 ": give the folder that holds the station's station.ini and journal");
    const std::string file = JournalFileOf(stationDir);
    if (!std::filesystem::exists(file))
        throw std::runtime_error("no journal yet: " + file + "; the station writes it at its first run");
    std::unique_ptr<tJournalReader> reader;
    try {
        reader = std::make_unique<tJournalReader>(file);
    } catch (const tJournalError& e) {
        throw std::runtime_error("cannot read the journal " + file + " (" + e.what() +
                                 "); check that station.ini's [Station] JournalFile names the station's journal");
    }
    WriteReport(*reader,
                {"Station report", "Station " + std::filesystem::absolute(stationDir).lexically_normal().string(),
                 "Journal: " + file, false},
                filter, out);
    return EXIT_CLEAN;
}

int RunLineReport(const std::string& url, const std::string& out, const tJournalFilter& filter)
{
    tPgConnection server(url);
    tPgTransaction snapshot(server, LINE_READ_SNAPSHOT);
    tLineJournalReader reader(server);
    const std::string& name = server.Name();  // "line server HOST:PORT/DB"
    WriteReport(reader, {"Line report", "L" + name.substr(1), "Journal: the line's journal tables on " + name, true},
                filter, out);
    return EXIT_CLEAN;
}
}  // namespace

void ReportOptions(CLI::App& command, tToolArguments& a)
{
    CLI::Option* station = command.add_option("STATION_DIR", a.StationDir, "The station folder");
    command.add_option("--line", a.Url, "The line's journal on its server, every station's runs")
        ->excludes(station)
        ->check(NOT_EMPTY);
    command
        .add_option("--out", a.Out,
                    std::string("The folder the report is written to (a station's report needs it; the line's "
                                "goes to ") +
                        LINE_REPORT_FOLDER + " without it)")
        ->check(NOT_EMPTY);
    command.add_option("--from", a.Filter.From, "Only the runs from this day, YYYY-MM-DD")->check(NOT_EMPTY);
    command.add_option("--to", a.Filter.To, "Only the runs up to this day, YYYY-MM-DD")->check(NOT_EMPTY);
    command.add_option("--test", a.Filter.Test, "Only the runs of this test")->check(NOT_EMPTY);
    command.add_option("--station", a.Filter.Station, "Only the runs of this station")->check(NOT_EMPTY);
    command.add_option("--revision", a.Filter.Revision, "Only the runs judged by this program revision")
        ->check(NOT_EMPTY);
}

int RunReport(const tToolArguments& a)
{
    CheckReportArguments(a);
    if (!a.Url.empty())
        return RunLineReport(a.Url, a.Out.empty() ? LINE_REPORT_FOLDER : a.Out, a.Filter);
    return RunJournalReport(a.StationDir, a.Out, a.Filter);
}
