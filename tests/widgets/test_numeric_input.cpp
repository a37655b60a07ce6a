// The minimum-voltage input driven the way an operator drives it: keys, Enter, Escape, focus.
#include "widgets/NumberEntry.h"
#include "widgets/TNumericInput.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Drives TNumericInput the way an operator would, with real key clicks and focus changes, and
// checks the accepted value, the shown text and how many valueChanged signals fired. Each typed
// case builds a Form, waits until its window is active and the input has focus, clears the field,
// types, and then finishes with Enter, Escape or a move of focus to the second field.
// ReadNumberEntry is also tested on its own, with a locale's minus sign passed in. Expected texts
// go through Dec so they follow the default locale in effect.
enum class Finish { Enter, Escape, FocusOut };
}
// Registering Finish as a metatype lets it be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Finish)

class TestNumericInput : public QObject {
    Q_OBJECT

    // A window with the input and a second field to move focus to.
    struct Form {
        QWidget window;
        // Both fields are created without a parent; the layout reparents them under window, so
        // window's destruction deletes them.
        TNumericInput* input = new TNumericInput;
        QLineEdit* other = new QLineEdit;

        Form() {
            auto* layout = new QVBoxLayout(&window);
            layout->addWidget(input);
            layout->addWidget(other);
            // Focus only lands once the window is active, which is why each test waits with
            // qWaitForWindowActive before typing.
            window.show();
            window.activateWindow();
            input->setFocus();
        }
    };

    // QLocale() is the default locale, so under a German default Dec("0.01") becomes "0,01".
    static QString Dec(const char* text) {
        return QString::fromLatin1(text).replace(u'.', QLocale().decimalPoint());
    }

private slots:
    void startsWithDesignedSettings() {
        TNumericInput input;
        QCOMPARE(input.Value(), 0.01);
        QCOMPARE(input.text(), Dec("0.01"));
        QCOMPARE(input.Decimals(), 2);
        QCOMPARE(input.MaxChars(), 6);
        // alignment() combines horizontal and vertical flags, so only the left bit is tested.
        QVERIFY(input.alignment() & Qt::AlignLeft);
    }

