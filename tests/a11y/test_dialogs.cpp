// The dialogs belong to the main window (a window manager keeps them above it) and open where
// they were designed to; the about box's details; the records window's keys.
#include "ModalAnswerer.h"
#include "browser/TSerchfrm.h"
#include "comport/TComSet.h"
#include "monitor/TDrenavoForm.h"
#include "shell/TAbout.h"
#include "shell/TApplication.h"
#include "shell/TStartup.h"
#include "store/DataModdulADO.h"
#include "widgets/Fonts.h"

#include <QFrame>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QtTest>
#include <functional>

namespace {
// Clicks `button`, then runs `look` on the modal window it opens and closes that window.
void LookAtModal(QAbstractButton* button, const std::function<void(QDialog*)>& look) {
    // The click runs the dialog's own event loop. The zero-delay timer fires inside that loop, and
    // mouseClick returns only after the dialog closes, so looked tells whether the check ran at
    // all.
    bool looked = false;
    QTimer::singleShot(0, [&] {
        // This polls until a modal QDialog is active, skipping message boxes. If it fails, the
        // lambda returns early, looked stays false, and the QVERIFY after the click fails.
        QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr &&
                    !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        look(dialog);
        looked = true;
        // Rejecting ends the dialog's loop, which lets mouseClick return.
        dialog->reject();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(looked);
}

QPoint ScreenCentre() {
    // The available geometry leaves out panels and taskbars, so this is the centre of the usable
    // part of the primary screen.
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}
} // namespace

class DialogsTest : public QObject {
    Q_OBJECT

    TStartup startup;

private slots:
    void initTestCase() {
        // No database here: start-up and every records window report it and go on.
        static QTemporaryDir empty;
        TDataModdulADO::SetDatabaseFolder(empty.path());
        ModalAnswerer answerer;
        startup.CreateForms();
        DrenavoForm->show();
        // The main window must be exposed so that it has a native window handle, which the
        // transient-parent checks compare against.
        QVERIFY(QTest::qWaitForWindowExposed(DrenavoForm));
    }
    void cleanupTestCase() { startup.DestroyForms(); }

    // QtTest calls data functions after initTestCase, so DrenavoForm already exists when these
    // rows are built.
    void dialogsAreTransientForTheMainWindowAndOpenCentred_data() {
        QTest::addColumn<QAbstractButton*>("button");
        QTest::addColumn<QString>("title");
        QTest::newRow("Setting") << static_cast<QAbstractButton*>(DrenavoForm->BtnSet)
                                 << "Com Setting";
        QTest::newRow("About") << static_cast<QAbstractButton*>(DrenavoForm->SpeedButton4)
                               << "About";
        QTest::newRow("Query") << static_cast<QAbstractButton*>(DrenavoForm->SpeedButton3)
                               << "Query";
    }
    void dialogsAreTransientForTheMainWindowAndOpenCentred() {
        QFETCH(QAbstractButton*, button);
        QFETCH(QString, title);
        ModalAnswerer answerer;
        // Twice: the settings dialog and the about box are kept and shown again.
        for (int round = 0; round < 2; ++round) {
            LookAtModal(button, [&](QDialog* dialog) {
                QCOMPARE(dialog->windowTitle(), title);
                // Both the widget parent and the native window's transient parent are checked. The
                // first alone does not show that a window manager sees the link.
                QCOMPARE(dialog->parentWidget(), DrenavoForm);
                QVERIFY(dialog->windowHandle() != nullptr);
                QCOMPARE(dialog->windowHandle()->transientParent(), DrenavoForm->windowHandle());
                const QPoint off = dialog->frameGeometry().center() - ScreenCentre();
                // A Manhattan distance of up to 2 pixels allows for halving odd sizes: an offset
                // of (1,1) passes, (2,1) fails.
                QVERIFY2(off.manhattanLength() <= 2,
                         qPrintable(QStringLiteral("%1 px right, %2 px down of the centre")
                                        .arg(off.x())
                                        .arg(off.y())));
            });
        }
    }

    void settingsDialogOpensCentredAlsoWhenTheMainWindowWasMoved() {
        // After moving the main window by (60,40), the dialog must still sit exactly at the
        // screen's centre, not follow its owner.
        DrenavoForm->move(DrenavoForm->pos() + QPoint(60, 40));
        LookAtModal(DrenavoForm->BtnSet, [](QDialog* dialog) {
            QCOMPARE(dialog->frameGeometry().center(), ScreenCentre());
        });
    }

    void aboutSeparatorIsTwoLoweredBevels() {
        const QImage groove = About->Panel1->grab().toImage();
        // The separator is 4 pixels high: two rows of the palette's Dark over two of Light,
        // sampled in the middle column.
        QCOMPARE(groove.height(), 4);
        const QPalette& p = About->Panel1->palette();
        const QRgb rows[] = {p.color(QPalette::Dark).rgb(), p.color(QPalette::Dark).rgb(),
                             p.color(QPalette::Light).rgb(), p.color(QPalette::Light).rgb()};
        for (int y = 0; y < 4; ++y)
            QCOMPARE(QColor(groove.pixel(groove.width() / 2, y)), QColor(rows[y]));
    }

    void aboutHasTheRecordsWindowsFrame() {
        ModalAnswerer answerer;
        TSerchfrm records(DrenavoForm);
        // Only these frame hints are compared, so other flags may differ between the two windows.
        const Qt::WindowFlags frame = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                      Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
        QCOMPARE(About->windowFlags() & frame, records.windowFlags() & frame);
        QCOMPARE(About->windowType(), records.windowType());
        // Both can be resized.
        QVERIFY(About->minimumSize() != About->maximumSize());
    }

    void recordsButtonsHaveKeysAndToolTips() {
        ModalAnswerer answerer;
        TSerchfrm w(DrenavoForm);
        w.show();
        // The window first tells it cannot read the log; the keys work once it has the focus back.
        QTRY_COMPARE(answerer.Texts(), QStringList{QStringLiteral("error: 01")});
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        struct Case {
            QToolButton* button;
            const char* caption;
            Qt::Key key;
        };
        const Case cases[] = {{w.BtnRep, "Report", Qt::Key_R},
                              {w.BtnSave, "Excel", Qt::Key_E},
                              {w.BtnClear, "Clear", Qt::Key_L},
                              {w.SpeedButton1, "Close", Qt::Key_C}};
        // Only the mapping from key to button is under test: the handlers stay out.
        for (const Case& c : cases)
            QObject::disconnect(c.button, &QAbstractButton::clicked, nullptr, nullptr);
        for (const Case& pressed : cases) {
            QCOMPARE(pressed.button->text(), QString::fromLatin1(pressed.caption));
            // The expected tooltip is Alt plus the key in the platform's native text, so its
            // wording follows the platform.
            QCOMPARE(pressed.button->toolTip(),
                     QKeySequence(Qt::ALT | pressed.key).toString(QKeySequence::NativeText));
            // Fresh spies are made for each key, so every count starts at zero. They are held by
            // pointer because QSignalSpy cannot be copied.
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            for (const Case& c : cases)
                spies.push_back(std::make_unique<QSignalSpy>(c.button, &QAbstractButton::clicked));
            // One Alt+key press must click only its own button once and leave every other button
            // at zero.
            QTest::keyClick(&w, pressed.key, Qt::AltModifier);
            for (size_t i = 0; i < std::size(cases); ++i)
                QCOMPARE(spies[i]->count(), cases[i].button == pressed.button ? 1 : 0);
        }
    }
};

int main(int argc, char** argv) {
    // main is written by hand so the program's application class and font substitutions are in
    // place before any test runs.
    TApplication app(argc, argv);
    RegisterFontSubstitutions();
    DialogsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_dialogs.moc"
