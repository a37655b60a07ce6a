#include "TSerchRep.h"

TSerchRep* SerchRep = nullptr;

TSerchRep::TSerchRep(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SerchRep"));
}
