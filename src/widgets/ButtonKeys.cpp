/*
 * Each shortcut is owned by the window; the button as connection context ends the link if the
 * button goes first, and its tool tip becomes the key's native text.
 */
#include "widgets/ButtonKeys.h"

#include "platform/ErrorReport.h"

#include <QAbstractButton>
#include <QShortcut>

namespace widgets {

void GiveButtonKeys(QWidget* window, std::initializer_list<ButtonKey> keys) {
    for (const ButtonKey& k : keys) {
        auto* shortcut = new QShortcut(k.key, window);
        QObject::connect(shortcut, &QShortcut::activated, k.button,
                         platform::Guarded(k.button, &QAbstractButton::click));
        k.button->setToolTip(k.key.toString(QKeySequence::NativeText));
    }
}

} // namespace widgets
