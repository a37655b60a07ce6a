#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

// Answers every modal box that opens while it exists and records what each one said. Arm it
// before the action that may open a box: the box's own event loop runs the timer.
class ModalRecorder : public QObject {
    Q_OBJECT

public:
    struct Box {
        QString text;
        QMessageBox::Icon icon;
    };

    explicit ModalRecorder(QObject* parent = nullptr);
    const QList<Box>& Boxes() const { return boxes_; }
    QStringList Texts() const;

private:
    void Answer();

    QTimer timer_;
    QList<Box> boxes_;
};
