#pragma once

#include <QPixmap>

// The pictures of the records window's toolbar, 20 x 20 each.
namespace Glyphs {
QPixmap Report(); // two overlapping document pages
QPixmap Excel();  // a page with an arrow going into a disk
QPixmap Back();   // an arrow pointing left ("Clear" and "Close")
} // namespace Glyphs
