#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Com Setting" dialog. Created once and kept: its fields hold whatever the operator last
// left in them, also after Cancel, and start from the designed values at every launch.
class TComSet : public QDialog {
    Q_OBJECT
public:
    explicit TComSet(QWidget* parent = nullptr);

    // The port number for the text of ComboBox1: blanks and control characters trimmed, -1 when
    // fewer than four characters remain, else the text from the fourth character converted
    // (the first three are not looked at). Raises EConvertError when that doesn't convert.
    int SelectedPortNumber() const;

    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QGroupBox* RadioGroup1;
    QComboBox* ComboBox2;
    QComboBox* ComboBox1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QLabel* StaticText4;
    QLabel* StaticText5;
    QGroupBox* RadioGroup2;
    QLabel* StaticText6;
    QLabel* StaticText7;
    QLineEdit* Edit3;
    QLineEdit* Edit4;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The port-number rule on its own.
int PortNumberFromText(const QString& text);

extern TComSet* ComSet;
