#pragma once

#include <qcustomplot.h>

// Ticks for an axis that counts readings: every labelled step is a whole number of readings
// (1, 2, 5, 10, 20, 50...), never 2.5 or 0.5, and minor ticks fall on whole readings as well.
// Labels are plain integers whatever their size ("1000000", not "1e+06").
class ReadingTicker : public QCPAxisTicker {
protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
};
