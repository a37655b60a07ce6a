/*
 * Calls widgets::InstallAccessibleWidgets on construction; everything else is QComboBox's.
 */
#include "widgets/TLabelledComboBox.h"

#include "widgets/AccessibleWidgets.h"

TLabelledComboBox::TLabelledComboBox(QWidget* parent) : QComboBox(parent) {
    widgets::InstallAccessibleWidgets();
}
