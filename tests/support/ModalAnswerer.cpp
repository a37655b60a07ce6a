#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

ModalAnswerer::ModalAnswerer(QString text) : buttonText(std::move(text)) {
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
    timer_.start(5);
}

ModalAnswerer::~ModalAnswerer() = default;

QStringList ModalAnswerer::Texts() const {
    QStringList texts;
    for (const Seen& s : seen)
        texts << s.text;
    return texts;
}

void ModalAnswerer::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    Seen s{box->windowTitle(), box->text(), box->icon(), {}, box->detailedText()};
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        s.buttons << b->text();
        if (!buttonText.isEmpty() && b->text() == buttonText) chosen = b;
    }
    seen << s;
    if (chosen == nullptr && !box->buttons().isEmpty()) chosen = box->buttons().first();
    if (chosen) chosen->click();
}
