#pragma once

#include <QPixmap>
#include <QString>

class QToolButton;
class QWidget;

// A flat toolbar button, 87 x 32 at (left, top), with its glyph beside the caption in
// "MS Serif" 13 px. It takes no keyboard focus, like the toolbar buttons it stands in for.
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption,
                             const QPixmap& glyph, int left, int top);
