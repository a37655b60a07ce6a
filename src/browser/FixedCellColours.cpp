#include "FixedCellColours.h"

#include <QPalette>
#include <cmath>

namespace {
const QColor MoneyGreen(192, 220, 192);
const QColor DarkGreen(40, 80, 40);
const QColor LightText(240, 240, 240);
constexpr double ReadableContrast = 4.5;

double Luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
} // namespace

FixedCellColours FixedCellColoursFor(const QPalette& palette) {
    const QColor text = palette.color(QPalette::ButtonText);
    const bool dark = text.lightness() > palette.color(QPalette::Button).lightness();
    if (!dark) return {MoneyGreen, QColor()};
    // Keep the theme's own text where it reads well on the dark green.
    return {DarkGreen, ContrastRatio(text, DarkGreen) >= ReadableContrast ? text : LightText};
}

QString FixedCellStyleSheet(const QPalette& palette) {
    const FixedCellColours colours = FixedCellColoursFor(palette);
    const QString text =
        colours.text.isValid() ? QStringLiteral(" color: %1;").arg(colours.text.name()) : QString();
    return QStringLiteral("QHeaderView::section { background-color: %1;%2 border: 1px outset %1; }")
        .arg(colours.background.name(), text);
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
