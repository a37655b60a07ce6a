#include "TLineChart.h"

#include "EnvelopeGraph.h"
#include "Fonts.h"

#include <algorithm>

namespace {
// Share of the plot area's height at which the left range's maximum is drawn.
constexpr double kTopFraction = 0.98;
} // namespace

TLineChart::TLineChart(QWidget* parent) : QCustomPlot(parent) {
    QLocale numbers = QLocale::system();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    setLocale(numbers);
    setBackground(Qt::white);
    legend->setVisible(false);
    setNoAntialiasingOnDrag(true);

    plotLayout()->insertRow(0);
    m_title = new QCPTextElement(this, QString(), DesignFont(QStringLiteral("MS Serif"), 11));
    m_title->setTextColor(Qt::blue);
    plotLayout()->addElement(0, 0, m_title);

    m_series = new EnvelopeGraph(xAxis, yAxis);
    m_series->setPen(QPen(Qt::red));

    SetLeftRange(m_leftMin, m_leftMax);
    FitBottomAxis();
}

void TLineChart::SetTitle(const QString& title) {
    m_title->setText(title);
    replot(rpQueuedReplot);
}

QString TLineChart::Title() const {
    return m_title->text();
}

void TLineChart::SetLeftRange(double min, double max) {
    if (max < min) std::swap(min, max);
    m_leftMin = min;
    m_leftMax = max;
    const double span = max > min ? max - min : 1.0;
    yAxis->setRange(min, min + span / kTopFraction);
    replot(rpQueuedReplot);
}

void TLineChart::SetLeftTicksPlain() {
    yAxis->setTickLabels(true);
    yAxis->setTickLength(0, 0);
    yAxis->setSubTicks(false);
    yAxis->setSubTickLength(0, 0);
    yAxis->grid()->setVisible(true);
    yAxis->grid()->setSubGridVisible(false);
    replot(rpQueuedReplot);
}

void TLineChart::AddY(double y) {
    m_series->Values().Append(y);
    FitBottomAxis();
    replot(rpQueuedReplot);
}

int TLineChart::PointCount() const {
    return int(m_series->Values().Count());
}

QPointF TLineChart::PointAt(int index) const {
    if (index < 0 || index >= PointCount()) return {};
    return {double(index), m_series->Values().At(index)};
}

void TLineChart::Clear() {
    m_series->Values().Clear();
    FitBottomAxis();
    replot(rpQueuedReplot);
}

const SeriesStore& TLineChart::Points() const {
    return m_series->Values();
}

void TLineChart::FitBottomAxis() {
    // A single point or none still needs a range of some width to draw the axis.
    xAxis->setRange(0, std::max(1, PointCount() - 1));
}
