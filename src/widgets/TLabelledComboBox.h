#pragma once

#include <QComboBox>

// A combo box that assistive technology names after the label tied to it (QLabel::setBuddy) or
// its accessible name, as it names every other field. Qt's own combo box on Linux gives its
// current text as its name instead ("9600" rather than "Baud Rate"), which leaves a screen reader
// user guessing which setting the value belongs to. It looks and behaves as a QComboBox.
class TLabelledComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TLabelledComboBox(QWidget* parent = nullptr);
};
