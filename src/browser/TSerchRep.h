#pragma once

#include <QWidget>

// Holder of the readings report; a window that is never shown.
class TSerchRep : public QWidget {
    Q_OBJECT
public:
    explicit TSerchRep(QWidget* parent = nullptr);
};

extern TSerchRep* SerchRep;
