#pragma once

#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"

// The three long-lived objects a main-window test needs (settings dialog, main window, channel
// holder), made in the order start-up makes them and freed in the reverse order. Header-only: the
// tests that use it link the window's own targets.
inline void CreateMainForms(bool show) {
    ComSet = new TComSet;
    DrenavoForm = new TDrenavoForm;
    frmCom232 = new TfrmCom232;
    if (show) DrenavoForm->show();
}

inline void DestroyMainForms() {
    delete frmCom232;
    delete DrenavoForm;
    delete ComSet;
    frmCom232 = nullptr;
    DrenavoForm = nullptr;
    ComSet = nullptr;
}
