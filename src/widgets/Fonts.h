#pragma once

#include <QFont>
#include <QString>

// The windows were laid out for fonts this system lacks. Maps each designed family to a
// metric-compatible face (Liberation, AR PL UMing for the CJK one), so texts keep their designed
// widths instead of falling back to a wider face. Call once after the application object exists,
// before any window is built.
void RegisterFontSubstitutions();

// A font of a designed family at a height in pixels, as the designed sizes are given.
QFont DesignFont(const QString& family, int pixelHeight);
