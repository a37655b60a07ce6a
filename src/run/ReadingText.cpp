/*
 * Formats readings from their raw integer fields as fixed two-decimal, blank-padded texts,
 * rounding in integers, and formats charge and energy with four and three decimals.
 */
#include "run/ReadingText.h"

namespace run {
namespace {
// Thousandths to hundredths, half away from zero, on the magnitude.
std::int64_t HundredthsOfThousandths(std::int64_t thousandths) {
    // Adding 5 before dividing by 10 rounds a half up on the magnitude: 12345 gives 1235, and
    // -12345 also gives 1235, because the sign is carried separately.
    return ((thousandths < 0 ? -thousandths : thousandths) + 5) / 10;
}
} // namespace

QString FixedTwoDecimals(bool negative, std::int64_t magnitude, int width, QChar decimalPoint) {
    QString text = QString::number(magnitude / 100) + decimalPoint +
                   QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    if (negative) text.prepend(u'-');
    return text.rightJustified(width, u' ');
}

QString CurrentText(std::uint16_t milliamps, QChar decimalPoint) {
    return FixedTwoDecimals(false, HundredthsOfThousandths(milliamps), 4, decimalPoint);
}

QString VoltageText(std::int32_t millivolts, QChar decimalPoint) {
    return FixedTwoDecimals(millivolts < 0, HundredthsOfThousandths(millivolts), 6, decimalPoint);
}

QString PowerText(std::uint16_t deciwatts, QChar decimalPoint) {
    // Deciwatts are whole hundredths once multiplied by ten: 1234 dW gives 12340, printed as
    // "123.40".
    return FixedTwoDecimals(false, std::int64_t(deciwatts) * 10, 6, decimalPoint);
}

QString AmpHoursText(double ampHours, QChar decimalPoint) {
    return QString::number(ampHours, 'f', 4).replace(u'.', decimalPoint);
}

QString WattHoursText(double wattHours, QChar decimalPoint) {
    return QString::number(wattHours, 'f', 3).replace(u'.', decimalPoint);
}

} // namespace run
