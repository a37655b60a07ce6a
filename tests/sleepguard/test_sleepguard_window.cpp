// The main window holds the sleep inhibitor from "Load ON" until polling ends: "Load OFF", the
// protection stop or the window closing.
#include "MainForms.h"
#include "ModalAnswerer.h"
#include "PrivateBus.h"
#include "StandInLogind.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "widgets/TNumericInput.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

    // A system bus that takes the connection and never answers: "Load ON" returns at once, the
    // window goes on serving its timers, and "Load OFF" ends the run without waiting for it.
    void silentBusHoldsNothingUp() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bus")));
        const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        qstrncpy(where.sun_path, path.constData(), sizeof where.sun_path);
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0);
        QVERIFY(::listen(silent, 16) == 0);
        const auto closeSocket = qScopeGuard([silent] { ::close(silent); });
        qputenv("DRENAVO_LOGIND_BUS", "unix:path=" + path);
        const auto restore =
            qScopeGuard([this] { qputenv("DRENAVO_LOGIND_BUS", bus->address().toUtf8()); });

        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        // The bus is given 5 s before the run is called unguarded, and libdbus waits 25 s:
        // a click that took a second waited for it.
        QElapsedTimer click;
        click.start();
        DrenavoForm->BtnOnClick();
        QVERIFY2(click.elapsed() < 1000, qPrintable(QString::number(click.elapsed())));
        QVERIFY(DrenavoForm->TimerSend->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 25, 5000);
        DrenavoForm->BtnOffClick();
        QVERIFY(!DrenavoForm->TimerSend->isActive());
        QCOMPARE(logind->inhibitors().size(), 0);
    }

    void windowClosing() {
        Hold();
        DrenavoForm->close();
        ExpectReleased();
    }
};

QTEST_MAIN(SleepGuardWindowTest)
#include "test_sleepguard_window.moc"
