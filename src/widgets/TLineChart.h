#pragma once

#include <QPointF>
#include <QString>
#include <qcustomplot.h>

class EnvelopeGraph;
class QCPTextElement;
class SeriesStore;

// A run chart: one red line of readings against their sequence number, under a blue title.
//
// The left axis shows a fixed range set by SetLeftRange(); readings never move it. Its maximum
// sits at 98% of the plot area's height, leaving a little room above the highest expected value.
// The bottom axis follows the points present. AddY() appends in constant time and asks for a
// queued replot, so a burst of readings costs one redraw. Every point is held; the line is drawn
// from each pixel column's first, lowest, highest and last point, so a redraw costs about the
// same at a million points as at a thousand. Axis labels use the system's decimal separator,
// like the readouts and the log.
class TLineChart : public QCustomPlot {
    Q_OBJECT

public:
    explicit TLineChart(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    QString Title() const;

    // The range the left axis must show; the axis itself runs a little higher (see above).
    void SetLeftRange(double min, double max);
    double LeftMin() const { return m_leftMin; }
    double LeftMax() const { return m_leftMax; }

    // Left axis without tick marks (length 0, no minor ticks), its labels kept, and a grid line
    // at every step.
    void SetLeftTicksPlain();

    // Appends a reading; its X is the number of points held before it, so the first is at 0.
    void AddY(double y);
    int PointCount() const;
    QPointF PointAt(int index) const;
    void Clear();
    const SeriesStore& Points() const;

private:
    void FitBottomAxis();

    EnvelopeGraph* m_series = nullptr;
    QCPTextElement* m_title = nullptr;
    double m_leftMin = 0.0;
    double m_leftMax = 1.0;
};
