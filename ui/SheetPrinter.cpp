/*
 * Renders a screen model onto one A4 page with QPainter. PrintSheetToPdf prints to the default
 * printer, or to a PDF file at the given path when none exists. It then draws each shown element
 * in model order, so later elements paint over earlier ones. Positions are relative to parents and
 * resolved by adding up the parent chain. Grids become equal-width cells in 18-pixel rows; other
 * elements become a filled rectangle with their caption.
 */
#include "ui/SheetPrinter.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {
QColor ToQColor(uint32_t c)
{
    // Red sits in the low byte, then green, then blue: 0x00FF8000 gives red 0x00, green 0x80, blue
    // 0xFF.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QPoint Origin(const tScreenModel& model, const tScreenElement& e)
{
    QPoint p(e.Left, e.Top);
    // Adds each ancestor's Left and Top until a Parent is empty: an element at (5,5) in a panel at
    // (100,40) lands at (105,45).
    for (std::string n = e.Parent; !n.empty(); n = model[n].Parent)
        p += QPoint(model[n].Left, model[n].Top);
    return p;
}

void DrawGrid(QPainter& p, const QRect& r, const tScreenElement& e)
{
    if (e.Cells.empty())
        return;
    const int rowHeight = 18;
    int top = r.top();
    for (const auto& row : e.Cells) {
        // Each row divides the full width by its own cell count, so 600 px with 4 cells gives 150
        // each. Rows of different lengths get different widths, and the remainder pixels of the
        // integer division stay blank at the right.
        const int width = row.empty() ? 0 : r.width() / static_cast<int>(row.size());
        for (size_t c = 0; c < row.size(); ++c) {
            const QRect cell(r.left() + static_cast<int>(c) * width, top, width, rowHeight);
            p.drawRect(cell);
            p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(row[c]));
        }
        top += rowHeight;
    }
}

void DrawElement(QPainter& p, const tScreenModel& model, const tScreenElement& e)
{
    const QRect r(Origin(model, e), QSize(e.Width, e.Height));
    p.fillRect(r, ToQColor(e.Color));
    p.setPen(ToQColor(e.FontColor));
    if (e.Kind == tElementKind::Grid)
        return DrawGrid(p, r, e);
    if (e.Kind == tElementKind::Button)
        p.drawRect(r);
    // Wrapped text starts at the top left; otherwise the caption is centred both ways.
    const int flags = (e.WordWrap ? Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop : Qt::AlignCenter);
    p.drawText(r.adjusted(4, 2, -4, -2), flags, QString::fromStdString(e.Caption));
}
}  // namespace

bool PrintSheetToPdf(const tScreenModel& sheet, const std::string& pdfPath)
{
    // The system's default printer when one is set up, else a PDF file.
    QPrinter printer(QPrinter::ScreenResolution);
    // With a default printer the PDF path is unused and the page goes to that printer.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdfPath));
    }
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName("INSPECTION SHEET");
    QPainter p;
    if (!p.begin(&printer))
        return false;
    QFont font("DejaVu Sans");
    font.setPointSize(8);
    p.setFont(font);
    for (const auto& name : sheet.Order())
        if (sheet.Shown(name))
            DrawElement(p, sheet, sheet[name]);
    // The result of end() tells whether the page was finished.
    return p.end();
}
