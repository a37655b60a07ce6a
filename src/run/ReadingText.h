#pragma once

#include <QChar>
#include <QString>
#include <cstdint>

// The texts a reading is shown, charted and logged as: "%4.2f" for the current in amperes,
// "%6.2f" for the voltage and the power. They are worked out from the raw integer fields, so a
// half is rounded away from zero on the exact decimal value (12345 mV gives "12.35"; formatting
// the double 12.345 would give "12.34").
namespace run {

QString CurrentText(std::uint16_t milliamps, QChar decimalPoint);
QString VoltageText(std::int32_t millivolts, QChar decimalPoint);
QString PowerText(std::uint16_t deciwatts, QChar decimalPoint);

// The charge and energy a run has drawn, as both front ends show them while it runs: four
// decimals of an ampere-hour, three of a watt-hour.
QString AmpHoursText(double ampHours, QChar decimalPoint);
QString WattHoursText(double wattHours, QChar decimalPoint);

// A magnitude in hundredths with its sign, blank-padded on the left to at least `width`
// characters. The sign is the raw value's, as printf keeps it: -1 mV is " -0.00".
QString FixedTwoDecimals(bool negative, std::int64_t magnitudeHundredths, int width,
                         QChar decimalPoint);

} // namespace run
