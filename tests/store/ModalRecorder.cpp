/*
 * A 5 ms timer looks for the active modal widget while the recorder lives. A message box has its
 * text and icon appended and is answered through OK, or closed when it has no OK button. Any other
 * modal is recorded as its class name in angle brackets and closed.
 */
#include "ModalRecorder.h"

#include <QAbstractButton>
#include <QApplication>

ModalRecorder::ModalRecorder(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &ModalRecorder::Answer);
    timer_.start(5);
}

QStringList ModalRecorder::Texts() const {
    QStringList texts;
    for (const Box& box : boxes_)
        texts << box.text;
    return texts;
}

void ModalRecorder::Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
        boxes_.append(
            {QStringLiteral("<%1>").arg(modal->metaObject()->className()), QMessageBox::NoIcon});
        modal->close();
        return;
    }
    boxes_.append({box->text(), box->icon()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->close();
}
