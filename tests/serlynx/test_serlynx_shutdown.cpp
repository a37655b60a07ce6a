// The program exits cleanly, without hanging or crashing, whatever state the serial library's
// port is in: each case runs exit_helper against a pty this test holds.

#include "PtyMaster.h"

#include <QFile>
#include <QProcess>
#include <QTest>

class TestSerlynxShutdown : public QObject {
    Q_OBJECT

private slots:
    void exitsCleanly_data();
    void exitsCleanly();
};

void TestSerlynxShutdown::exitsCleanly_data() {
    QTest::addColumn<QString>("scenario");
    QTest::newRow("no port opened") << "no-port";
    QTest::newRow("port open, line idle") << "idle";
    QTest::newRow("output queue full") << "full-queue";
    QTest::newRow("device unplugged") << "unplugged";
    QTest::newRow("half a reply pending") << "mid-reply";
    QTest::newRow("window destroyed with replies in flight") << "window-gone";
}

void TestSerlynxShutdown::exitsCleanly() {
    QFETCH(QString, scenario);
    PtyMaster master;
    QVERIFY(master.isOpen());
    // A lock file left by some earlier process on a reused pty number would be stale anyway.
    const QString lock = "/run/lock/LCK.." + master.slavePath().mid(5).replace('/', '_');
    QFile::remove(lock);
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DRENAVO_COM1", master.slavePath());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(SERLYNX_EXIT_HELPER), {scenario});
    QVERIFY(helper.waitForStarted());

    if (scenario != "no-port") {
        QVERIFY(helper.waitForReadyRead(10000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("open"));
    }
    if (scenario == "unplugged") master.close();
    if (scenario == "mid-reply") QVERIFY(master.write(StatusReply(1) + StatusReply(2).left(10)));
    if (scenario == "window-gone") {
        QByteArray replies;
        for (quint16 i = 0; i < 50; ++i)
            replies += StatusReply(i);
        QVERIFY(master.write(replies));
    }

    QVERIFY2(helper.waitForFinished(15000), "the program hung on exit");
    const QByteArray errors = helper.readAllStandardError();
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 0, errors.constData());
    for (const char* bad :
         {"QThread: Destroyed", "another thread", "QSocketNotifier", "Timers cannot"})
        QVERIFY2(!errors.contains(bad), errors.constData());
    // The port was closed, not abandoned: QSerialPort's lock file for the device is gone.
    QVERIFY2(!QFile::exists(lock), qPrintable(lock));
}

QTEST_GUILESS_MAIN(TestSerlynxShutdown)
#include "test_serlynx_shutdown.moc"
