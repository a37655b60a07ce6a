#include "BandedReport.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

namespace report {

namespace {

// Band heights are given to a hundredth of a millimetre; sums of them must not lose an exact
// fit to binary rounding.
constexpr double kFitSlack = 1e-6;

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

constexpr double kMmPerInch = 25.4;

} // namespace

int BandedReport::FirstBand(BandKind kind) const {
    for (int i = 0; i < bands.size(); ++i)
        if (bands[i].kind == kind) return i;
    return -1;
}

QList<LaidOutPage> BandedReport::Layout(int rowCount) const {
    const int title = FirstBand(BandKind::Title);
    const int header = FirstBand(BandKind::ColumnHeader);
    const int detail = FirstBand(BandKind::Detail);
    rowCount = qMax(rowCount, 0);
    if (rowCount == 0 && !printIfEmpty) return {};

    const QMarginsF margins = page.margins(QPageLayout::Millimeter);
    const double top = margins.top();
    const double bottom = page.fullRect(QPageLayout::Millimeter).height() - margins.bottom();
    // The column header heads columns of rows; a report without rows shows none.
    const bool withHeader = header >= 0 && rowCount > 0;

    QList<LaidOutPage> pages(1);
    double y = top;
    auto place = [&](int band, int row) {
        pages.last().bands.append({band, y, row});
        y += bands[band].height;
    };
    // Set once the page holds more than a column header, so that a detail band taller than the
    // page starts a page of its own and overflows it instead of leaving empty pages behind.
    bool filled = false;
    if (title >= 0) {
        place(title, -1);
        filled = true;
    }
    if (withHeader) place(header, -1);
    if (detail < 0) return pages;

    const int details = rowCount > 0 ? rowCount : 1;
    for (int i = 0; i < details; ++i) {
        if (filled && y + bands[detail].height > bottom + kFitSlack) {
            pages.append(LaidOutPage());
            y = top;
            if (withHeader) place(header, -1);
        }
        place(detail, rowCount > 0 ? i : -1);
        filled = true;
    }
    return pages;
}

QList<PlacedItem> BandedReport::Items(const PlacedBand& placed, const RowSource& rows) const {
    QList<PlacedItem> items;
    if (placed.band < 0 || placed.band >= bands.size()) return items;
    const Band& band = bands[placed.band];
    const QPointF origin(page.margins(QPageLayout::Millimeter).left(), placed.top);
    for (const TextControl& control : band.controls) {
        QString text = control.caption;
        if (!control.field.isEmpty())
            text = placed.row >= 0 ? rows.Text(placed.row, control.field) : QString();
        items.append(
            {control.name, control.rect.translated(origin), text, control.font.value_or(font)});
    }
    return items;
}

int BandedReport::Render(QPagedPaintDevice& device, const RowSource& rows) const {
    const QList<LaidOutPage> pages = Layout(rows.RowCount());
    if (pages.isEmpty()) return 0;
    device.setPageLayout(page);
    QPainter painter;
    if (!painter.begin(&device)) return 0;

    // The painter's origin is the device's own idea of the printable corner, which may differ
    // from ours when a printer cannot print as close to the edge; placing from the paper's corner
    // keeps every band where it was designed.
    const QPageLayout used = device.pageLayout();
    const QPointF origin = used.mode() == QPageLayout::FullPageMode
                               ? QPointF()
                               : used.paintRect(QPageLayout::Millimeter).topLeft();
    const double sx = device.logicalDpiX() / kMmPerInch;
    const double sy = device.logicalDpiY() / kMmPerInch;
    auto toDevice = [&](const QRectF& mm) {
        return QRectF((mm.left() - origin.x()) * sx, (mm.top() - origin.y()) * sy, mm.width() * sx,
                      mm.height() * sy);
    };
    const double bandLeft = page.margins(QPageLayout::Millimeter).left();

    for (int p = 0; p < pages.size(); ++p) {
        if (p > 0) device.newPage();
        for (const PlacedBand& placed : pages[p].bands) {
            painter.fillRect(
                toDevice(QRectF(bandLeft, placed.top, bandWidth, bands[placed.band].height)),
                bandColor);
            for (const PlacedItem& item : Items(placed, rows)) {
                painter.setFont(item.font);
                // Sized to the text as it sets on this device, so that nothing wraps or is cut.
                const QFontMetricsF metrics(item.font, &device);
                const QSizeF natural =
                    metrics.boundingRect(QRectF(0, 0, 1e9, 1e9), Qt::AlignLeft, item.text).size();
                QRectF box = toDevice(item.rect);
                box.setWidth(qMax(box.width(), natural.width()));
                box.setHeight(qMax(box.height(), natural.height()));
                painter.fillRect(box, Qt::white);
                painter.setPen(Qt::black);
                painter.drawText(box, kTextFlags, item.text);
            }
        }
    }
    painter.end();
    return int(pages.size());
}

} // namespace report
