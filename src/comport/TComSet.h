#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Com Setting" dialog. Created once and kept: its fields hold whatever the operator last
// left in them, also after Cancel, and start from the designed values at every launch. It opens
// centred on the screen each time it is shown.
class TComSet : public QDialog {
    Q_OBJECT
public:
    explicit TComSet(QWidget* parent = nullptr);

    // The port number for the text of ComboBox1: blanks and control characters trimmed, -1 when
    // fewer than four characters remain, else the text from the fourth character converted
    // (the first three are not looked at). Raises EConvertError when that doesn't convert.
    int SelectedPortNumber() const;

    // The operator's choice as values.
    struct Settings {
        int port = 0;
        int baud = 0;
        int dataBits = 0;
        int stopBits = 0;
        int parity = 0;
        int intervalMs = 0;
    };
    // The fields turned into numbers in this order: port, baud rate, data bits, stop bits,
    // parity, send interval. The first that does not convert raises EConvertError. A port below 1
    // comes back as it is, with nothing else converted: there is no port to set up.
    Settings Chosen() const;

    // Puts each port's device path (see the port map in the README) into the tool tips of the
    // port box's entries and of the box itself, for the text it holds. Run whenever the dialog
    // is shown, since the settings file may have changed.
    void ShowPortDevices();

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
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The port-number rule on its own.
int PortNumberFromText(const QString& text);

// The device a port text stands for, or nothing when the text names no port.
QString PortDeviceForText(const QString& text);

extern TComSet* ComSet;
