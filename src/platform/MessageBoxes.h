#pragma once

#include <QString>

namespace platform {

// A plain box: the application's title as caption, no icon, one OK button.
void ShowPlainMessage(const QString& text);

// A warning box: caption "Warning", warning icon, a single "&Yes" button.
void ShowWarningYes(const QString& text);

// A confirmation box: caption "Confirm", question icon, Yes (the default) and No (also Esc);
// true when the operator answered Yes.
bool AskYesNo(const QString& text);

} // namespace platform
