#pragma once

#include <QAccessibleWidget>
#include <QLocale>

class TLineChart;

// What assistive technology learns of a run chart: a chart named after its title
// ("Vol-Run chart") and described by its series, how many readings it holds and the last one
// ("VolChart: 120 readings, last 12.35"). The description is told anew after each redraw that
// changed it, so a screen reader that follows the chart hears new readings.
class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(TLineChart* chart);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

private:
    TLineChart* chart() const;
};

// The description for a chart's series name, its number of points and the last point's value,
// with the value written in `locale` as the chart's axes write it.
QString ChartSummary(const QString& series, int count, double last, const QLocale& locale);
