#include "platform/Screen.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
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
// Watches a window placed with a frame it did not have yet until the window manager has framed
// it (which comes with its first activation, move or paint after the mapping), then centres the
// frame it really has, once. Gone when the window hides; without a manager nothing changes.
class FrameWatch : public QObject {
public:
    static constexpr const char* kName = "platform-frame-watch";
    explicit FrameWatch(QWidget* window) : QObject(window) { setObjectName(kName); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Hide:
            deleteLater();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::Paint:
        case QEvent::WindowActivate:
        case QEvent::ActivationChange:
            if (done_ || window->frameGeometry() == window->geometry()) break;
            done_ = true;
            // From the event loop: not inside a paint or a move of this window.
            QMetaObject::invokeMethod(
                this,
                [this, window] {
                    QScreen* screen = QGuiApplication::primaryScreen();
                    QRect frame = window->frameGeometry();
                    if (screen != nullptr && window->isVisible()) {
                        frame.moveCenter(screen->availableGeometry().center());
                        if (frame.topLeft() != window->frameGeometry().topLeft())
                            window->move(frame.topLeft());
                    }
                    window->removeEventFilter(this);
                    deleteLater();
                },
                Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool done_ = false;
};

} // namespace

void CentreOnScreen(QWidget* window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QMargins margins = FrameOf(window);
    QRect frame = window->geometry().marginsAdded(margins);
    frame.moveCenter(screen->availableGeometry().center());
    // Placed by its client area: Qt takes a window's position as its frame's only once the
    // window manager has framed that window, so a dialog about to be shown for the first time
    // would get its client's corner where its frame's corner belongs.
    window->setGeometry(
        QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), window->size()));
    // A frame borrowed from another window can differ from the one this window gets (a sizeable
    // window has a handle at its bottom under some managers): put right once it is known.
    if (window->frameGeometry() == window->geometry() &&
        window->findChild<QObject*>(FrameWatch::kName, Qt::FindDirectChildrenOnly) == nullptr)
        window->installEventFilter(new FrameWatch(window));
}

} // namespace platform
