#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

// The pictures the program draws for itself. Each pixmap has exactly the size its place was
// designed for, at a device pixel ratio of 1, with a transparent background unless noted.
namespace Glyphs {

QPixmap Setting();   // 34 x 25: two serial plugs joined by a cable (port settings).
QPixmap Query();     // 20 x 18: a magnifying glass (records).
QPixmap About();     // 40 x 16: a flat-coloured miniature of the load's front panel.
QPixmap Close();     // 16 x 16: an open door with an arrow going in (exit).
QPixmap AboutLogo(); // 185 x 50: the "Drenavo" name plate, opaque.
QIcon ProgramIcon(); // 16, 32 and 48 pixels.
// The program icon drawn at any square size, for the installed icon files.
QImage ProgramIconImage(int size);

} // namespace Glyphs
