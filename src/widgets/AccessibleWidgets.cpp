/*
 * Installs one factory through which Qt asks for accessible descriptions: the four custom widget
 * classes get their own interfaces, and a top-level window whose class derives straight from
 * QWidget gets the window role.
 */
#include "widgets/AccessibleWidgets.h"

#include "widgets/ChartAccessible.h"
#include "widgets/ClockAccessible.h"
#include "widgets/ComboBoxAccessible.h"
#include "widgets/ReadoutAccessible.h"
#include "widgets/TClockDisplay.h"
#include "widgets/TLabelledComboBox.h"
#include "widgets/TLineChart.h"
#include "widgets/TSevenSegment.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace widgets {

namespace {

// Qt asks with each class name of the object, the most derived first.
QAccessibleInterface* Describe(const QString& className, QObject* object) {
    if (!object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("TSevenSegment"))
        return new ReadoutAccessible(static_cast<TSevenSegment*>(widget));
    if (className == QLatin1String("TClockDisplay"))
        return new ClockAccessible(static_cast<TClockDisplay*>(widget));
    if (className == QLatin1String("TLineChart"))
        return new ChartAccessible(static_cast<TLineChart*>(widget));
    if (className == QLatin1String("TLabelledComboBox"))
        return new ComboBoxAccessible(static_cast<TLabelledComboBox*>(widget));
    // Comparing className with the most derived class answers at the first ask, and only for
    // subclasses with their own meta-object; nullptr leaves the rest to Qt.
    const QMetaObject* type = object->metaObject();
    if (widget->isWindow() && className == QLatin1String(type->className()) &&
        type->superClass() == &QWidget::staticMetaObject)
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void InstallAccessibleWidgets() {
    // A function-local static initialises once, so repeated calls install the factory once.
    static const bool installed = [] {
        QAccessible::installFactory(&Describe);
        return true;
    }();
    (void)installed;
}

} // namespace widgets
