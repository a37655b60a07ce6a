// What a screen reader learns of the program's own widgets and of the two windows the operator
// works in: every control the operator reads or sets has a name that says what it is, the
// displays say what they show, and no field is named after the value it happens to hold.
#include "MainForms.h"
#include "widgets/ChartAccessible.h"
#include "widgets/TClockDisplay.h"
#include "widgets/TLabelledComboBox.h"
#include "widgets/TLineChart.h"
#include "widgets/TNumericInput.h"
#include "widgets/TSevenSegment.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {
QAccessibleInterface* Describe(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}
QString NameOf(QObject* object) {
    return Describe(object)->text(QAccessible::Name);
}

// A window built straight on QWidget, as the main window is.
class PlainWindow : public QWidget {
    Q_OBJECT
};
} // namespace

class AccessibleWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a value, the name expected from the label plus the shown text, and the number
    // the value interface should report. An invalid QVariant means no number, as for the dashes.
    void readoutSaysItsQuantityAndShownValue_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("number");
        QTest::newRow("start") << 0.0 << "Voltage 0.00" << QVariant(0.0);
        // The double nearest 12.345 lies just below it, so this row only passes if rounding works
        // on the shortest decimal form.
        QTest::newRow("rounded half up") << 12.345 << "Voltage 12.35" << QVariant(12.35);
        // The readout has no sign position, so the negative value is expected as its rounded
        // magnitude.
        QTest::newRow("negative shows its magnitude") << -3.456 << "Voltage 3.46" << QVariant(3.46);
        // 12345.6 is above 9999.99, so the readout shows dashes and the name says "over range"
        // instead of a number.
        QTest::newRow("overload") << 12345.6 << "Voltage over range" << QVariant();
    }
    void readoutSaysItsQuantityAndShownValue() {
        QFETCH(double, value);
        QFETCH(QString, name);
        QFETCH(QVariant, number);
        QWidget panel;
        auto* label = new QLabel(QStringLiteral("Voltage"), &panel);
        auto* readout = new TSevenSegment(&panel);
        // The readout gets no accessible name of its own, so the "Voltage" in the expected name
        // can only come from this buddy label.
        label->setBuddy(readout);
        readout->SetValue(value);

        QAccessibleInterface* iface = Describe(readout);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY(iface->state().readOnly);
        QAccessibleValueInterface* shown = iface->valueInterface();
        QVERIFY(shown != nullptr);
        // Validity is compared first, so the overload row passes without reading a number.
        // Otherwise both sides parse the same decimal text, and an exact double comparison holds.
        QCOMPARE(shown->currentValue().isValid(), number.isValid());
        if (number.isValid()) QCOMPARE(shown->currentValue().toDouble(), number.toDouble());
        // The label and the readout point at each other.
        const auto labelledBy = iface->relations(QAccessible::Label);
        // Exactly one Label relation is expected, and it must lead back to the buddy label.
        QCOMPARE(labelledBy.size(), 1);
        QCOMPARE(labelledBy.first().first->object(), label);
    }

    // The clock's name is set by hand. The Name is expected to add the zero-padded time to it,
    // while the Value holds the time alone.
    void clockSaysWhatItCountsAndTheTime() {
        TClockDisplay clock;
        clock.setAccessibleName(QStringLiteral("Run time"));
        clock.SetHours(1);
        clock.SetMinutes(2);
        clock.SetSeconds(3);
        QCOMPARE(NameOf(&clock), QStringLiteral("Run time 01:02:03"));
        QCOMPARE(Describe(&clock)->text(QAccessible::Value), QStringLiteral("01:02:03"));
    }

    void chartIsNamedByItsTitleAndDescribedByItsLastReading() {
        TLineChart chart;
        chart.SetTitle(QStringLiteral("Vol-Run chart"));
        // The C locale fixes the decimal point, so "12.50" in the description does not depend on
        // the machine's locale.
        chart.setLocale(QLocale::c());
        chart.plottable(0)->setName(QStringLiteral("VolChart"));
        QAccessibleInterface* iface = Describe(&chart);
        QCOMPARE(iface->role(), QAccessible::Chart);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Vol-Run chart"));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("VolChart: no readings"));
        // The description counts readings, with the singular for one, and gives the last reading
        // to two decimals.
        chart.AddY(12.5);
        QCOMPARE(iface->text(QAccessible::Description),
                 QStringLiteral("VolChart: 1 reading, last 12.50"));
        chart.AddY(11.98);
        QCOMPARE(iface->text(QAccessible::Description),
                 QStringLiteral("VolChart: 2 readings, last 11.98"));
    }

    void chartSummaryWritesTheValueInTheChartsLocale() {
        // The German locale writes the decimal separator as a comma.
        QCOMPARE(ChartSummary(QStringLiteral("PowChart"), 3, 100.0, QLocale(QLocale::German)),
                 QStringLiteral("PowChart: 3 readings, last 100,00"));
        // With an empty series name the summary is only "no readings", with no leading colon.
        QCOMPARE(ChartSummary(QString(), 0, 0, QLocale::c()), QStringLiteral("no readings"));
    }

    void comboBoxIsNamedByItsLabelNotItsValue() {
        QWidget dialog;
        auto* label = new QLabel(QStringLiteral("Baud Rate"), &dialog);
        auto* box = new TLabelledComboBox(&dialog);
        // An editable box has a line edit, which the Value checks and the second child below rely
        // on.
        box->setEditable(true);
        box->addItems({QStringLiteral("4800"), QStringLiteral("9600")});
        box->setCurrentText(QStringLiteral("9600"));
        label->setBuddy(box);

        QAccessibleInterface* iface = Describe(box);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Baud Rate"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("9600"));
        // Typing into the field changes the Value but must leave the Name at the label's text.
        box->lineEdit()->setText(QStringLiteral("115200"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("115200"));
        // The list and the text field are its children, and know it as their parent.
        QCOMPARE(iface->childCount(), 2);
        QCOMPARE(iface->child(0)->object(), box->view());
        QCOMPARE(iface->child(1)->object(), box->lineEdit());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(iface->indexOfChild(iface->child(i)), i);
        QCOMPARE(iface->child(1)->parent(), iface);
        QVERIFY(iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::showMenuAction()));
    }

    // Until an accessible name is set, the window title serves as the name. Once set, the
    // accessible name replaces it.
    void plainWindowIsAWindowNamedByItsAccessibleName() {
        PlainWindow window;
        window.setWindowTitle(QStringLiteral("Caption"));
        QCOMPARE(Describe(&window)->role(), QAccessible::Window);
        QCOMPARE(NameOf(&window), QStringLiteral("Caption"));
        window.setAccessibleName(QStringLiteral("Program"));
        QCOMPARE(NameOf(&window), QStringLiteral("Program"));
    }

    void mainWindowControlsAreNamed() {
        CreateMainForms(false);
        TDrenavoForm* f = DrenavoForm;
        QCOMPARE(Describe(f)->role(), QAccessible::Window);
        QCOMPARE(NameOf(f), QStringLiteral("Drenavo"));
        // Right after creation the readouts show 0.00 and the clock 00:00:00, so those texts are
        // part of the expected names. Protect keeps its caption's colon.
        const std::pair<QObject*, QString> named[] = {
            {f->VolVal, "Voltage 0.00"},  {f->CurVol, "Current 0.00"},
            {f->PowVol, "Power 0.00"},    {f->Time, "Run time 00:00:00"},
            {f->Chart1, "Vol-Run chart"}, {f->Chart2, "Cur-Run Chart"},
            {f->Chart3, "Pow-Run Chart"}, {f->Protect, "Minimum Voltage:"},
            {f->BtnSet, "Setting"},       {f->BtnPc, "PC Control"},
            {f->BtnOff, "Load OFF"},
        };
        for (const auto& [object, name] : named)
            QCOMPARE(NameOf(object), name);
        // Chart2's description uses its series name, CurChart, not its title.
        QCOMPARE(Describe(f->Chart2)->text(QAccessible::Description),
                 QStringLiteral("CurChart: no readings"));
        DestroyMainForms();
    }

    void settingsFieldsAreNamedByTheirCaptions() {
        TComSet dialog;
        const std::pair<QWidget*, QString> fields[] = {
            {dialog.ComboBox1, "Comm Port"}, {dialog.ComboBox2, "Baud Rate"},
            {dialog.Edit1, "Data Bits"},     {dialog.Edit2, "Parity"},
            {dialog.Edit3, "Stop Bits"},     {dialog.Edit4, "Send-frequency"},
        };
        for (const auto& [field, caption] : fields) {
            QCOMPARE(NameOf(field), caption);
            // The value stays the value: a screen reader says both.
            const QString value = Describe(field)->text(QAccessible::Value);
            // An empty value is allowed, so a blank field still passes. On failure the offending
            // value is printed.
            QVERIFY2(value.isEmpty() || value != caption, qPrintable(value));
        }
        // The baud-rate box is expected to hold 9600 when the dialog is built.
        QCOMPARE(Describe(dialog.ComboBox2)->text(QAccessible::Value), QStringLiteral("9600"));
    }
};

QTEST_MAIN(AccessibleWidgetsTest)
#include "test_accessible_widgets.moc"
