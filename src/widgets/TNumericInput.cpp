#include "widgets/TNumericInput.h"

#include "widgets/DecimalRound.h"
#include "widgets/NumberEntry.h"

#include <QKeyEvent>
#include <QLocale>
#include <QToolTip>
#include <algorithm>
#include <cmath>

TNumericInput::TNumericInput(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // No filter on the characters: one that drops what it does not take would make "1e308" read
    // 1308. The whole entry is read on Enter, and refused as a whole when it is no number.
    setToolTip(NumberEntryForms());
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
    if (text() == Shown()) return;
    const QString minus = locale().negativeSign();
    const std::optional<double> value =
        ReadNumberEntry(text(), minus.size() == 1 ? minus.front() : QChar(u'-'));
    if (!value) {
        QToolTip::showText(mapToGlobal(rect().bottomLeft()),
                           QStringLiteral("\"%1\" is no number. %2")
                               .arg(text().trimmed().left(20), NumberEntryForms()),
                           this);
        Revert();
        return;
    }
    SetValue(*value);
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
