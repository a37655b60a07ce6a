#pragma once

#include "widgets/PointTimes.h"

#include <QDateTime>
#include <QPointF>
#include <QString>
#include <optional>
#include <qcustomplot.h>

class EnvelopeGraph;
class QAction;
class QCPTextElement;
class QMenu;
class QRubberBand;
class SeriesStore;

// A run chart: one red line of readings against their sequence number, under a blue title.
//
// At its designed scale the left axis shows the fixed range set by SetLeftRange() and readings
// never move it; its maximum sits at 98% of the plot area's height, leaving a little room above
// the highest expected value. The bottom axis follows the points present and counts them in
// whole numbers. AddY() appends in constant time and asks for a queued replot, so a burst of
// readings costs one redraw. Every point is held; the line is drawn from each pixel column's
// first, lowest, highest and last point, so a redraw costs about the same at a million points
// as at a thousand. Axis labels use the system's decimal separator, like the readouts.
//
// The operator can look closer, and the designed scale is always one gesture away:
//   left drag down-right   zoom into the rectangle      left drag up-left   designed scale
//   right drag             pan                          wheel               zoom around pointer
//   double-click           designed scale               right click         context menu
// The menu offers "Fit to readings", "Follow newest", "Designed scale", "Save image..." and
// "Copy image". A view the operator chose stays put while points arrive, unless it follows the
// newest points; a left axis fitted to the readings stays fitted to those in view. Hovering
// shows the reading under the pointer: its number, its time and its value.
class TLineChart : public QCustomPlot {
    Q_OBJECT

public:
    explicit TLineChart(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    QString Title() const;

    // The range the left axis shows at the designed scale; the axis itself runs a little higher
    // (see above).
    void SetLeftRange(double min, double max);
    double LeftMin() const { return m_leftMin; }
    double LeftMax() const { return m_leftMax; }

    // Left axis without tick marks (length 0, no minor ticks), its labels kept, and a grid line
    // at every step.
    void SetLeftTicksPlain();

    // Put after the value in the tool tip, e.g. " V".
    void SetValueUnit(const QString& unit);

    // Appends a reading; its X is the number of points held before it, so the first is at 0.
    // The second form also keeps the moment of the reading, shown in the tool tip.
    void AddY(double y);
    void AddY(double y, const QDateTime& time);
    int PointCount() const;
    QPointF PointAt(int index) const;
    // The value of the newest point; nothing while the chart is empty.
    std::optional<double> LastValue() const;
    // The moment given with point `index`; invalid when it came without one.
    QDateTime TimeAt(int index) const;
    void Clear();
    const SeriesStore& Points() const;
    // Bytes held for the points: their values and their moments.
    std::size_t MemoryBytes() const;

    // The view, as the mouse and the context menu change it. Pixel positions are the widget's.
    void ZoomToRect(const QRect& pixels);
    void PanBy(QPointF pixels);
    void ZoomAt(QPointF pixel, double wheelSteps);
    void FitToReadings();
    void SetFollowNewest(bool follow);
    bool FollowsNewest() const;
    void RestoreDesignedScale();
    bool AtDesignedScale() const;

    // The tool tip for the pointer at `pos`: the reading's number, its moment (when known, in
    // the form the log dates its rows, so the row is easy to find) and its value in the
    // system's form, one to a line; empty outside the plot or away from the readings.
    QString ToolTipAt(QPoint pos) const;

    // Saved and copied pictures are this size: the chart's own, never below the designed one.
    QSize ImageSize() const;
    // The chart as a picture of ImageSize(): at its own size exactly what it shows, pixel for
    // pixel; drawn afresh at a larger size.
    QImage Image();
    // Empty on success, else the reason (see ChartImage::Save).
    QString SaveImage(const QString& path);
    void CopyImage();
    QMenu* ContextMenu() const { return m_menu; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // How each axis is placed as points arrive.
    enum class Bottom { AllPoints, Held, Following };
    enum class Left { Designed, Held, Fitted };

    void BuildMenu();
    void SetBottom(Bottom mode);
    void ApplyView();
    void FitLeftAxis();
    QCPRange DesignedLeft() const;
    void SaveImageAsked();
    void EndDrag();
    bool InPlot(QPoint pos) const;

    EnvelopeGraph* m_series = nullptr;
    PointTimes m_times;
    QCPTextElement* m_title = nullptr;
    QString m_unit;
    double m_leftMin = 0.0;
    double m_leftMax = 1.0;
    Bottom m_bottom = Bottom::AllPoints;
    Left m_left = Left::Designed;

    // The gesture under way: which button went down where, and where the pointer was last.
    Qt::MouseButton m_dragButton = Qt::NoButton;
    QPoint m_dragFrom;
    QPoint m_dragLast;
    bool m_dragMoved = false;
    QRubberBand* m_band = nullptr;

    QMenu* m_menu = nullptr;
    QAction* m_follow = nullptr;
};
