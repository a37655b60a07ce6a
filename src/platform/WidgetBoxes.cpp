#include "platform/WidgetBoxes.h"

#include "platform/BoxPresenter.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

namespace platform {

namespace {

// A box belongs to the window it is about, so that a window manager keeps it above that window
// and a compositor places it there: the modal dialog that is open, else the active window.
QWidget* BoxOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

// A box without an icon keeps the icon's column empty at the left, which puts its text right
// of the middle: the text takes the whole row and stands in the middle of it, over the button.
void CentreText(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (grid == nullptr || text == nullptr) return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(text), &row, &column, &rows, &columns);
    grid->removeWidget(text);
    grid->addWidget(text, row, 0, rows, qMax(grid->columnCount(), column + columns));
    text->setAlignment(Qt::AlignCenter);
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
        if (request.kind == BoxKind::Plain) CentreText(box);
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
