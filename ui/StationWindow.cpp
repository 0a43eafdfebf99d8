/*
 * A QWidget that paints a tScreenModel and turns input into station events posted to the pump. The
 * pump's Poll calls RefreshChanged, which queues repaints for the model's changed areas.
 * paintEvent then redraws, in model order, only the shown elements touching the requested region.
 * Keys become KeyDown and KeyPress events, a click on the topmost shown button becomes a Click
 * event, and closing sets the pump's closing flag. The window holds only references to the model
 * and the pump, so both must outlive it.
 */
#include "ui/StationWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

#include "ui/QtEventPump.h"

namespace {
QColor ToQColor(uint32_t c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QFont FontOf(const tScreenElement& e, bool bold)
{
    QFont f("DejaVu Sans");
    // A FontSize of 0 or less falls back to 12 pt.
    f.setPointSize(e.FontSize > 0 ? e.FontSize : 12);
    f.setBold(bold);
    return f;
}
/// A string grid: the header row on gray, every cell framed, its text 2 pixels in from the
/// cell's corner in the cell's colour, a row's background where the model gives one.
void DrawGrid(QPainter& p, const tScreenElement& e, const QRect& area)
{
    p.fillRect(area, ToQColor(e.Color));
    QFont font = FontOf(e, false);
    font.setUnderline(true);
    p.setFont(font);
    for (size_t row = 0; row < e.Cells.size(); ++row) {
        int left = area.left();
        // Rows have a fixed height: with RowHeight 20, row 2 starts 40 px below the area's top.
        const int top = area.top() + static_cast<int>(row) * e.RowHeight;
        // Columns come from ColWidths, not from the cells. A row with fewer cells leaves the
        // remaining columns blank, and cells beyond ColWidths are not drawn.
        for (size_t col = 0; col < e.ColWidths.size(); ++col) {
            const QRect cell(left, top, e.ColWidths[col], e.RowHeight);
            left += e.ColWidths[col];
            // The header row is always silver. RowColors is indexed by the same row number, so its
            // entry 0 is never used.
            if (row == 0)
                p.fillRect(cell, ToQColor(clSilver));
            else if (row < e.RowColors.size())
                p.fillRect(cell, ToQColor(e.RowColors[row]));
            p.setPen(Qt::black);
            // Shrinking by one pixel keeps the 1-pixel frame inside the cell's width and height.
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            // A cell with no colour entry gets black text.
            const uint32_t colour =
                row < e.CellColors.size() && col < e.CellColors[row].size() ? e.CellColors[row][col] : clBlack;
            p.setPen(ToQColor(colour));
            const QString text = col < e.Cells[row].size() ? QString::fromStdString(e.Cells[row][col]) : QString();
            p.drawText(cell.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
}
}  // namespace

tStationWindow::tStationWindow(tScreenModel& model, tQtEventPump& pump) : FModel(model), FPump(pump)
{
    setWindowTitle(QString::fromStdString(model.WindowCaption));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(model.ScreenWidth, model.ScreenHeight);
}

QPoint tStationWindow::Origin(const tScreenElement& e) const
{
    QPoint p(e.Left, e.Top);
    for (std::string n = e.Parent; !n.empty();) {
        // The const lookup reads a parent without marking it changed, the same way paintEvent
        // reads elements.
        const auto& parent = std::as_const(FModel)[n];
        p += QPoint(parent.Left, parent.Top);
        n = parent.Parent;
    }
    return p;
}

void tStationWindow::DrawElement(QPainter& p, const tScreenElement& e)
{
    const QRect r(Origin(e), QSize(e.Width, e.Height));
    const QString caption = QString::fromStdString(e.Caption);
    switch (e.Kind) {
    case tElementKind::Panel:
        p.fillRect(r, ToQColor(e.Color));
        break;
    case tElementKind::Grid:
        DrawGrid(p, e, r);
        break;
    case tElementKind::Label: {
        p.fillRect(r, ToQColor(e.Color));
        p.setPen(ToQColor(e.FontColor));
        p.setFont(FontOf(e, true));
        const int flags = Qt::AlignHCenter | Qt::AlignVCenter | (e.WordWrap ? Qt::TextWordWrap : 0);
        // Label text is inset 16 px at the sides and 4 px at the top and bottom.
        p.drawText(r.adjusted(16, 4, -16, -4), flags, caption);
        break;
    }
    case tElementKind::Button: {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        const QColor base = ToQColor(e.Color);
        // The button shades from 135% brightness of its colour at the top to the colour divided by
        // 1.2 at the bottom.
        g.setColorAt(0, base.lighter(135));
        g.setColorAt(1, base.darker(120));
        QPainterPath path;
        // The 8-pixel rounded corners are drawn with a 2-pixel pen, which reaches just outside the
        // element's rectangle.
        path.addRoundedRect(QRectF(r), 8, 8);
        p.fillPath(path, g);
        p.setPen(QPen(Qt::black, 2));
        p.drawPath(path);
        p.setPen(ToQColor(e.FontColor));
        p.setFont(FontOf(e, true));
        p.drawText(r, Qt::AlignCenter, caption);
        break;
    }
    case tElementKind::Lamp:
        p.setBrush(ToQColor(e.Color));
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(r);
        p.setPen(Qt::black);
        p.setFont(FontOf(e, true));
        p.drawText(r, Qt::AlignCenter, caption);
        break;
    }
}

void tStationWindow::RefreshChanged()
{
    for (const tScreenArea& a : FModel.TakeChangedAreas())
        update(QRect(a.Left, a.Top, a.Width, a.Height).adjusted(-2, -2, 2, 2));  // pen and rounding
}

void tStationWindow::paintEvent(QPaintEvent* event)
{
    // Only the elements that reach into the region Qt asks for; it clips the rest.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRegion& region = event->region();
    // WA_OpaquePaintEvent stops Qt from clearing the background, so the region is blacked out
    // first to cover hidden or moved elements.
    p.fillRect(region.boundingRect(), Qt::black);
    for (const auto& name : FModel.Order()) {
        if (!FModel.Shown(name))
            continue;
        const tScreenArea a = FModel.AreaOf(name);
        // An element is drawn when its area, grown by the same 2 px as in RefreshChanged, touches
        // the region.
        if (region.intersects(QRect(a.Left, a.Top, a.Width, a.Height).adjusted(-2, -2, 2, 2)))
            DrawElement(p, std::as_const(FModel)[name]);  // reading does not mark it changed
    }
}

void tStationWindow::keyPressEvent(QKeyEvent* e)
{
    // One key can post both events, in this order. Shift+8 on the main keyboard gives KeyDown '8'
    // with Shift, then KeyPress '*'. Shift alone gives only a KeyDown.
    const tMappedKey m = MapQtKey(e->key(), e->modifiers(), e->text());
    if (m.Key != 0) {
        tStationEvent down;
        down.Kind = tStationEvent::KeyDown;
        down.Key = m.Key;
        down.Shift = m.Shift;
        FPump.Post(down);
    }
    if (m.Char != 0) {
        tStationEvent press;
        press.Kind = tStationEvent::KeyPress;
        press.Char = m.Char;
        FPump.Post(press);
    }
}

void tStationWindow::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    const auto& order = FModel.Order();
    // Searching from the end of the order tests the button painted last first. Where buttons
    // overlap, only that one gets the single Click; clicks outside every button post nothing.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const auto& el = FModel[*it];
        if (el.Kind != tElementKind::Button || !FModel.Shown(el.Name))
            continue;
        // The hit test uses the full rectangle, so the rounded corners count too.
        if (QRect(Origin(el), QSize(el.Width, el.Height)).contains(at)) {
            tStationEvent click;
            click.Kind = tStationEvent::Click;
            click.Button = el.Name;
            FPump.Post(click);
            return;
        }
    }
}

void tStationWindow::closeEvent(QCloseEvent* e)
{
    // The flag set here ends the RunSheetWindow loop on its next check.
    FPump.RequestClose();
    e->accept();
}

bool tStationWindow::SaveScreenshot(const QString& path)
{
    // grab() renders the widget through paintEvent into a pixmap; false when saving the file
    // fails.
    return grab().save(path, "PNG");
}
