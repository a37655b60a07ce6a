#pragma once

#include <QSize>

class QWidget;

namespace platform {

// Places a window, frame included, in the middle of the desktop's primary screen.
void CentreOnScreen(QWidget* window);

// The client size for a window designed with the given outer size, frame and title bar
// included (the frame a window manager typically adds: 8 pixels across, 34 down).
constexpr QSize ClientSizeForOuter(int outerWidth, int outerHeight) {
    return {outerWidth - 8, outerHeight - 34};
}

} // namespace platform
