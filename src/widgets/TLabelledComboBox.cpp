#include "TLabelledComboBox.h"

#include "AccessibleWidgets.h"

TLabelledComboBox::TLabelledComboBox(QWidget* parent) : QComboBox(parent) {
    widgets::InstallAccessibleWidgets();
}
