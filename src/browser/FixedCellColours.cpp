#include "browser/FixedCellColours.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <cmath>
#include <qdrawutil.h>

namespace {
const QColor MoneyGreen(192, 220, 192);
const QColor DarkGreen(40, 80, 40);
const QColor LightText(240, 240, 240);
constexpr double ReadableContrast = 4.5;
// What the indicator column shows on the current row (the grid's model puts it there).
const QString IndicatorMarker = QStringLiteral("\u25B6");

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

namespace {
// The application's style, but for the sections of a header and the grid's corner cell, which
// it draws as fixed cells. The corner cell draws itself as a header section too.
class FixedCellStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_HeaderSection) {
            PaintFixedCell(*painter, option->rect, option->palette);
            return;
        }
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element == CE_HeaderLabel && header != nullptr) {
            QStyleOptionHeader label = *header;
            const QColor text = FixedCellColoursFor(option->palette).text;
            if (text.isValid()) label.palette.setColor(QPalette::ButtonText, text);
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};
} // namespace

void PaintFixedCell(QPainter& painter, const QRect& cell, const QPalette& palette) {
    const QBrush background(FixedCellColoursFor(palette).background);
    QPalette edge = palette;
    edge.setBrush(QPalette::Button, background);
    qDrawWinPanel(&painter, cell, edge, false, &background);
}

void UseFixedCellLook(QTableView* grid) {
    auto* style = new FixedCellStyle;
    style->setParent(grid);
    QHeaderView* indicator = grid->verticalHeader();
    grid->horizontalHeader()->setStyle(style);
    indicator->setStyle(style);
    // The corner cell is the grid's only button of its own.
    for (auto* corner : grid->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        corner->setStyle(style);

    QStyleOptionHeader marked;
    marked.initFrom(indicator);
    marked.orientation = Qt::Vertical;
    marked.text = IndicatorMarker;
    marked.textAlignment = indicator->defaultAlignment();
    indicator->setFixedWidth(
        style->sizeFromContents(QStyle::CT_HeaderSection, &marked, QSize(), indicator).width());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
