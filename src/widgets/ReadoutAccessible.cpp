/*
 * Reports a TSevenSegment to Qt accessibility: the name, the value text and currentValue are each
 * worked out from the readout's ShownValue when asked, so they stay in step. interface_cast hands
 * out the value interface from this same object.
 */
#include "widgets/ReadoutAccessible.h"

#include "widgets/TSevenSegment.h"

namespace {
// Reported as maximumValue.
constexpr double kLargestShown = 9999.99;

QString Shown(const TSevenSegment& readout) {
    // An empty ShownValue gives "over range" instead of the dashes; trimmed drops spaces around
    // the display text.
    return readout.ShownValue() ? readout.DisplayText().trimmed() : QStringLiteral("over range");
}
} // namespace

ReadoutAccessible::ReadoutAccessible(TSevenSegment* readout)
    : QAccessibleWidget(readout, QAccessible::StaticText) {}

const TSevenSegment* ReadoutAccessible::readout() const {
    return static_cast<const TSevenSegment*>(object());
}

QString ReadoutAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name:
        // The base class gives the quantity, from the accessible name or the buddy label; the
        // shown reading is added after it.
        return SpokenReading(QAccessibleWidget::text(QAccessible::Name), Shown(*readout()));
    case QAccessible::Value:
        return Shown(*readout());
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State ReadoutAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
}

void* ReadoutAccessible::interface_cast(QAccessible::InterfaceType t) {
    // Assistive tools ask for the value interface this way before they read currentValue and the
    // limits below.
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QVariant ReadoutAccessible::currentValue() const {
    const std::optional<double> shown = readout()->ShownValue();
    // An invalid QVariant tells the tool there is no number while the readout is over range.
    return shown ? QVariant(*shown) : QVariant();
}

// The operator reads a readout; nothing sets it from outside.
void ReadoutAccessible::setCurrentValue(const QVariant&) {}

QVariant ReadoutAccessible::maximumValue() const {
    return kLargestShown;
}
QVariant ReadoutAccessible::minimumValue() const {
    return 0.0;
}
QVariant ReadoutAccessible::minimumStepSize() const {
    return 0.01;
}

QString SpokenReading(const QString& quantity, const QString& shown) {
    return quantity.isEmpty() ? shown : quantity + u' ' + shown;
}
