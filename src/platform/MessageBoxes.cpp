#include "MessageBoxes.h"

#include "ErrorReport.h"

#include <QMessageBox>

namespace platform {

void ShowPlainMessage(const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok);
    if (!details.isEmpty()) box.setDetailedText(details);
    box.exec();
}

void ShowWarningYes(const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::NoButton);
    box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    if (!details.isEmpty()) box.setDetailedText(details);
    box.exec();
}

bool AskYesNo(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace platform
