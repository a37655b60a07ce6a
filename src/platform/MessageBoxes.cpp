/*
 * Turns the three kinds of everyday box into BoxRequests with their fixed captions and hands them
 * to PresentBox.
 */
#include "platform/MessageBoxes.h"

#include "platform/BoxPresenter.h"
#include "platform/ErrorReport.h"

namespace platform {

void ShowPlainMessage(const QString& text, const QString& details) {
    PresentBox({BoxKind::Plain, ApplicationTitle(), text, details});
}

void ShowWarningYes(const QString& text, const QString& details) {
    PresentBox({BoxKind::Warning, QStringLiteral("Warning"), text, details});
}

bool AskYesNo(const QString& text) {
    // The result is PresentBox's answer, which is false under the stderr default.
    return PresentBox({BoxKind::Question, QStringLiteral("Confirm"), text, {}});
}

} // namespace platform
