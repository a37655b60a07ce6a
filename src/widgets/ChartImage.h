#pragma once

#include <QImage>
#include <QString>

class QCustomPlot;

// Pictures of a chart as the operator saves or copies them: drawn at a given size the way the
// chart draws itself on screen, as PNG, SVG or PDF.
namespace ChartImage {

// The filters of the save dialog, PNG first.
QString DialogFilters();
// `path` with the suffix of the filter chosen in the dialog added when it has none of the
// three known ones.
QString WithSuffix(const QString& path, const QString& chosenFilter);

// Writes a picture of the chart into `path`, the kind chosen by the path's suffix (.png, .svg,
// .pdf, in any case): a PNG holds `raster` as it is, SVG and PDF draw the chart as lines and
// text at the size `raster` stands for. The file is replaced only once the picture is complete.
// Returns an empty text on success, else why it failed.
QString Save(QCustomPlot& chart, const QString& path, const QImage& raster, const QString& title);

} // namespace ChartImage
