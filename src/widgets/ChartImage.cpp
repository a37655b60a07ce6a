/*
 * Saves a chart as PNG, SVG or PDF, chosen by the path's suffix. One table of suffixes and dialog
 * filters feeds DialogFilters, WithSuffix and Save; its order sets the dialog's list, and PNG is
 * the fallback. PNG writes the raster already drawn, while SVG and PDF redraw the chart as vectors
 * at that raster's size.
 */
#include "widgets/ChartImage.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <qcustomplot.h>

namespace ChartImage {
namespace {
struct Kind {
    const char* suffix;
    const char* filter;
};
constexpr Kind kKinds[] = {
    {"png", "PNG image (*.png)"},
    {"svg", "SVG drawing (*.svg)"},
    {"pdf", "PDF document (*.pdf)"},
};

// Draws the chart as lines and text rather than pixels, for the two vector formats.
bool Paint(QCustomPlot& chart, QPaintDevice& device, QSize size) {
    QCPPainter painter;
    if (!painter.begin(&device)) return false;
    painter.setMode(QCPPainter::pmVectorized);
    // The logical area is the picture's size whatever the device's own units.
    painter.setWindow(QRect(QPoint(), size));
    chart.toPainter(&painter, size.width(), size.height());
    return painter.end();
}
} // namespace

QString DialogFilters() {
    QStringList filters;
    for (const Kind& kind : kKinds)
        filters << QString::fromLatin1(kind.filter);
    // ";;" separates filters in a Qt file dialog's filter string.
    return filters.join(QStringLiteral(";;"));
}

QString WithSuffix(const QString& path, const QString& chosenFilter) {
    // Example: "run.PDF" is kept; "run" with the SVG filter becomes "run.svg"; "run.txt" under no
    // known filter becomes "run.txt.png".
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const Kind& kind : kKinds)
        if (suffix == QLatin1String(kind.suffix)) return path;
    for (const Kind& kind : kKinds)
        if (chosenFilter == QLatin1String(kind.filter))
            return path + u'.' + QLatin1String(kind.suffix);
    return path + QStringLiteral(".png");
}

QString Save(QCustomPlot& chart, const QString& path, const QImage& raster, const QString& title) {
    // Device-independent, so a raster drawn at a pixel ratio of 2 still gives vector pages in
    // screen pixels.
    const QSize size = raster.deviceIndependentSize().toSize();
    const QString suffix = QFileInfo(path).suffix().toLower();
    // QSaveFile replaces the target only on commit, so cancelWriting on any failure leaves an
    // existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();

    bool drawn = false;
    if (suffix == QLatin1String("png")) {
        drawn = raster.save(&file, "PNG");
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        // Written in millimetres: at the 96 dots an inch viewers assume, one to a screen pixel.
        svg.setResolution(96);
        svg.setViewBox(QRect(QPoint(), size));
        svg.setTitle(title);
        drawn = Paint(chart, svg, size);
    } else if (suffix == QLatin1String("pdf")) {
        // One page the size of the picture, one point to a pixel, no margins.
        QPdfWriter pdf(&file);
        pdf.setTitle(title);
        // At 72 dots an inch one point is one device unit, so page and painted chart share the
        // picture's size.
        pdf.setResolution(72);
        pdf.setPageLayout(
            QPageLayout(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF()));
        drawn = Paint(chart, pdf, size);
    } else {
        file.cancelWriting();
        return QStringLiteral("Unknown picture type \"%1\": use .png, .svg or .pdf.")
            .arg(QFileInfo(path).suffix());
    }
    if (!drawn) {
        file.cancelWriting();
        // The file's own error is preferred; otherwise the drawing itself failed.
        return file.error() != QFileDevice::NoError
                   ? file.errorString()
                   : QStringLiteral("The picture could not be drawn.");
    }
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace ChartImage
