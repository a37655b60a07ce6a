#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class TSevenSegment;

// What assistive technology learns of a seven-segment readout: a read-only label that says its
// quantity and the value it shows ("Voltage 12.50"), and the same value as a number. The quantity
// is the readout's accessible name, or else the text of the label tied to it (QLabel::setBuddy).
// While the display shows dashes (an overload), it says "over range" and has no number.
class ReadoutAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ReadoutAccessible(TSevenSegment* readout);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    const TSevenSegment* readout() const;
};

// "Voltage 12.50" from the quantity and the shown text; just the shown text without a quantity.
QString SpokenReading(const QString& quantity, const QString& shown);
