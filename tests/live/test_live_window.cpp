// The window as a station: started as the program starts it, with the lab's broker in its
// settings, on the simulated load. A remote "off" does what "Load OFF" does, buttons included;
// the status bar says when the broker cannot be reached and names the station.
#include "BrokerObserver.h"
#include "CliProcess.h"
#include "ModalAnswerer.h"
#include "SimProcess.h"
#include "StoreTestSupport.h"
#include "ThrowawayBroker.h"
#include "comport/TComSet.h"
#include "monitor/TDrenavoForm.h"
#include "serlynx/serlynx.h"
#include "shell/TStartup.h"
#include "store/DataModdulADO.h"
#include "widgets/TStatusBar.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

QString ButtonStates() {
    QString out;
    for (QPushButton* b :
         {DrenavoForm->BtnPc, DrenavoForm->BtnSelf, DrenavoForm->BtnOn, DrenavoForm->BtnOff})
        out += b->isEnabled() ? u'1' : u'0';
    return out;
}

QString State(const SeenMessage& m) {
    return QJsonDocument::fromJson(m.payload).object().value("state").toString();
}

} // namespace

class TestLiveWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    ThrowawayBroker broker;
    SimProcess load;
    QByteArray loadErr;
    TStartup startup;

    QList<int> Modes() {
        loadErr += load.process().readAllStandardError();
        return ModesSeen(loadErr);
    }
    void Click(QAbstractButton* b) {
        QVERIFY(b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        QVERIFY2(broker.Start(), qPrintable(broker.Error()));
        QVERIFY(load.start({"--verbose", "--current-ma", "1000"}));
        const QString log = dir.filePath("Drenavo.mdb");
        QVERIFY(storetest::MakeDatabase(log));
        TDataModdulADO::SetDatabaseFile(log);
        qputenv("DRENAVO_COM1", load.device().toLocal8Bit());
        qputenv("DRENAVO_BROKER", broker.Url().toLocal8Bit());
        qputenv("DRENAVO_STATION", "win-1");
        qputenv("DRENAVO_LAB_PREFIX", "lab");
        qputenv("DRENAVO_REMOTE_STOP", "true");
        startup.CreateForms();
        DrenavoForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(DrenavoForm));
    }
    void cleanupTestCase() {
        startup.DestroyForms();
        // The port stays open until the program ends; closed before its load goes, the serial
        // thread has nothing to say once the test log has closed.
        CloseComm();
        load.terminate();
    }

    void remoteOffIsLoadOffButtonsIncluded() {
        BrokerObserver watch;
        QVERIFY(watch.Start(broker.Port(), QStringLiteral("lab/win-1/#")));
        QVERIFY(DrenavoForm->StatusBar1->toolTip().contains(QStringLiteral("win-1")));
        // "Setting" opens Com1, then PC Control and Load ON, as an operator does.
        QTimer::singleShot(0, [] { QTest::keyClick(ComSet->BitBtn1, Qt::Key_Return); });
        QTest::mouseClick(DrenavoForm->BtnSet, Qt::LeftButton);
        Click(DrenavoForm->BtnPc);
        Click(DrenavoForm->BtnOn);
        const QString running = ButtonStates();
        QVERIFY(watch.WaitFor(
            [](auto& all) {
                for (const SeenMessage& m : all)
                    if (m.topic == u"lab/win-1/state" && State(m) == u"running") return true;
                return false;
            },
            10000));
        QTRY_VERIFY_WITH_TIMEOUT(Modes().contains(3), 5000);

        QVERIFY(PublishWithClient(broker.Port(), "lab/win-1/command", "on"));
        QVERIFY(PublishWithClient(broker.Port(), "lab/win-1/command", "off"));
        QTRY_VERIFY_WITH_TIMEOUT(!DrenavoForm->TimerSend->isActive(), 5000);
        // The buttons as after a click on "Load OFF" (shown once the window gets to it: the run
        // stopped on its own thread), and the input went off (only "on" before).
        QTRY_VERIFY_WITH_TIMEOUT(!DrenavoForm->BtnOff->isEnabled(), 5000);
        QVERIFY(ButtonStates() != running);
        QVERIFY(DrenavoForm->BtnOn->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(Modes().mid(Modes().indexOf(3)), (QList<int>{3, 2}), 5000);
        QVERIFY(watch.WaitFor(
            [](auto& all) {
                for (const SeenMessage& m : all)
                    if (m.topic == u"lab/win-1/state" && State(m) == u"done" &&
                        m.payload.contains("\"reason\":\"remote stop\""))
                        return true;
                return false;
            },
            5000));
        // A second "off" with nothing running changes nothing: once the probe sent after it is
        // answered, it has been handled.
        const QString stopped = ButtonStates();
        QVERIFY(PublishWithClient(broker.Port(), "lab/win-1/command", "off"));
        QVERIFY(PublishWithClient(broker.Port(), "lab/win-1/command", "probe"));
        QVERIFY(watch.WaitFor(
            [](auto& all) {
                for (const SeenMessage& m : all)
                    if (m.topic == u"lab/win-1/event" && m.payload.contains("probe")) return true;
                return false;
            },
            5000));
        QCOMPARE(ButtonStates(), stopped);
        QCOMPARE(Modes().count(3), 1);
    }

    void brokerAwayIsNotedInTheStatusBar() {
        // The note stands before the run's charge and energy, and goes when the broker is back.
        QLabel* panel = DrenavoForm->StatusBar1->Panel(2);
        const auto noted = [] {
            return DrenavoForm->StatusBar1->PanelText(2).startsWith(QStringLiteral("No broker!"));
        };
        QVERIFY(!noted());
        broker.Kill();
        QTRY_VERIFY_WITH_TIMEOUT(noted(), 5000);
        QVERIFY(panel->toolTip().contains(QStringLiteral("unreachable")));
        QVERIFY2(broker.Start(), qPrintable(broker.Error()));
        QTRY_VERIFY_WITH_TIMEOUT(!noted(), 15000);
        QVERIFY(panel->toolTip().isEmpty());
    }
};

QTEST_MAIN(TestLiveWindow)
#include "test_live_window.moc"
