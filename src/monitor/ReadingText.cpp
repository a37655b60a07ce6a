/*
 * Formats current, voltage and power as fixed two-decimal texts padded on the left to a width,
 * rounding thousandths to hundredths half away from zero.
 */
#include "ReadingText.h"

namespace monitor {
namespace {
// Thousandths to hundredths, half away from zero.
std::int64_t HundredthsOfThousandths(std::int64_t thousandths) {
    // For example, 1234 becomes 1239 / 10 = 123, and -1235 becomes -(1240 / 10) = -124.
    const std::int64_t magnitude = (thousandths < 0 ? -thousandths : thousandths) + 5;
    return thousandths < 0 ? -(magnitude / 10) : magnitude / 10;
}
} // namespace

QString FixedTwoDecimals(std::int64_t hundredths, int width, QChar decimalPoint) {
    const bool negative = hundredths < 0;
    const std::int64_t magnitude = negative ? -hundredths : hundredths;
    // The sign is put back apart, so -5 hundredths gives "-0.05" and not a sign in the middle.
    QString text = QString::number(magnitude / 100) + decimalPoint +
                   QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    if (negative) text.prepend(u'-');
    return text.rightJustified(width, u' ');
}

QString CurrentText(std::uint16_t milliamps, QChar decimalPoint) {
    // With a width of 4, 1500 mA gives "1.50".
    return FixedTwoDecimals(HundredthsOfThousandths(milliamps), 4, decimalPoint);
}

QString VoltageText(std::int32_t millivolts, QChar decimalPoint) {
    return FixedTwoDecimals(HundredthsOfThousandths(millivolts), 6, decimalPoint);
}

QString PowerText(std::uint16_t deciwatts, QChar decimalPoint) {
    // Deciwatts are tenths, so ten times them is hundredths: 123 dW gives " 12.30".
    return FixedTwoDecimals(std::int64_t(deciwatts) * 10, 6, decimalPoint);
}

} // namespace monitor
