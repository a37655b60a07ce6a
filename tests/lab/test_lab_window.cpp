// The window as a station of a lab's central store, started as the program starts it, on the
// simulated load: the run's labels set in the window's own dialog (Ctrl+L) over the settings'
// defaults; the store killed and started again mid-run is noted in the status bar and then no
// more, the run goes on, and the store ends up with the run's every row and its labels.

#include "CliProcess.h"
#include "LabKit.h"
#include "SimProcess.h"
#include "StoreTestSupport.h"
#include "comport/TComSet.h"
#include "monitor/TDrenavoForm.h"
#include "run/Session.h"
#include "serlynx/serlynx.h"
#include "shell/LabelsDialog.h"
#include "shell/TStartup.h"
#include "store/DataModdulADO.h"
#include "widgets/TStatusBar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

class LabWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString log;
    SimProcess load;
    TStartup startup;
    std::unique_ptr<labkit::CentralStore> store;

    QString LastPanel() const { return DrenavoForm->StatusBar1->PanelText(2); }
    std::int64_t Central(const QString& sql) const {
        try {
            return store->Query(sql).value(0).value(0).toLongLong();
        } catch (const std::exception&) {
            return -1;
        }
    }

private slots:
    void initTestCase() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        store = std::make_unique<labkit::CentralStore>(QStringList{QStringLiteral("win-c")});
        QVERIFY2(store->IsReady(), qPrintable(store->Error()));
        QVERIFY(load.start({"--current-ma", "1000"}));
        log = dir.filePath("Drenavo.mdb");
        QVERIFY(storetest::MakeDatabase(log));
        TDataModdulADO::SetDatabaseFile(log);
        qputenv("DRENAVO_COM1", load.device().toLocal8Bit());
        qputenv("DRENAVO_STATION", "win-c");
        qputenv("DRENAVO_CENTRAL", store->StationConninfo("win-c").toUtf8());
        const QString settings = dir.filePath("Drenavo.conf");
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[lab]\nlabel_operator=mk\nlabel_cell=A1\n");
        file.close();
        qputenv("DRENAVO_SETTINGS", QFile::encodeName(settings));
        startup.CreateForms();
        DrenavoForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(DrenavoForm));
    }
    void cleanupTestCase() {
        if (DrenavoForm != nullptr) startup.DestroyForms();
        // The port stays open until the program ends; closed before its load goes, the serial
        // thread has nothing to say once the test log has closed. So has the store's stop.
        CloseComm();
        load.terminate();
        store.reset();
    }

    // Ctrl+L opens the window's own dialog with the settings' defaults; what it keeps is what
    // the next run carries. The window has no new button: the entry is in its context menu.
    void labelsFromTheWindowsOwnDialog() {
        QCOMPARE(DrenavoForm->Run().labels().value("operator"), QStringLiteral("mk"));
        QCOMPARE(DrenavoForm->contextMenuPolicy(), Qt::ActionsContextMenu);
        QAction* entry = DrenavoForm->findChild<QAction*>(QStringLiteral("RunLabels"));
        QVERIFY(entry != nullptr && DrenavoForm->actions().contains(entry));
        QString seenCell;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<LabelsDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            seenCell = dialog->Field("cell")->text();
            dialog->Field("cell")->setText(QStringLiteral("B7-12"));
            dialog->Field("cycle")->setText(QStringLiteral("14"));
            dialog->Field("note")->setText(QStringLiteral("line one\u2028line two"));
            dialog->accept(); // refused: a line break in the note; the dialog stays open
            if (!dialog->isVisible()) return;
            dialog->Field("note")->setText(QStringLiteral("warm room"));
            dialog->accept();
        });
        QTest::keyClick(DrenavoForm, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(seenCell, QStringLiteral("A1"));
        const run::Labels labels = DrenavoForm->Run().labels();
        QCOMPARE(labels.value("cell"), QStringLiteral("B7-12"));
        QCOMPARE(labels.value("cycle"), QStringLiteral("14"));
        QCOMPARE(labels.value("note"), QStringLiteral("warm room"));
        QCOMPARE(labels.value("operator"), QStringLiteral("mk"));
    }

    void storeOutageMidRun() {
        QVERIFY(DrenavoForm->StatusBar1->toolTip().contains(QStringLiteral("win-c")));
        QTimer::singleShot(0, [] { QTest::keyClick(ComSet->BitBtn1, Qt::Key_Return); });
        QTest::mouseClick(DrenavoForm->BtnSet, Qt::LeftButton);
        QTest::mouseClick(DrenavoForm->BtnPc, Qt::LeftButton);
        QTest::mouseClick(DrenavoForm->BtnOn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Central("SELECT count(*) FROM lab.reading") > 5, 20000);
        QVERIFY(!LastPanel().contains(QStringLiteral("No lab store!")));

        QVERIFY2(store->Cluster().Kill(), qPrintable(store->Cluster().Error()));
        QTRY_VERIFY_WITH_TIMEOUT(LastPanel().startsWith(QStringLiteral("No lab store!")), 20000);
        QVERIFY2(
            DrenavoForm->StatusBar1->Panel(2)->toolTip().contains(QStringLiteral("unreachable")),
            qPrintable(DrenavoForm->StatusBar1->Panel(2)->toolTip()));
        // The run goes on: the note stands before the run's charge and energy.
        QTRY_VERIFY_WITH_TIMEOUT(LastPanel().contains(QStringLiteral(" Ah ")), 5000);
        QVERIFY(DrenavoForm->TimerSend->isActive());

        QVERIFY2(store->Cluster().Start(), qPrintable(store->Cluster().Error()));
        QTRY_VERIFY_WITH_TIMEOUT(!LastPanel().contains(QStringLiteral("No lab store!")), 30000);
        QTest::mouseClick(DrenavoForm->BtnOff, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            Central("SELECT count(*) FROM lab.run WHERE end_reason = 'load off'") == 1, 30000);
        // The answer to the last request may come after "Load OFF": it is the run's all the same,
        // in the log, the run's count and the store alike. The log is written beside the poll and
        // the store is fed in the background: each is waited for.
        const qint64 readings = Central("SELECT readings FROM lab.run");
        QVERIFY(readings > 10);
        QTRY_COMPARE_WITH_TIMEOUT(qint64(LogRows(log).size()), readings, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Central("SELECT count(*) FROM lab.reading"), readings, 20000);
        QCOMPARE(store->Query("SELECT labels->>'cell', labels->>'cycle', labels->>'operator' FROM "
                              "lab.run"),
                 (QList<QStringList>{{"B7-12", "14", "mk"}}));
    }
};

QTEST_MAIN(LabWindowTest)
#include "test_lab_window.moc"
