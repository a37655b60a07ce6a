#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// Draws a line of seven-segment characters the way an instrument display shows them: only lit
// segments are painted, so the background shows through where a segment is dark.
//
// The text may hold digits, '-', ' ' (a dark digit position), ':' (a narrow colon cell) and '.'
// (a decimal point that belongs to the digit before it and sits in the gap after it, so it
// takes no digit position of its own).
namespace SegmentPainter {

enum class Align { Left, Centre, Right };

// Width of a digit cell that makes the text fill `width` with `spacing` pixels between cells,
// never wider than suits a digit of height `height`.
qreal DigitWidth(const QString& text, qreal width, qreal height, qreal spacing);

void Paint(QPainter& painter, const QRectF& area, const QString& text, const QColor& colour,
           qreal spacing, Align align);

} // namespace SegmentPainter