    void typedEntry_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Finish>("finish");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("emitted");
        QTest::newRow("enter accepts") << Dec("2.5") << Finish::Enter << 2.5 << Dec("2.50") << 1;
        QTest::newRow("focus out accepts") << "3" << Finish::FocusOut << 3.0 << Dec("3.00") << 1;
        QTest::newRow("negative") << Dec("-1.5") << Finish::Enter << -1.5 << Dec("-1.50") << 1;
        QTest::newRow("escape abandons")
            << Dec("2.5") << Finish::Escape << 0.01 << Dec("0.01") << 0;
        QTest::newRow("empty keeps previous") << "" << Finish::Enter << 0.01 << Dec("0.01") << 0;
        QTest::newRow("lone minus") << "-" << Finish::Enter << 0.01 << Dec("0.01") << 0;
        QTest::newRow("minus inside") << "1-2" << Finish::FocusOut << 0.01 << Dec("0.01") << 0;
        QTest::newRow("two separators")
            << Dec("1.2.3") << Finish::Enter << 0.01 << Dec("0.01") << 0;
        // Refused whole, never read with characters left out.
        QTest::newRow("letters refused")
            << Dec("a7b.x5") << Finish::Enter << 0.01 << Dec("0.01") << 0;
        QTest::newRow("exponent refused") << "1e308" << Finish::Enter << 0.01 << Dec("0.01") << 0;
        // A value with both a comma and a point is refused outright rather than read with one of
        // them taken as grouping.
        QTest::newRow("group separator refused")
            << "1,234.5" << Finish::Enter << 0.01 << Dec("0.01") << 0;
        // A comma is taken as the decimal separator whatever the locale, just as a point is in the
        // next row.
        QTest::newRow("a comma before the decimals")
            << "12,5" << Finish::Enter << 12.5 << Dec("12.50") << 1;
        QTest::newRow("a point before the decimals")
            << "12.5" << Finish::FocusOut << 12.5 << Dec("12.50") << 1;
        // With MaxChars at 6, only "123456" of the eight typed digits remains; it is then shown
        // with two decimals.
        QTest::newRow("cut at six chars")
            << "12345678" << Finish::Enter << 123456.0 << Dec("123456.00") << 1;
        // With two decimals, 1.005 must become 1.01 and not 1.00.
        QTest::newRow("rounds half up")
            << Dec("1.005") << Finish::Enter << 1.01 << Dec("1.01") << 1;
        // "0.010" reads as 0.01, the value already held, so no signal fires, though the text is
        // redrawn as "0.01".
        QTest::newRow("same value is no change")
            << Dec("0.010") << Finish::Enter << 0.01 << Dec("0.01") << 0;
    }

    void typedEntry() {
        QFETCH(QString, typed);
        QFETCH(Finish, finish);
        QFETCH(double, value);
        QFETCH(QString, shown);
        QFETCH(int, emitted);

        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        QTRY_VERIFY(form.input->hasFocus());
        QSignalSpy changed(form.input, &TNumericInput::valueChanged);

        form.input->selectAll();
        // Backspace over the selection empties the field, so the "empty" row presses Enter on a
        // blank field.
        QTest::keyClick(form.input, Qt::Key_Backspace);
        QTest::keyClicks(form.input, typed);
        switch (finish) {
        case Finish::Enter:
            QTest::keyClick(form.input, Qt::Key_Return);
            break;
        case Finish::Escape:
            QTest::keyClick(form.input, Qt::Key_Escape);
            break;
        case Finish::FocusOut:
            form.other->setFocus();
            // A focus change is delivered through events, so the test waits until the input has
            // actually lost focus before checking.
            QTRY_VERIFY(!form.input->hasFocus());
            break;
        }

        QCOMPARE(form.input->Value(), value);
        QCOMPARE(form.input->text(), shown);
        QCOMPARE(changed.count(), emitted);
        // The last emission's first argument must carry the newly accepted value.
        if (emitted > 0) QCOMPARE(changed.last().at(0).toDouble(), value);
    }

    // The rule itself, as every locale reads it.
    void numberEntryForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("localeMinus");
        QTest::addColumn<std::optional<double>>("value");
        const auto none = std::optional<double>();
        QTest::newRow("point") << "12.5" << QChar(u'-') << std::optional(12.5);
        QTest::newRow("comma") << "12,5" << QChar(u'-') << std::optional(12.5);
        QTest::newRow("blanks around") << " 3 " << QChar(u'-') << std::optional(3.0);
        QTest::newRow("leading separator") << ",5" << QChar(u'-') << std::optional(0.5);
        QTest::newRow("U+2212 minus")
            << QString(QChar(0x2212)) + "2" << QChar(u'-') << std::optional(-2.0);
        // The minus sign handed in as the second argument is read as negation, so with '~' given,
        // "~4" gives -4.
        QTest::newRow("the locale's minus")
            << QStringLiteral("~4") << QChar(u'~') << std::optional(-4.0);
        QTest::newRow("exponent") << "1e308" << QChar(u'-') << none;
        QTest::newRow("both separators") << "1.234,5" << QChar(u'-') << none;
        QTest::newRow("two commas") << "1,2,3" << QChar(u'-') << none;
        QTest::newRow("inner blank") << "1 2" << QChar(u'-') << none;
        QTest::newRow("separator alone") << "." << QChar(u'-') << none;
        QTest::newRow("minus alone") << "-" << QChar(u'-') << none;
        QTest::newRow("empty") << "" << QChar(u'-') << none;
        QTest::newRow("infinity") << "inf" << QChar(u'-') << none;
        // Four hundred nines exceed the range of a double, so the text is refused rather than read
        // as infinity.
        QTest::newRow("too long for a double") << QString(400, u'9') << QChar(u'-') << none;
    }
    void numberEntryForms() {
        QFETCH(QString, text);
        QFETCH(QChar, localeMinus);
        QFETCH(std::optional<double>, value);
        // Comparing the optionals checks both whether a number was read and, if so, its value.
        QCOMPARE(ReadNumberEntry(text, localeMinus), value);
    }

    void valueHoldsUntilAccepted() {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        form.input->selectAll();
        QTest::keyClicks(form.input, QStringLiteral("42"));
        QCOMPARE(form.input->Value(), 0.01);
        // Key_Enter, the keypad key, accepts just as Return does; until then the typed "42" leaves
        // Value unchanged.
        QTest::keyClick(form.input, Qt::Key_Enter);
        QCOMPARE(form.input->Value(), 42.0);
    }

    void settersReshowTheValue() {
        TNumericInput input;
        QSignalSpy changed(&input, &TNumericInput::valueChanged);
        // SetValue rounds to the current two decimals: 12.3456 is held as 12.35.
        input.SetValue(12.3456);
        QCOMPARE(input.Value(), 12.35);
        QCOMPARE(input.text(), Dec("12.35"));
        // Lowering the decimals rounds the held 12.35 again to 12.4, and that change is the second
        // emission.
        input.SetDecimals(1);
        QCOMPARE(input.text(), Dec("12.4"));
        QCOMPARE(changed.count(), 2);
        // A value longer than the typing limit is still shown whole.
        input.SetDecimals(2);
        // "1234.50" is seven characters, one past MaxChars.
        input.SetValue(1234.5);
        QCOMPARE(input.text(), Dec("1234.50"));
    }

    void usesTheLocaleDecimalSeparator() {
        const QLocale saved;
        // QCOMPARE returns early on failure, so the guard is what restores the default locale on
        // every path.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        {
            Form form;
            QVERIFY(QTest::qWaitForWindowActive(&form.window));
            QCOMPARE(form.input->text(), QStringLiteral("0,01"));
            form.input->selectAll();
            // A point reads as the decimal separator here too.
            QTest::keyClicks(form.input, QStringLiteral("1.5"));
            QTest::keyClick(form.input, Qt::Key_Return);
            QCOMPARE(form.input->Value(), 1.5);
            QCOMPARE(form.input->text(), QStringLiteral("1,50"));
            form.input->selectAll();
            QTest::keyClicks(form.input, QStringLiteral("2,5"));
            QTest::keyClick(form.input, Qt::Key_Return);
            QCOMPARE(form.input->Value(), 2.5);
            QCOMPARE(form.input->text(), QStringLiteral("2,50"));
        }
    }
};

QTEST_MAIN(TestNumericInput)
#include "test_numeric_input.moc"
