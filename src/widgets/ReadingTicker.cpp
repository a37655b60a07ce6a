#include "widgets/ReadingTicker.h"

#include <cmath>

double ReadingTicker::getTickStep(const QCPRange& range) {
    // The base class picks 1, 2, 2.5 or 5 times a power of ten; below one reading and at 2.5
    // that would label fractions of a reading.
    const double step = QCPAxisTicker::getTickStep(range);
    if (!(step > 1)) return 1;
    return std::floor(step);
}

int ReadingTicker::getSubTickCount(double tickStep) {
    const long long whole = std::llround(tickStep);
    int count = QCPAxisTicker::getSubTickCount(tickStep);
    if (whole <= 1) return 0;
    // Minor ticks split the step into equal whole numbers of readings, or are left out.
    while (count > 0 && whole % (count + 1) != 0)
        --count;
    return count;
}

QString ReadingTicker::getTickLabel(double tick, const QLocale& locale, QChar, int) {
    return locale.toString(std::llround(tick));
}
