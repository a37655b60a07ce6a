// The main window's load control and port settings, driven by clicks and keys, with the bytes
// read off a pseudo-terminal standing in for the load.
#include "ButtonStates.h"
#include "MainForms.h"
#include "ModalAnswerer.h"
#include "PtyLine.h"
#include "comport/SerialApi.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "platform/Clock.h"
#include "run/Rules.h"
#include "widgets/TClockDisplay.h"
#include "widgets/TNumericInput.h"
#include "widgets/TStatusBar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {
// Copy of the serial function table, taken in initTestCase before any hook goes in. The recording
// hooks forward to it, and cleanup writes it back so each test starts from the real functions.
SerialApi real;
// Holds one entry per OpenComm call, in the form "port,baud,parity,data,stop". For example,
// "1,9600,0,8,1" is COM1 with the dialog's values. init clears it before every test.
QStringList opens;
// Counts calls handed to WriteBuffToPort, whether or not the bytes reach the line. A close without
// a port relies on this count.
int writes = 0;
// When set, RecordOpen throws instead of opening. init resets it, so only the test that sets it
// sees the fault.
bool throwOnOpen = false;

// Records the arguments before the throw check, so an open that throws still appears in opens.
int RecordOpen(int port, int baud, int parity, int data, int stop) {
    opens << QStringLiteral("%1,%2,%3,%4,%5").arg(port).arg(baud).arg(parity).arg(data).arg(stop);
    if (throwOnOpen) throw std::runtime_error("driver fault");
    return real.OpenComm(port, baud, parity, data, stop);
}
// Counts before forwarding, so a write the real function rejects is still counted.
int RecordWrite(const unsigned char* b, int n) {
    ++writes;
    return real.WriteBuffToPort(b, n);
}

// Builds a 26-byte frame: byte 0 is 0xAA, byte 2 is 0x92, byte 3 is the mode, the rest are zero,
// and the last byte is the sum of those three kept to 8 bits. For mode 3 that is 0x13F, stored as
// 0x3F. The tests expect mode 2 after BtnPc and BtnOff, 3 after BtnOn and 0 after BtnSelf.
QByteArray Control(int mode) {
    QByteArray f(26, '\0');
    f[0] = char(0xAA);
    f[2] = char(0x92);
    f[3] = char(mode);
    f[25] = char(0xAA + 0x92 + mode);
    return f;
}
// Polling floor for the default line settings, which the tests treat as 9600 baud. Rows whose
// interval gets clamped compare against it rather than a fixed figure.
int Floor9600() {
    return run::PollFloorMs(serlynx::LineSettings{});
}
// Uses the same layout as Control, with 0x91 in byte 2 and no mode. Its last byte follows the same
// sum: 0xAA + 0x91 = 0x13B, kept as 0x3B.
const QByteArray StatusRequest = [] {
    QByteArray f(26, '\0');
    f[0] = char(0xAA);
    f[2] = char(0x91);
    f[25] = char(0x3B);
    return f;
}();
} // namespace

