#include "records/BandedReport.h"

#include "records/PagePainter.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <climits>

namespace records {

namespace {

// Band heights are given to a hundredth of a millimetre; sums of them must not lose an exact
// fit to binary rounding.
constexpr double kFitSlack = 1e-6;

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

std::pair<int, int> BandedReport::RowsPerPage(int rowCount) const {
    // Three pages of rows show the first page's rows and those of every later page.
    constexpr int kSample = 4096;
    const QList<LaidOutPage> sample = Layout(qMin(qMax(rowCount, 0), kSample));
    auto details = [&](int page) {
        int count = 0;
        for (const PlacedBand& placed : sample.value(page).bands)
            if (placed.row >= 0) ++count;
        return count;
    };
    const int first = details(0);
    const int later = sample.size() > 1 ? details(1) : kSample;
    return {first, qMax(later, 1)};
}

int BandedReport::PageCount(int rowCount) const {
    rowCount = qMax(rowCount, 0);
    if (rowCount == 0 || FirstBand(BandKind::Detail) < 0) return int(Layout(rowCount).size());
    const auto [first, later] = RowsPerPage(rowCount);
    if (rowCount <= first) return 1;
    return 1 + int((qint64(rowCount) - first + later - 1) / later);
}

LaidOutPage BandedReport::LayoutPage(int rowCount, int page) const {
    rowCount = qMax(rowCount, 0);
    if (page < 0 || page >= PageCount(rowCount)) return {};
    if (rowCount == 0 || FirstBand(BandKind::Detail) < 0) return Layout(rowCount).value(page);
    return PageOf(rowCount, page, RowsPerPage(rowCount));
}

LaidOutPage BandedReport::PageOf(int rowCount, int page, std::pair<int, int> perPage) const {
    const auto [first, later] = perPage;
    if (page == 0) return Layout(qMin(rowCount, first)).value(0);
    // A later page: the column header, then its rows, as Layout places them.
    const int header = FirstBand(BandKind::ColumnHeader);
    const int detail = FirstBand(BandKind::Detail);
    const int firstRow = first + (page - 1) * later;
    const int rows = qMin(later, rowCount - firstRow);
    LaidOutPage laidOut;
    double y = this->page.margins(QPageLayout::Millimeter).top();
    if (header >= 0) {
        laidOut.bands.append({header, y, -1});
        y += bands[header].height;
    }
    for (int i = 0; i < rows; ++i) {
        laidOut.bands.append({detail, y, firstRow + i});
        y += bands[detail].height;
    }
    return laidOut;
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
    return Render(device, rows, 0, INT_MAX);
}

int BandedReport::Render(QPagedPaintDevice& device, const RowSource& rows, int first, int last,
                         const std::function<void(int)>& progress) const {
    const int rowCount = rows.RowCount();
    const int pages = PageCount(rowCount);
    first = qMax(first, 0);
    last = qMin(last, pages - 1);
    if (first > last) return 0;
    // The report's paper and margins, keeping what the device cannot print (a printer's
    // hardware margins), which the texts must stay clear of.
    QPageLayout layout = page;
    QPageLayout hardware = device.pageLayout();
    hardware.setUnits(QPageLayout::Millimeter);
    layout.setMinimumMargins(hardware.minimumMargins());
    device.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&device)) return 0;
    int painted = 0;
    PagePainter pagePainter(*this, device, rows);
    const bool regular = rowCount > 0 && FirstBand(BandKind::Detail) >= 0;
    const std::pair<int, int> perPage = regular ? RowsPerPage(rowCount) : std::pair(0, 1);
    try {
        for (int p = first; p <= last; ++p) {
            if (p > first) device.newPage();
            pagePainter.Paint(painter,
                              regular ? PageOf(rowCount, p, perPage) : LayoutPage(rowCount, p));
            ++painted;
            if (progress) progress(painted);
        }
    } catch (...) {
        painter.end();
        throw;
    }
    painter.end();
    return painted;
}

void BandedReport::PaintPage(QPainter& painter, const QPaintDevice& device,
                             const LaidOutPage& laidOut, const RowSource& rows) const {
    PagePainter(*this, device, rows).Paint(painter, laidOut);
}

} // namespace records
