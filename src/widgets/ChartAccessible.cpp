/*
 * Describes a TLineChart to assistive technology and announces changes; the private Describe feeds
 * both the on-demand Description text and the redraw watch, and ChartSummary turns its figures
 * into words.
 */
#include "widgets/ChartAccessible.h"

#include "widgets/TLineChart.h"

namespace {
QString Describe(TLineChart& chart) {
    // Only the first plottable's name is told; with no points the last value is 0.0, which
    // ChartSummary ignores.
    const QString series = chart.plottableCount() > 0 ? chart.plottable(0)->name() : QString();
    const int count = chart.PointCount();
    return ChartSummary(series, count, count > 0 ? chart.PointAt(count - 1).y() : 0.0,
                        chart.locale());
}
} // namespace

ChartAccessible::ChartAccessible(TLineChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {
    // Made once an assistive technology first asks. The watch holds no pointer to this
    // interface, which Qt may free before the chart when the application ends.
    QObject::connect(chart, &QCustomPlot::afterReplot, chart,
                     [chart, told = Describe(*chart)]() mutable {
                         // told starts as the description at construction and is compared after
                         // each replot, so an event goes out only when the words changed and
                         // someone is listening.
                         if (!QAccessible::isActive()) return;
                         QString description = Describe(*chart);
                         if (description == told) return;
                         told = std::move(description);
                         QAccessibleEvent changed(chart, QAccessible::DescriptionChanged);
                         QAccessible::updateAccessibility(&changed);
                     });
}

TLineChart* ChartAccessible::chart() const {
    return static_cast<TLineChart*>(object());
}

QString ChartAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name: {
        const QString name = QAccessibleWidget::text(QAccessible::Name);
        // An accessible name set on the widget wins over the chart's title.
        return name.isEmpty() ? chart()->Title() : name;
    }
    case QAccessible::Description:
        return Describe(*chart());
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State ChartAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
}

// Example: "VolChart", 120, 12.347 gives "VolChart: 120 readings, last 12.35"; count 1 gives "1
// reading", count 0 just "no readings".
QString ChartSummary(const QString& series, int count, double last, const QLocale& locale) {
    QString points;
    if (count == 0)
        points = QStringLiteral("no readings");
    else
        points = QStringLiteral("%1 %2, last %3")
                     .arg(count)
                     .arg(count == 1 ? QStringLiteral("reading") : QStringLiteral("readings"),
                          locale.toString(last, 'f', 2));
    return series.isEmpty() ? points : series + QStringLiteral(": ") + points;
}