// Each test function gets a fresh pseudo-terminal and fresh main forms with the serial functions
// hooked, so no test sees another's port, counters or button states.
class LoadControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PtyLine> line;

    // Click insists on an enabled button, so the clicks each expected string allows fix the
    // meaning of its four characters: BtnPc, BtnSelf, BtnOn and BtnOff in that order, with 1 for
    // enabled.
    static QString States() { return ButtonStates(); }
    // The enabled check comes first because a mouse click on a disabled button is silently
    // ignored. Without it, a wrong button state would only show up later as a missing frame.
    void Click(QAbstractButton* b) {
        QVERIFY(b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // "Setting": edits the dialog's fields once it shows, then closes it with OK or Cancel.
    void Setting(const std::function<void(TComSet*)>& edit, bool ok = true) {
        // The zero-delay timer queues the edit so it runs from the event loop that spins while the
        // dialog shows. The click on BtnSet returns only once OK or Cancel has closed the dialog,
        // which the visibility check afterwards confirms.
        QTimer::singleShot(0, [edit, ok] {
            QVERIFY(ComSet->isVisible());
            if (edit) edit(ComSet);
            QTest::keyClick(ok ? ComSet->BitBtn1 : ComSet->BitBtn2,
                            ok ? Qt::Key_Return : Qt::Key_Escape);
        });
        QTest::mouseClick(DrenavoForm->BtnSet, Qt::LeftButton);
        QVERIFY(!ComSet->isVisible());
    }
    // Reads exactly as many bytes as expected and compares them as spaced hex, so a mismatch
    // prints both frames byte by byte.
    void ExpectLine(const QByteArray& bytes) {
        QCOMPARE(line->read(bytes.size()).toHex(' '), bytes.toHex(' '));
    }
    // Expects no byte at all within the wait given to readAvailable. It is used where a step must
    // send no frame.
    void ExpectQuietLine() { QCOMPARE(line->readAvailable(150).toHex(' '), QByteArray()); }
    // Opens COM1 with the dialog's values, takes PC control and consumes its mode 2 frame, leaving
    // the line empty for what follows.
    void OpenAndTakeControl() {
        Setting({});
        QCOMPARE(States(), QStringLiteral("1100"));
        Click(DrenavoForm->BtnPc);
        ExpectLine(Control(2));
    }

private slots:
    // Runs once for the whole class. The box title "Drenavo" that portTexts expects matches the
    // name set here.
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
        // Taken before init installs any hook, so real holds the unhooked functions.
        real = Serial();
    }
    void init() {
        // Through the environment, COM1 and COM3 reach this pseudo-terminal's slave, and COM12
        // reaches a path that does not exist. Its open therefore fails with "No such file or
        // directory".
        line = std::make_unique<PtyLine>();
        QVERIFY(line->isOpen());
        qputenv("DRENAVO_COM1", line->slavePath().toLocal8Bit());
        qputenv("DRENAVO_COM3", line->slavePath().toLocal8Bit());
        qputenv("DRENAVO_COM12", "/nonexistent/tty12");
        opens.clear();
        writes = 0;
        throwOnOpen = false;
        // The hooks go in before CreateMainForms, so every open and write the forms make passes
        // through the recorders.
        Serial().OpenComm = RecordOpen;
        Serial().WriteBuffToPort = RecordWrite;
        CreateMainForms(true);
    }
    void cleanup() {
        // The forms go first, while hooks and line still exist, because closing the main window
        // writes frames. Then the serial table and clock are restored, and the pseudo-terminal
        // goes last.
        DestroyMainForms();
        Serial() = real;
        platform::SetNowFunction({});
        line.reset();
    }

    void aRegularRunRowByRow() {
        // Before any open, all four buttons are disabled and polling is stopped at the starting
        // 300 ms.
        QCOMPARE(States(), QStringLiteral("0000"));
        QVERIFY(!DrenavoForm->TimerSend->isActive());
        QCOMPARE(DrenavoForm->TimerSend->interval(), 300);
        QCOMPARE(DrenavoForm->TimeShow->interval(), 1000);

        // OK with untouched fields opens COM1 at 9600 with parity 0, 8 data bits and 1 stop bit.
        // The dialog's 200 ms then replaces the 300. Opening alone must send no frame.
        Setting({});
        QCOMPARE(opens, QStringList{"1,9600,0,8,1"});
        QCOMPARE(DrenavoForm->TimerSend->interval(), 200);
        QCOMPARE(States(), QStringLiteral("1100"));
        QVERIFY(DrenavoForm->PortOpened);
        ExpectQuietLine();

        Click(DrenavoForm->BtnPc);
        ExpectLine(Control(2));
        QCOMPARE(States(), QStringLiteral("0110"));

        // The clock is pinned so StartTime, taken when the load goes on, can be compared exactly.
        const QDateTime start(QDate(2026, 3, 1), QTime(10, 0, 0));
        platform::SetNowFunction([start] { return start; });
        Click(DrenavoForm->BtnOn);
        ExpectLine(Control(3));
        QCOMPARE(States(), QStringLiteral("0101"));
        QVERIFY(DrenavoForm->TimerSend->isActive());
        QVERIFY(DrenavoForm->TimeShow->isActive());
        QCOMPARE(DrenavoForm->StartTime, start);

        // Polling: a status request every interval, the baud rate in panel 0.
        ExpectLine(StatusRequest);
        ExpectLine(StatusRequest);
        // With no reply coming back, nothing is logged and panel 1 stays empty.
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(0), QStringLiteral("Baud Rate:9600"));
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(1), QString());

        Click(DrenavoForm->BtnOff);
        QCOMPARE(States(), QStringLiteral("0110"));
        QVERIFY(!DrenavoForm->TimerSend->isActive());
        QVERIFY(!DrenavoForm->TimeShow->isActive());
        // Requests already queued may still be on their way; the last frame is the mode 2 command.
        QByteArray tail = line->readAvailable(300);
        // This proves that at least the mode 2 frame came and that only whole frames came, none
        // cut off.
        QVERIFY(tail.size() % 26 == 0 && tail.size() >= 26);
        QCOMPARE(tail.right(26).toHex(' '), Control(2).toHex(' '));

        // Handing back sends mode 0 and enables only BtnPc. Nothing follows, since polling already
        // stopped.
        Click(DrenavoForm->BtnSelf);
        ExpectLine(Control(0));
        QCOMPARE(States(), QStringLiteral("1000"));
        ExpectQuietLine();
    }

    // A load that has stopped answering: a request goes out once a second while the poll offers
    // one at every tick, so one always waits for the load. "Load OFF" drops it: the command is
    // the last frame on the line, also once the wait for the load would have ended.
    void loadOffOnASilentLineIsTheLastFrame() {
        OpenAndTakeControl();
        Click(DrenavoForm->BtnOn);
        ExpectLine(Control(3));
        ExpectLine(StatusRequest);
        ExpectLine(StatusRequest); // a second later: the next one waits behind it now
        Click(DrenavoForm->BtnOff);
        ExpectLine(Control(2));
        // The wait of 1500 outlasts the one-second spacing, so a request released once the wait
        // for the load ended would show up here.
        QCOMPARE(line->readAvailable(1500).toHex(' '), QByteArray());
    }

    // BtnSelf while the load is on hands control back without stopping the timers. The mode 0
    // frame comes first, then polling goes on with a status request.
    void selfControlWhilePollingLeavesTimersRunning() {
        OpenAndTakeControl();
        Click(DrenavoForm->BtnOn);
        ExpectLine(Control(3));
        Click(DrenavoForm->BtnSelf);
        QCOMPARE(States(), QStringLiteral("1000"));
        QVERIFY(DrenavoForm->TimerSend->isActive());
        QVERIFY(DrenavoForm->TimeShow->isActive());
        const QByteArray after = line->read(26 * 2);
        QCOMPARE(after.left(26).toHex(' '), Control(0).toHex(' '));
        QCOMPARE(after.mid(26).toHex(' '), StatusRequest.toHex(' '));
    }

    // As the rows show, blanks around the text are dropped and the port is read from whatever
    // follows the first three characters, so " Com3 " and "xyz3" both open port 3. Nothing after
    // them, or a number below 1, gives "com error!" with no open. A remainder that is not an int,
    // such as "x" or 99999999999, gives the conversion message. Port 12 is tried and refused. Each
    // message is "title|text".
    void portTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");  // OpenComm arguments, or empty
        QTest::addColumn<QString>("message"); // the box the operator sees, or empty
        QTest::newRow("blanks around") << " Com3 "
                                       << "3,9600,0,8,1"
                                       << "";
        QTest::newRow("xyz3") << "xyz3"
                              << "3,9600,0,8,1"
                              << "";
        QTest::newRow("Com12 refused") << "Com12"
                                       << "12,9600,0,8,1"
                                       << "Warning|open comm 12 error!";
        QTest::newRow("Com") << "Com"
                             << ""
                             << "Drenavo|com error!";
        QTest::newRow("Co") << "Co"
                            << ""
                            << "Drenavo|com error!";
        QTest::newRow("empty") << ""
                               << ""
                               << "Drenavo|com error!";
        QTest::newRow("Com0") << "Com0"
                              << ""
                              << "Drenavo|com error!";
        QTest::newRow("Com-2") << "Com-2"
                               << ""
                               << "Drenavo|com error!";
        QTest::newRow("Comx") << "Comx"
                              << ""
                              << "Drenavo|'x' is not a valid integer value.";
        QTest::newRow("too big") << "Com99999999999"
                                 << ""
                                 << "Drenavo|'99999999999' is not a valid integer value.";
    }
    // The designed text stays; the device and the system's reason come behind it, with what to
    // do about it.
    void failedOpenTellsDeviceAndReason() {
        // The refusal comes from really opening the missing path that init gives COM12, so the
        // details carry the system's own reason.
        ModalAnswerer answerer;
        Setting([&](TComSet* d) { d->ComboBox1->setCurrentText("Com12"); });
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("open comm 12 error!"));
        QCOMPARE(answerer.seen[0].buttons, QStringList{"&Yes"});
        QVERIFY2(answerer.seen[0].details.startsWith(
                     QStringLiteral("/nonexistent/tty12: No such file or directory\ncheck the "
                                    "cable")),
                 qPrintable(answerer.seen[0].details));
    }
    // Each row starts with no port open, so a refused or failed open leaves all buttons disabled
    // and PortOpened false.
    void portTexts() {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        QFETCH(QString, message);
        ModalAnswerer answerer;
        Setting([&](TComSet* d) { d->ComboBox1->setCurrentText(text); });
        QCOMPARE(opens.join(';'), opened);
        QStringList seen;
        for (const auto& s : answerer.seen)
            seen << s.title + '|' + s.text;
        QCOMPARE(seen.join(';'), message);
        const bool refusedOrError = !message.isEmpty();
        QCOMPARE(DrenavoForm->PortOpened, !refusedOrError);
        QCOMPARE(States(), refusedOrError ? QStringLiteral("0000") : QStringLiteral("1100"));
        // Only an attempted open replaces the interval.
        QCOMPARE(DrenavoForm->TimerSend->interval(), opened.isEmpty() ? 300 : 200);
    }

    // Three failures run on the same forms, one of each kind: a port text with no number, a
    // refused open and an interval that is not an integer.
    void boxesHaveTheDesignedKinds() {
        ModalAnswerer answerer;
        Setting([](TComSet* d) { d->ComboBox1->setCurrentText("Com"); });
        Setting([](TComSet* d) { d->ComboBox1->setCurrentText("Com12"); });
        Setting([](TComSet* d) { d->Edit4->setText("abc"); });
        QCOMPARE(answerer.seen.size(), 3);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(answerer.seen[0].buttons, QStringList{"OK"});
        QCOMPARE(answerer.seen[1].icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen[1].buttons, QStringList{"&Yes"});
        QCOMPARE(answerer.seen[2].icon, QMessageBox::Critical);
        QCOMPARE(answerer.seen[2].text, QStringLiteral("'abc' is not a valid integer value."));
    }

    // Junk, huge or negative values in each field: a clear message, nothing changed that should
    // not change, and the program goes on.
    void fieldJunk_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("interval");
        QTest::newRow("baud letters") << "baud"
                                      << "fast"
                                      << "'fast' is not a valid integer value." << 300;
        QTest::newRow("baud huge") << "baud"
                                   << "99999999999"
                                   << "'99999999999' is not a valid integer value." << 300;
        QTest::newRow("baud negative") << "baud"
                                       << "-9600"
                                       << "open comm 1 error!" << 200;
        // A rate that is not in the list is still taken and opens the port.
        QTest::newRow("baud unlisted") << "baud"
                                       << "57600"
                                       << "" << 200;
        QTest::newRow("interval letters") << "interval"
                                          << "abc"
                                          << "'abc' is not a valid integer value." << 300;
        // Unlike the port text, the interval is not trimmed, so a trailing blank is rejected.
        QTest::newRow("interval trailing blank") << "interval"
                                                 << "200 "
                                                 << "'200 ' is not a valid integer value." << 300;
        QTest::newRow("interval huge") << "interval"
                                       << "4294967296"
                                       << "'4294967296' is not a valid integer value." << 300;
        QTest::newRow("interval largest") << "interval"
                                          << "2147483647"
                                          << "" << 2147483647;
        QTest::newRow("interval zero") << "interval"
                                       << "0"
                                       << "" << Floor9600();
        QTest::newRow("interval negative") << "interval"
                                           << "-100"
                                           << "" << Floor9600();
        QTest::newRow("interval below the floor") << "interval"
                                                  << "10"
                                                  << "" << Floor9600();
        QTest::newRow("interval hex") << "interval"
                                      << "$12C"
                                      << "" << 300;
        QTest::newRow("data bits junk") << "data"
                                        << "eight"
                                        << "'eight' is not a valid integer value." << 300;
        QTest::newRow("data bits odd") << "data"
                                       << "9"
                                       << "open comm 1 error!" << 200;
        QTest::newRow("stop bits junk") << "stop"
                                        << ""
                                        << "'' is not a valid integer value." << 300;
        QTest::newRow("parity junk") << "parity"
                                     << "none"
                                     << "'none' is not a valid integer value." << 300;
        QTest::newRow("parity out of range") << "parity"
                                             << "-1"
                                             << "open comm 1 error!" << 200;
    }
    void fieldJunk() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(int, interval);
        ModalAnswerer answerer;
        // Only the named field changes and the others keep the dialog's values, so each row tests
        // one field.
        Setting([&](TComSet* d) {
            if (field == "baud") d->ComboBox2->setCurrentText(value);
            if (field == "interval") d->Edit4->setText(value);
            if (field == "data") d->Edit1->setText(value);
            if (field == "stop") d->Edit3->setText(value);
            if (field == "parity") d->Edit2->setText(value);
        });
        QStringList texts;
        for (const auto& s : answerer.seen)
            texts << s.text;
        QCOMPARE(texts.join(';'), message);
        QCOMPARE(DrenavoForm->TimerSend->interval(), interval);
        // And it is the interval that runs: a coarse timer fires up to 5% early (84.5 ms at the
        // 85 ms floor), while the protection counts with the interval in force.
        QCOMPARE(DrenavoForm->TimerSend->timerType(), Qt::PreciseTimer);
        // A quoted message marks a conversion failure, which stops before any open. Every other
        // row made exactly one open attempt, refused or not.
        const bool converted = !message.startsWith('\'');
        QCOMPARE(opens.size(), converted ? 1 : 0);
        QCOMPARE(States(), message.isEmpty() ? QStringLiteral("1100") : QStringLiteral("0000"));
        // The program is still fully usable: the designed values open the port.
        Setting([](TComSet* d) {
            d->ComboBox2->setCurrentText("9600");
            d->Edit1->setText("8");
            d->Edit2->setText("0");
            d->Edit3->setText("1");
            d->Edit4->setText("200");
        });
        QCOMPARE(States(), QStringLiteral("1100"));
    }

    // Each control button disables itself when pressed. The focus must not pass on to "Minimum
    // Voltage" with its text selected: a stray digit typed next would replace the protection's
    // limit without the operator noticing. Pressed from the keyboard as well as with the mouse.
    void strayKeyAfterAButtonLeavesTheMinimum_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }
    void strayKeyAfterAButtonLeavesTheMinimum() {
        QFETCH(bool, keyboard);
        // The text is taken before any click, and 0.01 is the value Protect must still hold after
        // each stray key.
        const QString before = DrenavoForm->Protect->text();
        Setting({});
        // Focus changes only take effect in the active window, so the test waits for activation
        // first.
        DrenavoForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(DrenavoForm));
        // The order matters: each press enables the next button in the list, so every button is
        // pressed once while enabled.
        for (QAbstractButton* b : {static_cast<QAbstractButton*>(DrenavoForm->BtnPc),
                                   static_cast<QAbstractButton*>(DrenavoForm->BtnOn),
                                   static_cast<QAbstractButton*>(DrenavoForm->BtnOff),
                                   static_cast<QAbstractButton*>(DrenavoForm->BtnSelf)}) {
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
            // TabFocusReason gives focus as the Tab key would, the way an operator reaches the
            // button from the keyboard.
            b->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(b->hasFocus());
            if (keyboard)
                QTest::keyClick(b, Qt::Key_Space);
            else
                QTest::mouseClick(b, Qt::LeftButton);
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
            QVERIFY2(!DrenavoForm->Protect->hasFocus(), qPrintable(b->text()));
            QWidget* focused = QApplication::focusWidget();
            // The digit goes wherever focus landed, or to the window if nothing has focus, just as
            // an operator's next keystroke would.
            QTest::keyClick(focused != nullptr ? focused : DrenavoForm, Qt::Key_5);
            QCOMPARE(DrenavoForm->Protect->text(), before);
            QCOMPARE(DrenavoForm->Protect->Value(), 0.01);
        }
    }

    void refusedOpenAfterSuccessKeepsPolling() {
        OpenAndTakeControl();
        Click(DrenavoForm->BtnOn);
        ExpectLine(Control(3));
        ModalAnswerer answerer;
        Setting([](TComSet* d) { d->ComboBox1->setCurrentText("Com12"); });
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("open comm 12 error!"));
        // PortOpened reports only the latest attempt, which failed, while the earlier port keeps
        // running.
        QVERIFY(!DrenavoForm->PortOpened);
        // The port that runs stays open and in use: the buttons keep what they allowed, so the
        // load can still be switched off and handed back.
        QCOMPARE(States(), QStringLiteral("0101"));
        QVERIFY(DrenavoForm->TimerSend->isActive());
        QVERIFY(DrenavoForm->TimeShow->isActive());
    }

    void secondOkWhilePollingChangesIntervalAtOnce() {
        OpenAndTakeControl();
        Click(DrenavoForm->BtnOn);
        ExpectLine(Control(3));
        ExpectLine(StatusRequest);
        // Keeping it at or above the floor means the interval is not clamped and can be compared
        // as typed.
        const int faster = std::max(100, Floor9600());
        Setting([&](TComSet* d) { d->Edit4->setText(QString::number(faster)); });
        QCOMPARE(opens.size(), 2); // reopened, nothing closed in between
        QCOMPARE(DrenavoForm->TimerSend->interval(), faster);
        QVERIFY(DrenavoForm->TimerSend->isActive());
        // After the reopen, BtnPc, BtnSelf and BtnOff are enabled, and BtnOn stays disabled while
        // the load is on.
        QCOMPARE(States(), QStringLiteral("1101"));
        // Requests now fall due at the new interval: five of them handed over well within twice
        // that time. (The line itself carries one at a time to a load that never answers.)
        const int before = writes;
        QTRY_VERIFY_WITH_TIMEOUT(writes >= before + 5, 10 * faster);
    }

    // Intervals shorter than the line carries run at the line's floor, which follows the port
    // that is open: a refused open at another speed leaves the floor of the open one.
    void pollFloorFollowsTheOpenLine() {
        // The floor for one baud rate with the dialog's other values: parity 0, 8 data bits and 1
        // stop bit.
        const auto floorAt = [](int baud) {
            return run::PollFloorMs(*serlynx::CheckLineSettings(baud, 0, 8, 1));
        };
        Setting([](TComSet* d) {
            d->ComboBox2->setCurrentText("4800");
            d->Edit4->setText("0");
        });
        QCOMPARE(DrenavoForm->TimerSend->interval(), floorAt(4800));
        // The interval field still holds 0 from the previous OK, so only the floor changes, to
        // that of 38400 baud.
        Setting([](TComSet* d) { d->ComboBox2->setCurrentText("38400"); });
        QCOMPARE(DrenavoForm->TimerSend->interval(), floorAt(38400));
        ModalAnswerer answerer;
        Setting([](TComSet* d) {
            d->ComboBox1->setCurrentText("Com12");
            d->ComboBox2->setCurrentText("4800");
        });
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(DrenavoForm->TimerSend->interval(), floorAt(38400));
        // Back on COM1 at 19200, an interval of 1000 lies above the floor and runs as typed.
        Setting([](TComSet* d) {
            d->ComboBox1->setCurrentText("Com1");
            d->ComboBox2->setCurrentText("19200");
            d->Edit4->setText("1000");
        });
        QCOMPARE(DrenavoForm->TimerSend->interval(), 1000);
    }

    void errorInsideTheOpenCountsAsFailedOpen() {
        OpenAndTakeControl(); // "PC Control" now disabled, "Self Control" enabled
        // The throw ends in the same box as a refusal. The attempt still counts, since RecordOpen
        // records before it throws.
        throwOnOpen = true;
        ModalAnswerer answerer;
        Setting({});
        QVERIFY(!DrenavoForm->PortOpened);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("open comm 1 error!"));
        // The port opened before stays open and in use: the buttons keep their states.
        QCOMPARE(States(), QStringLiteral("0110"));
    }

    void cancelledBaudTextShowsAtNextTick() {
        OpenAndTakeControl();
        // Cancel does not reopen, yet the combo box keeps 4711. The status panel shows that text
        // at the next tick although the line still runs at 9600.
        Setting([](TComSet* d) { d->ComboBox2->setCurrentText("4711"); }, /*ok=*/false);
        QCOMPARE(opens.size(), 1);
        Click(DrenavoForm->BtnOn);
        ExpectLine(Control(3));
        ExpectLine(StatusRequest);
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(0), QStringLiteral("Baud Rate:4711"));
        QCOMPARE(ComSet->ComboBox2->currentText(), QStringLiteral("4711"));
    }

    void closingWithTheLoadOn() {
        OpenAndTakeControl();
        Click(DrenavoForm->BtnOn);
        ExpectLine(Control(3));
        // SpeedButton5 closes the window. With the load on, that sends mode 2 then mode 0, stops
        // both timers and leaves only BtnPc enabled.
        QTest::mouseClick(DrenavoForm->SpeedButton5, Qt::LeftButton);
        QVERIFY(!DrenavoForm->isVisible());
        QVERIFY(!DrenavoForm->TimerSend->isActive());
        QVERIFY(!DrenavoForm->TimeShow->isActive());
        QCOMPARE(States(), QStringLiteral("1000"));
        // Status requests still queued may come before the two frames, hence the whole-frame check
        // and comparing only the last 52 bytes.
        QByteArray tail = line->readAvailable(300);
        QVERIFY(tail.size() >= 52 && tail.size() % 26 == 0);
        QCOMPARE(tail.right(52).toHex(' '), (Control(2) + Control(0)).toHex(' '));
    }

    void closingWithoutAPortStillSendsBothFrames() {
        DrenavoForm->close();
        // No port was opened, yet closing still hands both frames to WriteBuffToPort, and
        // SendBuffer keeps the last one, mode 0.
        QCOMPARE(writes, 2);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(frmCom232->SendBuffer), 26).toHex(' '),
                 Control(0).toHex(' '));
        QCOMPARE(States(), QStringLiteral("1000"));
    }

    void runClockCountsFromLoadOn() {
        OpenAndTakeControl();
        QDateTime now(QDate(2026, 3, 1), QTime(23, 0, 0));
        // The clock reads now by reference, so moving now forward moves the pinned clock. Starting
        // at 23:00 makes the run cross midnight.
        platform::SetNowFunction([&now] { return now; });
        Click(DrenavoForm->BtnOn);
        // 3661 s is 1 h, 1 min and 1 s. The parts are joined without zero padding, hence "1:1:1".
        now = now.addSecs(3661);
        // Called directly, so the test need not wait for TimeShow to fire.
        DrenavoForm->TimeShowTimer();
        QCOMPARE(QStringLiteral("%1:%2:%3")
                     .arg(DrenavoForm->Time->Hours())
                     .arg(DrenavoForm->Time->Minutes())
                     .arg(DrenavoForm->Time->Seconds()),
                 QStringLiteral("1:1:1"));
    }
};

QTEST_MAIN(LoadControlTest)
#include "test_load_control.moc"
