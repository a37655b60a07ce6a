#include "TLineChart.h"

#include "Fonts.h"

#include <algorithm>

namespace {
// Share of the plot area's height at which the left range's maximum is drawn.
constexpr double kTopFraction = 0.98;
} // namespace

TLineChart::TLineChart(QWidget* parent) : QCustomPlot(parent) {
    setBackground(Qt::white);
    legend->setVisible(false);
    setNoAntialiasingOnDrag(true);

    plotLayout()->insertRow(0);
    m_title = new QCPTextElement(this, QString(), DesignFont(QStringLiteral("MS Serif"), 11));
    m_title->setTextColor(Qt::blue);
    plotLayout()->addElement(0, 0, m_title);

    m_graph = addGraph(xAxis, yAxis);
    m_graph->setPen(QPen(Qt::red));
    m_graph->setLineStyle(QCPGraph::lsLine);
    m_graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    m_graph->setAdaptiveSampling(true);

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

void TLineChart::SetLeftTicksHidden(bool hidden) {
    yAxis->setTickLabels(!hidden);
    yAxis->setTickLength(hidden ? 0 : 5, 0);
    yAxis->setSubTicks(!hidden);
    yAxis->grid()->setVisible(true);
    yAxis->grid()->setSubGridVisible(false);
    replot(rpQueuedReplot);
}

void TLineChart::AddY(double y) {
    // Keys arrive in increasing order, so the container appends without re-sorting.
    m_graph->addData(PointCount(), y);
    FitBottomAxis();
    replot(rpQueuedReplot);
}

int TLineChart::PointCount() const {
    return m_graph->dataCount();
}

QPointF TLineChart::PointAt(int index) const {
    if (index < 0 || index >= PointCount()) return {};
    const auto it = m_graph->data()->at(index);
    return {it->key, it->value};
}

void TLineChart::Clear() {
    m_graph->data()->clear();
    FitBottomAxis();
    replot(rpQueuedReplot);
}

void TLineChart::FitBottomAxis() {
    // A single point or none still needs a range of some width to draw the axis.
    xAxis->setRange(0, std::max(1, PointCount() - 1));
}
