/*
 * Keeps the last value given and the seven-position text it formats to, and draws that text.
 * SetValue stores the value, reformats it, and does more only when the text changes: it repaints
 * and, while assistive technology is active, reports a new value and a new name. ShownValue parses
 * the text back, and paintEvent hands it to SegmentPainter, right-aligned inside a small margin on
 * black.
 */
#include "widgets/TSevenSegment.h"

#include "widgets/AccessibleWidgets.h"
#include "widgets/DecimalRound.h"
#include "widgets/SegmentPainter.h"

#include <QAccessible>
#include <QPainter>
#include <cmath>

namespace {
constexpr int kMargin = 2;
constexpr qreal kDigitSpacing = 3;
// The largest magnitude that fits, in hundredths: 999999 is 9999.99, four integer positions and
// two decimals.
constexpr qint64 kMaxHundredths = 999999;
const QColor kLit(0, 255, 0);
} // namespace

// The text starts as Format(0.0), "   0.00", so DisplayText and ShownValue have a value before the
// first SetValue.
TSevenSegment::TSevenSegment(QWidget* parent) : QWidget(parent), m_text(Format(0.0)) {
    widgets::InstallAccessibleWidgets();
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
}

QString TSevenSegment::Format(double value) {
    const double magnitude = std::fabs(Decimal::Round(value, 2));
    // The negated test also sends NaN to the dashes, because every comparison with NaN is false.
    // Infinity and 12345.6 fail the bound as well.
    if (!(magnitude <= kMaxHundredths / 100.0)) return QStringLiteral("----.--");
    // Exact: the rounded magnitude is the double nearest a whole number of hundredths.
    const qint64 hundredths = std::llround(magnitude * 100);
    // 12.345 rounds to 12.35, giving 1235 hundredths: "  12" padded to four, then ".35", so "
    // 12.35".
    return QStringLiteral("%1.%2")
        .arg(hundredths / 100, 4, 10, QLatin1Char(' '))
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

void TSevenSegment::SetValue(double value) {
    m_value = value;
    const QString text = Format(value);
    // The value is stored even when the text is unchanged, so Value() holds the latest. Only the
    // repaint and the accessibility events are skipped.
    if (text == m_text) return;
    m_text = text;
    update();
    if (QAccessible::isActive()) {
        // The name carries the shown value too ("Voltage 12.50"), so both change.
        const std::optional<double> shown = ShownValue();
        QAccessibleValueChangeEvent valueChanged(this, shown ? QVariant(*shown) : QVariant());
        QAccessible::updateAccessibility(&valueChanged);
        QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChanged);
    }
}

std::optional<double> TSevenSegment::ShownValue() const {
    bool ok = false;
    // Trimming drops the blanks that pad the integer positions. "----.--" does not parse, so the
    // dashes give nullopt.
    const double shown = m_text.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return shown;
}

QSize TSevenSegment::sizeHint() const {
    return {100, 28};
}
QSize TSevenSegment::minimumSizeHint() const {
    return {40, 12};
}

void TSevenSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF area = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    SegmentPainter::Paint(painter, area, m_text, kLit, kDigitSpacing, SegmentPainter::Align::Right);
}
