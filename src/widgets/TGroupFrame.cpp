/*
 * Paints a group box by hand: an etched rectangle whose top edge runs through the middle of the
 * caption's text line, then the caption over it. The caption rectangle is first filled with the
 * background colour, which breaks the line behind the title.
 */
#include "widgets/TGroupFrame.h"

#include <QPainter>
#include <qdrawutil.h>

namespace {
constexpr int kCaptionLeft = 8;
constexpr int kCaptionPadding = 2;
} // namespace

TGroupFrame::TGroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

int TGroupFrame::FrameTop() const {
    // A 16-pixel font puts the top line at y 8.
    return fontMetrics().height() / 2;
}

QRect TGroupFrame::CaptionRect() const {
    const QFontMetrics metrics = fontMetrics();
    // The title's width plus two pixels each side, from x 8: a 40-pixel title gives x 8 to 51.
    return {kCaptionLeft, 0, metrics.horizontalAdvance(title()) + 2 * kCaptionPadding,
            metrics.height()};
}

void TGroupFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Etched: a dark line with a light one inside it, on all four sides.
    const QRect frame = rect().adjusted(0, FrameTop(), 0, 0);
    qDrawShadeRect(&painter, frame, palette(), true, 1, 0);
    // An untitled box keeps its top line unbroken.
    if (title().isEmpty()) return;
    const QRect caption = CaptionRect();
    painter.fillRect(caption, palette().brush(backgroundRole()));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter, title());
}
