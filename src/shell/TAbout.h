#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The about box: created once at start-up, hidden, and shown modally on "About".
class TAbout : public QDialog {
    Q_OBJECT
public:
    explicit TAbout(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QFrame* Panel1;
    QLabel* Label3;
    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TAbout* About;
