#include "shell/TApplication.h"

#include "platform/ErrorReport.h"
#include "platform/WidgetBoxes.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Drenavo"));
    platform::UseWidgetBoxes();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Handlers guard themselves (platform::RunGuarded); this is the last line for anything
    // that still gets through.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        platform::HandleException(error);
    } catch (...) {
        platform::ShowErrorReport(QStringLiteral("Unknown error"));
    }
    return false;
}
