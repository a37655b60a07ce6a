#pragma once

#include <QKeySequence>
#include <initializer_list>

class QAbstractButton;
class QWidget;

namespace widgets {

struct ButtonKey {
    QAbstractButton* button;
    QKeySequence key;
};

// Gives each button a key that works anywhere in `window`, and shows the key as the button's
// tool tip. For buttons whose captions carry no mnemonic (no underlined letter): the key presses
// the button as a click does, through the error report like every handler, and a disabled button
// ignores it as it ignores a click.
void GiveButtonKeys(QWidget* window, std::initializer_list<ButtonKey> keys);

} // namespace widgets
