/*
 * Holds three clamped time parts, paints them as "HH:MM:SS" through SegmentPainter and announces
 * the new text to assistive technology. Each setter goes through SetPart, which asks for a repaint
 * and a queued announcement. m_announcing lets only one announcement be pending, so setting hours,
 * minutes and seconds in one pass yields a single NameChanged event.
 */
#include "widgets/TClockDisplay.h"

#include "widgets/AccessibleWidgets.h"
#include "widgets/SegmentPainter.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

namespace {
constexpr int kMargin = 2;
constexpr qreal kDigitSpacing = 3;
const QColor kLit(0, 255, 0);
} // namespace

TClockDisplay::TClockDisplay(QWidget* parent) : QWidget(parent) {
    widgets::InstallAccessibleWidgets();
    // paintEvent fills every pixel black, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
}

void TClockDisplay::SetHours(int hours) {
    SetPart(m_hours, hours, 23);
}
void TClockDisplay::SetMinutes(int minutes) {
    SetPart(m_minutes, minutes, 59);
}
void TClockDisplay::SetSeconds(int seconds) {
    SetPart(m_seconds, seconds, 59);
}

void TClockDisplay::SetPart(int& part, int value, int max) {
    // Out-of-range values are pinned: SetHours(25) shows 23, SetMinutes(-3) shows 00.
    value = std::clamp(value, 0, max);
    // An unchanged part neither repaints nor announces, so a timer setting the same value twice is
    // silent.
    if (part == value) return;
    part = value;
    update();
    AnnounceLater();
}

void TClockDisplay::AnnounceLater() {
    if (m_announcing || !QAccessible::isActive()) return;
    m_announcing = true;
    // After the owner has set every part, as the repaint is.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so a setter called after this point queues a fresh announcement.
            m_announcing = false;
            QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&nameChanged);
        },
        Qt::QueuedConnection);
}

QString TClockDisplay::Text() const {
    return QStringLiteral("%1:%2:%3")
        .arg(m_hours, 2, 10, QLatin1Char('0'))
        .arg(m_minutes, 2, 10, QLatin1Char('0'))
        .arg(m_seconds, 2, 10, QLatin1Char('0'));
}

QSize TClockDisplay::sizeHint() const {
    return {95, 28};
}
QSize TClockDisplay::minimumSizeHint() const {
    return {40, 12};
}

void TClockDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF area = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    SegmentPainter::Paint(painter, area, Text(), kLit, kDigitSpacing,
                          SegmentPainter::Align::Centre);
}
