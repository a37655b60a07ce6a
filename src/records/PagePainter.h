#pragma once

#include "records/BandedReport.h"

#include <QFontMetricsF>
#include <QList>
#include <array>

// Paints the laid-out pages of a banded report onto one device. What every page needs of the
// controls (their place in device units, their fonts' metrics, the fields' positions in the
// rows) is worked out once, when the painter is made, so that a page costs its texts and little
// more: one fill for the bands, and per control its text drawn at its baseline.
namespace records {

class PagePainter {
public:
    PagePainter(const BandedReport& report, const QPaintDevice& device, const RowSource& rows);

    // Paints one laid-out page with painter, which paints on the device given above.
    void Paint(QPainter& painter, const LaidOutPage& page);

    // The right edge texts must stay inside, in millimetres from the paper's left edge: the
    // bands' right edge, or the printable area's on a printer that cannot print that far.
    static double RightLimit(double bandRight, double paperWidth, double hardwareRightMargin);

private:
    struct Control {
        QString caption;
        QString field;
        int fieldIndex = -1;
        QFont font;
        QFontMetricsF metrics;
        QRectF rect;       // in device units, from the band's top-left corner
        double ascent = 0; // the baseline below the control's top
        double height = 0; // the text's own height
        // Advances of the ASCII characters, looked up as they first occur (negative: not yet).
        std::array<double, 128> advances;
    };

    QString TextOf(const Control& control, int row) const;
    // The text's width in device units; exact wherever it decides whether the text fits.
    double WidthOf(Control& control, const QString& text, double room);
    void PaintText(QPainter& painter, Control& control, const QRectF& box, const QString& text);

    const BandedReport& report_;
    const RowSource& rows_;
    QList<QList<Control>> bands_;
    double sx_ = 1;
    double sy_ = 1;
    QPointF origin_;      // the painter's origin on the paper, in millimetres
    double bandLeft_ = 0; // device units, as every x below
    double bandRight_ = 0;
    double textRight_ = 0; // the edge texts stay inside
};

} // namespace records
