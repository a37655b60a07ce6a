/*
 * Disables the given window, if any, and sets a wait cursor while the object lives; the destructor
 * undoes both in reverse order.
 */
#include "browser/BusyWindow.h"

#include <QApplication>
#include <QWidget>

namespace browser {

BusyWindow::BusyWindow(QWidget* window) : window_(window) {
    if (window_ != nullptr) window_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyWindow::~BusyWindow() {
    QApplication::restoreOverrideCursor();
    if (window_ != nullptr) window_->setEnabled(true);
}

} // namespace browser
