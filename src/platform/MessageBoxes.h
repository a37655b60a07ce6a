#pragma once

#include <QString>

namespace platform {

// A plain box: the application's title as caption, no icon, one OK button. `details`, when
// given, goes behind the box's "Show Details..." button, so the designed text stays as it is
// while the operator can still learn which file or device failed and why.
void ShowPlainMessage(const QString& text, const QString& details = QString());

// A warning box: caption "Warning", warning icon, a single "&Yes" button; `details` as above.
void ShowWarningYes(const QString& text, const QString& details = QString());

// A confirmation box: caption "Confirm", question icon, Yes (the default) and No (also Esc);
// true when the operator answered Yes.
bool AskYesNo(const QString& text);

} // namespace platform
