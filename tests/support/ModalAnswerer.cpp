/*
 * Answers message boxes by polling. The constructor starts a 5 ms timer whose Poll looks at the
 * active modal widget and records the box once in seen. It then clicks the answer button whose
 * text equals buttonText, or else the first answer button.
 */
#include "ModalAnswerer.h"

#include "platform/WidgetBoxes.h"

#include <QAbstractButton>
#include <QApplication>

ModalAnswerer::ModalAnswerer(QString text) : buttonText(std::move(text)) {
    platform::UseWidgetBoxes(); // the boxes it answers must be real ones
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
    // The answered property keeps a box that is still closing after its click from being recorded
    // and clicked twice.
    if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    Seen s{box->windowTitle(), box->text(), box->icon(), {}, box->detailedText()};
    QAbstractButton* chosen = nullptr;
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : box->buttons()) {
        // The button that shows the details is the box's own, not one of the answers.
        if (box->buttonRole(b) == QMessageBox::ActionRole) continue;
        buttons << b;
        s.buttons << b->text();
        // If two answer buttons share the text, the later one is chosen.
        if (!buttonText.isEmpty() && b->text() == buttonText) chosen = b;
    }
    seen << s;
    // With no match or no buttonText, the first answer button is used; a box with no answer
    // buttons is recorded but left open.
    if (chosen == nullptr && !buttons.isEmpty()) chosen = buttons.first();
    if (chosen) chosen->click();
}
