/*
 * Reports the run clock to assistive technology: its name joins the widget's accessible name with
 * the clock's current text through SpokenReading, its value is that text alone, and its state is
 * marked read-only.
 */
#include "widgets/ClockAccessible.h"

#include "widgets/ReadoutAccessible.h"
#include "widgets/TClockDisplay.h"

ClockAccessible::ClockAccessible(TClockDisplay* clock)
    : QAccessibleWidget(clock, QAccessible::StaticText) {}

const TClockDisplay* ClockAccessible::clock() const {
    // The cast holds because the constructor takes only a TClockDisplay as the widget.
    return static_cast<const TClockDisplay*>(object());
}

QString ClockAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name:
        return SpokenReading(QAccessibleWidget::text(QAccessible::Name), clock()->Text());
    case QAccessible::Value:
        return clock()->Text();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State ClockAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
}
