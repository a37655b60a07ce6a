#include "WidgetBoxes.h"

#include "BoxPresenter.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {

// A box belongs to the window it is about, so that a window manager keeps it above that window
// and a compositor places it there: the modal dialog that is open, else the active window.
QWidget* BoxOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

bool ShowWidgetBox(const BoxRequest& request) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        // No widgets to show it with (the application is gone or was never one).
        SetBoxPresenter({});
        const bool answer = PresentBox(request);
        SetBoxPresenter(&ShowWidgetBox);
        return answer;
    }
    switch (request.kind) {
    case BoxKind::Plain:
    case BoxKind::Error: {
        QMessageBox box(request.kind == BoxKind::Plain ? QMessageBox::NoIcon
                                                       : QMessageBox::Critical,
                        request.caption, request.text, QMessageBox::Ok, BoxOwner());
        if (!request.details.isEmpty()) box.setDetailedText(request.details);
        box.exec();
        return true;
    }
    case BoxKind::Warning: {
        QMessageBox box(QMessageBox::Warning, request.caption, request.text, QMessageBox::NoButton,
                        BoxOwner());
        box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
        if (!request.details.isEmpty()) box.setDetailedText(request.details);
        box.exec();
        return true;
    }
    case BoxKind::Question: {
        QMessageBox box(QMessageBox::Question, request.caption, request.text,
                        QMessageBox::Yes | QMessageBox::No, BoxOwner());
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    }
    return false;
}

} // namespace

void UseWidgetBoxes() {
    SetBoxPresenter(&ShowWidgetBox);
}

} // namespace platform
