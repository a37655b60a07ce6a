#pragma once

// The windowed program's boxes: makes every platform box (BoxPresenter.h) a modal QMessageBox.
// The application object calls it once; so do test helpers that answer boxes.
namespace platform {

void UseWidgetBoxes();

} // namespace platform
