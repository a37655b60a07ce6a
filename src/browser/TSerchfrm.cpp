#include "TSerchfrm.h"

TSerchfrm::TSerchfrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Serchfrm"));
    setWindowTitle(QStringLiteral("Query"));
}
