#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers modal windows as they appear: each one is recorded ("title|icon|text") and closed by
// clicking the button whose text matches, or else the first button. Arm it before the action
// that opens the box; the test's time limit catches a box that never comes.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    explicit ModalAnswerer(QString buttonText = QString());
    ~ModalAnswerer() override;

    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString details;
    };
    QList<Seen> seen;
    QStringList Texts() const;
    // Only message boxes are answered; other modal windows (dialogs) are left to the test.
    QString buttonText;

private:
    void Poll();
    QTimer timer_;
};
