#pragma once

#include <QColor>
#include <QString>

class QPalette;

// The colours of the grid's fixed cells (title row and indicator column). They are money green
// (192, 220, 192) with the palette's text as designed; under a dark palette, whose light text
// would vanish on that pale green, they turn a dark green under a light text instead.
struct FixedCellColours {
    QColor background;
    QColor text; // invalid: the palette's own button text
};

FixedCellColours FixedCellColoursFor(const QPalette& palette);

// A style sheet for a QHeaderView that paints its sections in those colours.
QString FixedCellStyleSheet(const QPalette& palette);

// How far apart two colours are to the eye: 1 (the same) to 21 (black on white), from their
// relative luminance. Text needs 4.5 to be read easily.
double ContrastRatio(const QColor& a, const QColor& b);
