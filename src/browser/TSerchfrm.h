#pragma once

#include <QDialog>

// The records window: created on each "Query", shown modally and freed when it closes.
class TSerchfrm : public QDialog {
    Q_OBJECT
public:
    explicit TSerchfrm(QWidget* parent = nullptr);
};
