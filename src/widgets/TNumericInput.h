#pragma once

#include <QLineEdit>

// A one-line input for a floating-point setting (the minimum-voltage entry).
//
// Up to MaxChars() characters may be typed. A typed entry takes effect on Enter or when the
// input loses focus; Escape abandons it. It is read by ReadNumberEntry (a point or a comma
// before the decimals, whatever the locale); an entry that does not read as a number is refused
// whole, a tool tip says which forms are taken, and the previous value comes back. The accepted
// value is rounded to Decimals() places, so Value() is exactly what the input shows, and is shown
// again with that many decimals in the locale's form.
//
// valueChanged is emitted whenever the accepted value changes, whether the operator typed it or
// SetValue() set it (as a spin box does).
class TNumericInput : public QLineEdit {
    Q_OBJECT

public:
    explicit TNumericInput(QWidget* parent = nullptr);

    double Value() const { return m_value; }
    void SetValue(double value);

    int Decimals() const { return m_decimals; }
    void SetDecimals(int decimals);

    // What the operator may type. An accepted value whose text is longer (say 1234.00) is still
    // shown in full; the input then lets the operator type that many characters.
    int MaxChars() const { return m_maxChars; }
    void SetMaxChars(int maxChars);

signals:
    void valueChanged(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Accept();
    void Revert();
    void Show();
    QString Shown() const;
    double Rounded(double value) const;

    double m_value = 0.01;
    int m_decimals = 2;
    int m_maxChars = 6;
};
