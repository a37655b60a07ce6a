#pragma once

#include <QString>
#include <QWidget>
#include <optional>

// A six-digit seven-segment readout with two decimals (lime on black), as on the load's own
// panel: four integer positions, a point, two decimals. It has no sign position, so a negative
// value shows its magnitude. Leading integer zeros are dark, except the one before the point.
//
// DisplayText() has one character per digit position with the point after the fourth:
// 1.23 -> "   1.23", 0 -> "   0.00", 1234.5 -> "1234.50". A magnitude that rounds above
// 9999.99, or a value that is not finite, shows dashes in every position: "----.--", so the
// operator sees an overload rather than a wrong number.
//
// Assistive technology is told of every change of the shown value, as Qt's own displays do.
class TSevenSegment : public QWidget {
    Q_OBJECT

public:
    explicit TSevenSegment(QWidget* parent = nullptr);

    void SetValue(double value);
    double Value() const { return m_value; }
    QString DisplayText() const { return m_text; }
    // The number the display shows (a magnitude rounded to hundredths), or nothing while it
    // shows dashes.
    std::optional<double> ShownValue() const;

    // The text for a value; rounds half away from zero on the value's shortest decimal form, so
    // 12.345 shows 12.35 even though the nearest double lies just below it.
    static QString Format(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0.0;
    QString m_text;
};
