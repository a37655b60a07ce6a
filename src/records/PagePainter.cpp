#include "records/PagePainter.h"

#include <QPagedPaintDevice>
#include <QPainter>

namespace records {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
// An estimate from single characters' advances leaves out kerning; within this share of the
// room on either side the text is measured whole.
constexpr double kEstimateSlack = 0.97;

bool IsOneLine(const QString& text) {
    for (const QChar c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

} // namespace

double PagePainter::RightLimit(double bandRight, double paperWidth, double hardwareRightMargin) {
    return qMin(bandRight, paperWidth - qMax(0.0, hardwareRightMargin));
}

PagePainter::PagePainter(const BandedReport& report, const QPaintDevice& device,
                         const RowSource& rows)
    : report_(report), rows_(rows) {
    // The painter's origin is the device's own idea of the printable corner, which may differ
    // from ours when a printer cannot print as close to the edge; placing from the paper's
    // corner keeps every band where it was designed.
    double paperWidth = report.page.fullRect(QPageLayout::Millimeter).width();
    double hardwareRight = 0;
    if (const auto* paged = dynamic_cast<const QPagedPaintDevice*>(&device)) {
        const QPageLayout used = paged->pageLayout();
        if (used.mode() != QPageLayout::FullPageMode)
            origin_ = used.paintRect(QPageLayout::Millimeter).topLeft();
        paperWidth = used.fullRect(QPageLayout::Millimeter).width();
        // The printer's own margins, in millimetres whatever units the layout keeps.
        QPageLayout hardware = used;
        hardware.setMargins(used.minimumMargins());
        hardwareRight = hardware.margins(QPageLayout::Millimeter).right();
    }
    sx_ = device.logicalDpiX() / kMmPerInch;
    sy_ = device.logicalDpiY() / kMmPerInch;
    const double left = report.page.margins(QPageLayout::Millimeter).left();
    bandLeft_ = (left - origin_.x()) * sx_;
    bandRight_ = (left + report.bandWidth - origin_.x()) * sx_;
    textRight_ =
        (RightLimit(left + report.bandWidth, paperWidth, hardwareRight) - origin_.x()) * sx_;

    QPaintDevice* metricsDevice = const_cast<QPaintDevice*>(&device);
    for (const Band& band : report.bands) {
        QList<Control> controls;
        for (const TextControl& c : band.controls) {
            const QFont font = c.font.value_or(report.font);
            const QFontMetricsF metrics(font, metricsDevice);
            Control control{c.caption,
                            c.field,
                            c.field.isEmpty() ? -1 : rows.FieldIndex(c.field),
                            font,
                            metrics,
                            QRectF(c.rect.left() * sx_, c.rect.top() * sy_, c.rect.width() * sx_,
                                   c.rect.height() * sy_),
                            metrics.ascent(),
                            metrics.height(),
                            {}};
            control.advances.fill(-1);
            controls << control;
        }
        bands_ << controls;
    }
}

QString PagePainter::TextOf(const Control& control, int row) const {
    if (control.field.isEmpty()) return control.caption;
    if (row < 0) return {};
    return control.fieldIndex >= 0 ? rows_.TextAt(row, control.fieldIndex)
                                   : rows_.Text(row, control.field);
}

double PagePainter::WidthOf(Control& control, const QString& text, double room) {
    double estimate = 0;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code >= 128) return control.metrics.horizontalAdvance(text);
        double& advance = control.advances[code];
        if (advance < 0) advance = control.metrics.horizontalAdvance(c);
        estimate += advance;
    }
    // Kerning only ever brings letters closer: a text estimated well inside the room fits,
    // and one estimated well past it is narrowed by no more than it needs. Near the edge, the
    // text is measured whole.
    if (estimate < room * kEstimateSlack || estimate > room / kEstimateSlack) return estimate;
    return control.metrics.horizontalAdvance(text);
}

void PagePainter::PaintText(QPainter& painter, Control& control, const QRectF& box,
                            const QString& text) {
    if (!IsOneLine(text)) {
        // Lines of their own break where the text breaks them, as designed; nothing is narrowed.
        const QSizeF natural =
            control.metrics.boundingRect(QRectF(0, 0, 1e9, 1e9), Qt::AlignLeft, text).size();
        QRectF grown = box;
        grown.setWidth(qMax(box.width(), natural.width()));
        grown.setHeight(qMax(box.height(), natural.height()));
        painter.fillRect(grown, Qt::white);
        painter.drawText(grown, kTextFlags, text);
        return;
    }
    const double room = textRight_ - box.left();
    const double width = WidthOf(control, text, room);
    // Opaque white behind the text: the white band under it shows the same, except where the
    // box reaches past the band.
    const QRectF filled(box.left(), box.top(), qMin(qMax(box.width(), width), qMax(room, 0.0)),
                        qMax(box.height(), control.height));
    if (report_.bandColor != Qt::white || filled.right() > bandRight_ + 0.5 ||
        filled.left() < bandLeft_ - 0.5)
        painter.fillRect(filled, Qt::white);
    const QPointF baseline(box.left(), box.top() + control.ascent);
    if (width <= room || room <= 0) {
        painter.drawText(baseline, text);
        return;
    }
    // Too wide for the room up to the edge: set narrower, at the same height, to fit it.
    const QTransform before = painter.worldTransform();
    painter.setWorldTransform(QTransform(room / width, 0, 0, 1, baseline.x(), baseline.y()), true);
    painter.drawText(QPointF(0, 0), text);
    painter.setWorldTransform(before);
}

void PagePainter::Paint(QPainter& painter, const LaidOutPage& page) {
    // The bands of a page follow each other without gaps: one fill for each run of them.
    for (qsizetype i = 0; i < page.bands.size();) {
        const double top = page.bands[i].top;
        double bottom = top;
        qsizetype j = i;
        for (; j < page.bands.size() && qAbs(page.bands[j].top - bottom) < 1e-6; ++j)
            bottom += report_.bands[page.bands[j].band].height;
        painter.fillRect(QRectF(bandLeft_, (top - origin_.y()) * sy_, bandRight_ - bandLeft_,
                                (bottom - top) * sy_),
                         report_.bandColor);
        i = j;
    }
    painter.setPen(Qt::black);
    QFont current;
    bool fontSet = false;
    for (const PlacedBand& placed : page.bands) {
        if (placed.band < 0 || placed.band >= bands_.size()) continue;
        const QPointF origin(bandLeft_, (placed.top - origin_.y()) * sy_);
        for (Control& control : bands_[placed.band]) {
            const QString text = TextOf(control, placed.row);
            if (text.isEmpty()) continue;
            // Controls in one font share it; setting it anew for each would cost every cell.
            if (!fontSet || current != control.font) {
                painter.setFont(control.font);
                current = control.font;
                fontSet = true;
            }
            PaintText(painter, control, control.rect.translated(origin), text);
        }
    }
}

} // namespace records
