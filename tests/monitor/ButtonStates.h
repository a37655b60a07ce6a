#pragma once

#include "monitor/TDrenavoForm.h"

#include <QPushButton>
#include <QString>

// The enabled state of "PC Control", "Self Control", "Load ON" and "Load OFF", as "1"/"0" in
// that order: the main window keeps no other record of where the load stands.
inline QString ButtonStates() {
    QString out;
    for (QPushButton* b :
         {DrenavoForm->BtnPc, DrenavoForm->BtnSelf, DrenavoForm->BtnOn, DrenavoForm->BtnOff})
        out += b->isEnabled() ? u'1' : u'0';
    return out;
}
