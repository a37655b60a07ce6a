/*
 * Builds the application's error box and routes caught exceptions into it. RunGuarded wraps a
 * handler so that anything thrown ends in that box instead of propagating.
 */
#include "platform/ErrorReport.h"

#include "platform/BoxPresenter.h"
#include "platform/Exception.h"

#include <QCoreApplication>

namespace platform {

QString ApplicationTitle() {
    const QString name = QCoreApplication::applicationName();
    // Falls back to a fixed title when the application name was never set.
    return name.isEmpty() ? QStringLiteral("Drenavo") : name;
}

QString ErrorReportText(const QString& message) {
    // Compares against the period's code: "Port closed" becomes "Port closed.", while "Failed!"
    // ('!' sorts before '.') and "Done." stay as they are.
    if (!message.isEmpty() && message.back() > u'.') return message + u'.';
    return message;
}

void ShowErrorReport(const QString& message, const QString& details) {
    PresentBox({BoxKind::Error, ApplicationTitle(), ErrorReportText(message), details});
}

void HandleException(const std::exception& error) {
    // The program's own Exception gives its QString message directly rather than the UTF-8 copy
    // from what().
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        ShowErrorReport(own->Message());
    else
        ShowErrorReport(QString::fromUtf8(error.what()));
}

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        // Catches thrown values that are not std::exception.
        ShowErrorReport(QStringLiteral("Unknown error"));
    }
}

} // namespace platform
