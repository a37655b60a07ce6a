#pragma once

#include <QColor>
#include <QString>

class QPainter;
class QPalette;
class QRect;
class QTableView;

// The colours of the grid's fixed cells (title row and indicator column). They are money green
// (192, 220, 192) with the palette's text as designed; under a dark palette, whose light text
// would vanish on that pale green, they turn a dark green under a light text instead.
struct FixedCellColours {
    QColor background;
    QColor text; // invalid: the palette's own button text
};

FixedCellColours FixedCellColoursFor(const QPalette& palette);

// Paints one fixed cell: its background in those colours and the raised 3-D edge of the
// designed grid, a light line along the top and left, and along the bottom and right a shadow
// line inside the dark edge.
void PaintFixedCell(QPainter& painter, const QRect& cell, const QPalette& palette);

// Gives the grid's fixed cells that look: the title row, the indicator column and the corner cell
// where they meet. The indicator column keeps one width, wide enough for the current row's
// marker, whether the grid holds rows or not, so the columns do not move when it empties.
void UseFixedCellLook(QTableView* grid);

// How far apart two colours are to the eye: 1 (the same) to 21 (black on white), from their
// relative luminance. Text needs 4.5 to be read easily.
double ContrastRatio(const QColor& a, const QColor& b);
