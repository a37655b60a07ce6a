/*
 * Tests the Com settings dialog: the helper that turns port text into a number, device tool tips
 * taken from `DRENAVO_COMn` variables, the designed geometry and captions, the tab order, and
 * confirming or cancelling by keyboard. Each slot builds its own `TComSet`, so no state carries
 * over from one test to the next except environment variables, which are set and cleared within
 * each test.
 */
#include "comport/StrToInt.h"
#include "comport/TComSet.h"
#include "widgets/TGroupFrame.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class ComSetTest : public QObject {
    Q_OBJECT
private slots:
    void portNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // INT_MIN: conversion error
        QTest::newRow("Com1") << "Com1" << 1;
        QTest::newRow("blanks around") << " Com3 " << 3;
        QTest::newRow("control chars around") << "\tCom4\r\n" << 4;
        // The first three characters are dropped unread, so "xyz3" gives 3 just as "Com3" does.
        QTest::newRow("first three unexamined") << "xyz3" << 3;
        QTest::newRow("no upper limit") << "Com12" << 12;
        // Text of three characters or fewer after trimming gives -1, not an error. Blanks only
        // trim to empty, so they give -1 too.
        QTest::newRow("Com") << "Com" << -1;
        QTest::newRow("Co") << "Co" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("blanks only") << "      " << -1;
        QTest::newRow("Com0") << "Com0" << 0;
        QTest::newRow("Com-2") << "Com-2" << -2;
        // The remainder goes through a conversion that reads a leading $ as hex, so "$A" gives 10.
        QTest::newRow("hex") << "Com$A" << 10;
        QTest::newRow("Comx") << "Comx" << INT_MIN;
        // Blanks are trimmed only at the ends, so "3 x" reaches the conversion whole and throws.
        QTest::newRow("inner blank trailing junk") << "Com3 x" << INT_MIN;
    }
    void portNumber() {
        QFETCH(QString, text);
        QFETCH(int, port);
        // INT_MIN marks the rows that must throw, since none of the accepted texts in these rows
        // converts to it.
        if (port == INT_MIN) {
            QVERIFY_THROWS_EXCEPTION(EConvertError, PortNumberFromText(text));
        } else {
            QCOMPARE(PortNumberFromText(text), port);
        }
    }

    // Each Com entry, and the box for the text it holds, tells its device as a tool tip.
    void portEntriesShowTheirDevice() {
        // Set before the dialog is built. `DRENAVO_COM1` is unset so Com1 falls back to its
        // default device.
        qputenv("DRENAVO_COM2", "/dev/ttyUSB7");
        qunsetenv("DRENAVO_COM1");
        TComSet dialog;
        QCOMPARE(dialog.ComboBox1->itemData(0, Qt::ToolTipRole).toString(), "/dev/ttyS0");
        QCOMPARE(dialog.ComboBox1->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyUSB7");
        QCOMPARE(dialog.ComboBox1->itemData(3, Qt::ToolTipRole).toString(), "/dev/ttyS3");
        QCOMPARE(dialog.ComboBox1->toolTip(), "/dev/ttyS0");
        // With no variable set, the default device is numbered one below the Com number, so Com7
        // gives /dev/ttyS6.
        dialog.ComboBox1->setCurrentText("Com7");
        QCOMPARE(dialog.ComboBox1->toolTip(), "/dev/ttyS6");
        // Text that does not parse clears the tool tip rather than leaving the previous device
        // shown.
        dialog.ComboBox1->setCurrentText("Comx");
        QCOMPARE(dialog.ComboBox1->toolTip(), QString());
        // Cleared so that dialogs built by later tests see Com2's default device again.
        qunsetenv("DRENAVO_COM2");
    }
    void designedLayout() {
        TComSet dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Com Setting"));
        struct Row {
            QWidget* w;
            QRect place;
            QString text;
            bool enabled;
        };
        // Each place is {x, y, width, height}. Edit1, Edit2 and Edit3 are designed as disabled.
        const Row rows[] = {
            {dialog.BitBtn1, {72, 240, 75, 25}, "OK", true},
            {dialog.BitBtn2, {168, 240, 75, 25}, "Cancel", true},
            {dialog.RadioGroup1, {0, -1, 313, 162}, "Com Options", true},
            {dialog.ComboBox2, {92, 69, 73, 21}, "9600", true},
            {dialog.ComboBox1, {92, 29, 72, 21}, "Com1", true},
            {dialog.Edit1, {249, 29, 58, 21}, "8", false},
            {dialog.Edit2, {249, 69, 57, 21}, "0", false},
            {dialog.StaticText1, {9, 29, 77, 23}, "Comm Port", true},
            {dialog.StaticText2, {9, 69, 71, 23}, "Baud Rate", true},
            {dialog.StaticText3, {10, 111, 62, 23}, "Stop Bits", true},
            {dialog.StaticText4, {179, 28, 63, 23}, "Data Bits", true},
            {dialog.StaticText5, {184, 70, 41, 23}, "Parity", true},
            {dialog.RadioGroup2, {0, 161, 313, 52}, "Interval", true},
            {dialog.StaticText6, {9, 183, 107, 23}, "Send-frequency", true},
            {dialog.StaticText7, {213, 185, 23, 17}, "(ms)", true},
            {dialog.Edit3, {93, 106, 57, 21}, "1", false},
            {dialog.Edit4, {120, 182, 87, 21}, "200", true},
        };
        for (const Row& r : rows) {
            // Every control, even one inside a group frame, must be a direct child of the dialog.
            QCOMPARE(r.w->parentWidget(), &dialog);
            QCOMPARE(r.w->geometry(), r.place);
            QString text;
            // One cast is meant to match each widget. A widget of any other type keeps empty text,
            // so the compare below fails.
            if (auto* b = qobject_cast<QPushButton*>(r.w)) text = b->text();
            if (auto* g = qobject_cast<QGroupBox*>(r.w)) text = g->title();
            if (auto* c = qobject_cast<QComboBox*>(r.w)) text = c->currentText();
            if (auto* e = qobject_cast<QLineEdit*>(r.w)) text = e->text();
            if (auto* l = qobject_cast<QLabel*>(r.w)) text = l->text();
            QCOMPARE(text, r.text);
            QCOMPARE(r.w->isEnabled(), r.enabled);
        }
        QCOMPARE(dialog.ComboBox1->count(), 4);
        QCOMPARE(dialog.ComboBox2->itemText(3), QStringLiteral("38400"));
        QVERIFY(dialog.BitBtn1->isDefault());
        QCOMPARE(dialog.StaticText1->font().pixelSize(), 16);
        QCOMPARE(dialog.StaticText7->font().pixelSize(), 11);
        // Group frames lie behind every control within them.
        const auto children = dialog.children();
        // Qt paints siblings in `children()` order, so the frame must come before the controls it
        // surrounds.
        QVERIFY(children.indexOf(dialog.RadioGroup1) < children.indexOf(dialog.ComboBox1));
        QVERIFY(children.indexOf(dialog.RadioGroup2) < children.indexOf(dialog.Edit4));
    }

    void tabOrderSkipsDisabledFields() {
        TComSet dialog;
        dialog.show();
        // Focus and key events need an active window, so the test waits for one.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.BitBtn1->setFocus();
        // The disabled Edit1, Edit2 and Edit3 are skipped, so Tab runs from BitBtn2 to ComboBox2,
        // ComboBox1 and Edit4, and then back to BitBtn1.
        QWidget* expected[] = {dialog.BitBtn2, dialog.ComboBox2, dialog.ComboBox1, dialog.Edit4,
                               dialog.BitBtn1};
        for (QWidget* w : expected) {
            // Tab is sent to whichever widget holds focus, so each step follows the chain on from
            // the previous stop.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), w);
        }
    }

    // A typed prefix that a box completes, then Enter: the dialog is confirmed at once, with the
    // completed text.
    void enterAfterCompletionConfirms_data() {
        QTest::addColumn<bool>("portBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("completed");
        QTest::newRow("port") << true << "Co"
                              << "Com1";
        QTest::newRow("baud") << false << "19"
                              << "19200";
        // A single digit is enough here: "3" completes to the 38400 entry.
        QTest::newRow("baud, one digit") << false << "3"
                                         << "38400";
    }
    void enterAfterCompletionConfirms() {
        QFETCH(bool, portBox);
        QFETCH(QString, typed);
        QFETCH(QString, completed);
        TComSet dialog;
        QComboBox* box = portBox ? dialog.ComboBox1 : dialog.ComboBox2;
        QString shown;
        bool selected = false;
        // `exec()` blocks, so the key presses are queued to run once its event loop starts.
        QTimer::singleShot(0, [&] {
            // Rejecting makes `exec()` return, so a window that never becomes active fails the
            // compare instead of hanging.
            if (!QTest::qWaitForWindowActive(&dialog)) return dialog.reject();
            box->setFocus();
            // Cleared so the typed prefix does not add to the text already shown, "Com1" or
            // "9600".
            box->lineEdit()->clear();
            // Keys go to the box, which hands them to its line edit, as on a real display.
            QTest::keyClicks(box, typed);
            shown = box->currentText(); // completed inline, the rest selected
            // Inline completion shows the full entry with the added part selected. Enter must
            // confirm that text, not just accept the selection.
            selected = box->lineEdit()->hasSelectedText();
            QTest::keyClick(box, Qt::Key_Return);
            // If the dialog is still open, rejecting lets `exec()` return Rejected, and the
            // compare below fails instead of blocking.
            if (dialog.isVisible()) dialog.reject(); // the Enter did not confirm
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(shown, completed);
        QVERIFY(selected);
        QCOMPARE(box->currentText(), completed);
    }

    void captionsSitOnTheFrameLine() {
        TComSet dialog;
        for (QGroupBox* box : {dialog.RadioGroup1, dialog.RadioGroup2}) {
            auto* frame = qobject_cast<TGroupFrame*>(box);
            QVERIFY(frame);
            const QRect caption = frame->CaptionRect();
            // The caption rectangle straddles the frame's top line: its top is above the line and
            // its bottom below it.
            QVERIFY(caption.top() < frame->FrameTop() && frame->FrameTop() < caption.bottom());
            QCOMPARE(caption.left(), 8);
        }
    }

    void enterAcceptsEscapeRejectsFieldsKept() {
        TComSet dialog;
        QTimer::singleShot(0, [&] {
            dialog.Edit4->setText("123");
            // Escape rejects the dialog, yet Edit4 keeps the text typed before it. A rejected
            // dialog does not reset its fields.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(dialog.Edit4->text(), QStringLiteral("123"));
        // The same dialog is shown again, and Enter on the OK button accepts it with the field
        // still as it was.
        QTimer::singleShot(0, [&] { QTest::keyClick(dialog.BitBtn1, Qt::Key_Return); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.Edit4->text(), QStringLiteral("123"));
    }
};

QTEST_MAIN(ComSetTest)
#include "test_comset.moc"
