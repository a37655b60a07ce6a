#pragma once

class QWidget;

namespace platform {

// Places a window, frame included, in the middle of the desktop's primary screen.
void CentreOnScreen(QWidget* window);

} // namespace platform
