#pragma once

#include <QAccessibleWidget>

class TClockDisplay;

// What assistive technology learns of the run clock: a read-only label that says what the clock
// counts and the time it shows ("Run time 01:02:03"); the time alone is its value.
class ClockAccessible : public QAccessibleWidget {
public:
    explicit ClockAccessible(TClockDisplay* clock);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

private:
    const TClockDisplay* clock() const;
};
