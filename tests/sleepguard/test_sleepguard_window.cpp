// The main window holds the sleep inhibitor from "Load ON" until polling ends: "Load OFF", the
// protection stop or the window closing.
#include "MainForms.h"
#include "ModalAnswerer.h"
#include "PrivateBus.h"
#include "StandInLogind.h"
#include "TComSet.h"
#include "TDrenavoForm.h"
#include "TNumericInput.h"
#include "TfrmCom232.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

class SleepGuardWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<StandInLogind> logind;

    void Hold() {
        const auto before = logind->inhibitors().size();
        DrenavoForm->BtnOnClick();
        QTRY_COMPARE_WITH_TIMEOUT(logind->inhibitors().size(), before + 1, 5000);
        QCOMPARE(logind->heldCount(), 1);
        QCOMPARE(logind->inhibitors().last().what, QStringLiteral("sleep"));
        QCOMPARE(logind->inhibitors().last().mode, QStringLiteral("block"));
    }
    void ExpectReleased() {
        QVERIFY(!DrenavoForm->TimerSend->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(logind->heldCount(), 0, 5000);
    }

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
        bus = std::make_unique<PrivateBus>();
        QVERIFY2(!bus->address().isEmpty(), qPrintable(bus->error()));
        qputenv("DRENAVO_LOGIND_BUS", bus->address().toUtf8());
        qputenv("DRENAVO_COM1", "/nonexistent/tty1");
    }
    void init() {
        logind = std::make_unique<StandInLogind>(bus->address());
        QVERIFY(logind->isServing());
        CreateMainForms(true);
    }
    void cleanup() {
        DestroyMainForms();
        logind.reset();
    }

    void loadOnToLoadOff() {
        QCOMPARE(logind->inhibitors().size(), 0); // nothing asked before "Load ON"
        Hold();
        DrenavoForm->BtnSelfClick(); // polling goes on, and so does the lock
        QTest::qWait(50);
        QCOMPARE(logind->heldCount(), 1);
        DrenavoForm->BtnPcClick();
        DrenavoForm->BtnOffClick();
        ExpectReleased();
    }

    void protectionStop() {
        Hold();
        ModalAnswerer answer;
        DrenavoForm->ProtectionStop();
        QCOMPARE(answer.Texts(), QStringList{QStringLiteral("The Minnum Voltag is Protect!")});
        ExpectReleased();
    }

    void windowClosing() {
        Hold();
        DrenavoForm->close();
        ExpectReleased();
    }
};

QTEST_MAIN(SleepGuardWindowTest)
#include "test_sleepguard_window.moc"
