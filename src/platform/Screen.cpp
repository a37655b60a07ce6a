#include "Screen.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

namespace {
// The window manager's frame around a window that has not been shown yet is not known; it is the
// same as around a window already shown, so that window's is taken (none without a manager).
QMargins FrameOf(const QWidget* window) {
    if (window->isVisible() || window->testAttribute(Qt::WA_WState_Created)) {
        const QRect outer = window->frameGeometry(), inner = window->geometry();
        if (outer != inner)
            return {inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }
    for (const QWidget* shown : QApplication::topLevelWidgets()) {
        if (shown == window || !shown->isVisible()) continue;
        const QRect outer = shown->frameGeometry(), inner = shown->geometry();
        if (outer != inner)
            return {inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }
    return {};
}
} // namespace

void CentreOnScreen(QWidget* window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = window->geometry().marginsAdded(FrameOf(window));
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace platform
