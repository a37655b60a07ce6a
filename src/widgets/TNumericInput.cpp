#include "TNumericInput.h"

#include "DecimalRound.h"

#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cmath>

TNumericInput::TNumericInput(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The pattern only limits the characters; whether they make a number is decided on Enter.
    const QString allowed = QStringLiteral("0-9\\-") +
                            QRegularExpression::escape(locale().decimalPoint()) +
                            QRegularExpression::escape(locale().negativeSign());
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[%1]*").arg(allowed)), this));
    Show();
}

void TNumericInput::SetValue(double value) {
    if (!std::isfinite(value)) return;
    value = Rounded(value);
    const bool changed = value != m_value;
    m_value = value;
    Show();
    if (changed) emit valueChanged(m_value);
}

void TNumericInput::SetDecimals(int decimals) {
    m_decimals = std::clamp(decimals, 0, 10);
    SetValue(m_value);
}

void TNumericInput::SetMaxChars(int maxChars) {
    m_maxChars = std::max(1, maxChars);
    Show();
}

void TNumericInput::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Accept();
        // Left unaccepted so that a dialog's default button still sees Enter.
        QLineEdit::keyPressEvent(event);
        return;
    case Qt::Key_Escape:
        if (text() != Shown()) {
            Revert();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void TNumericInput::focusOutEvent(QFocusEvent* event) {
    Accept();
    QLineEdit::focusOutEvent(event);
}

void TNumericInput::Accept() {
    QString entry = text().trimmed();
    // Either minus sign may have been typed; the locale reads only its own.
    entry.replace(QLatin1Char('-'), locale().negativeSign());
    bool ok = false;
    const double value = locale().toDouble(entry, &ok);
    if (!ok || !std::isfinite(value)) {
        Revert();
        return;
    }
    SetValue(value);
}

void TNumericInput::Revert() {
    Show();
}

QString TNumericInput::Shown() const {
    // No group separators: the operator cannot type them, so the text must not need them.
    QLocale numbers = locale();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    return numbers.toString(m_value, 'f', m_decimals);
}

void TNumericInput::Show() {
    const QString shown = Shown();
    setMaxLength(std::max<int>(m_maxChars, static_cast<int>(shown.size())));
    setText(shown);
}

double TNumericInput::Rounded(double value) const {
    const double rounded = Decimal::Round(value, m_decimals);
    // Keeps -0.00 from showing a sign the operator never typed.
    return rounded == 0.0 ? 0.0 : rounded;
}
