#pragma once

#include <QString>
#include <QWidget>

// The toolbar clock: hours, minutes and seconds in lime seven-segment digits on black, HH:MM:SS.
// The three parts are set one by one, as the owner's timer learns them; each is clamped to the
// range a clock can show (hours 0..23, minutes and seconds 0..59). Shows 00:00:00 until set.
// Assistive technology is told of the new time once the parts set together have all been set,
// never of a half-set time such as 01:59:59 between 00:59:59 and 01:00:00.
class TClockDisplay : public QWidget {
    Q_OBJECT

public:
    explicit TClockDisplay(QWidget* parent = nullptr);

    void SetHours(int hours);
    void SetMinutes(int minutes);
    void SetSeconds(int seconds);
    int Hours() const { return m_hours; }
    int Minutes() const { return m_minutes; }
    int Seconds() const { return m_seconds; }

    // "HH:MM:SS", exactly the characters the display shows.
    QString Text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetPart(int& part, int value, int max);
    void AnnounceLater();

    int m_hours = 0;
    int m_minutes = 0;
    int m_seconds = 0;
    bool m_announcing = false;
};
