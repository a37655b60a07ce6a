// The program exits cleanly, without hanging or crashing, whatever state the serial library's
// port is in, and what it wrote last still reaches the line: each case runs exit_helper against
// a pty this test holds.

#include "PtyMaster.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

QString LockFileOf(const PtyMaster& master) {
    return "/run/lock/LCK.." + master.slavePath().mid(5).replace('/', '_');
}

void StartHelper(QProcess& helper, const PtyMaster& master, const QString& scenario) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DRENAVO_COM1", master.slavePath());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(SERLYNX_EXIT_HELPER), {scenario});
}

// A reader that looks at the line only every 20 to 50 ms, as a busy load does: takes what is
// there until `count` bytes are in or the line has hung up with nothing left, at most 5 s.
QByteArray ReadSlowly(PtyMaster& master, int count) {
    QByteArray got;
    QElapsedTimer total;
    total.start();
    while (got.size() < count && total.elapsed() < 5000) {
        QThread::msleep(20 + QRandomGenerator::global()->bounded(31));
        pollfd pfd{master.fd(), POLLIN, 0};
        if (::poll(&pfd, 1, 0) <= 0) continue;
        char buffer[64];
        const ssize_t n = ::read(master.fd(), buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, n);
        else if (n < 0 && errno == EIO)
            break; // hung up and empty
    }
    return got;
}

} // namespace

class TestSerlynxShutdown : public QObject {
    Q_OBJECT

private slots:
    void exitsCleanly_data();
    void exitsCleanly();
    void closeFramesReachASlowReader();
    void stallOutlastingTheKernelStillEndsWithInputOff();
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
    const QString lock = LockFileOf(master);
    QFile::remove(lock);
    QProcess helper;
    StartHelper(helper, master, scenario);
    QVERIFY(helper.waitForStarted());
    const qint64 helperPid = helper.processId();

    if (scenario != "no-port") {
        QVERIFY(helper.waitForReadyRead(10000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("open"));
    }
    if (scenario == "unplugged") master.close();
    if (scenario == "mid-reply") QVERIFY(master.write(StatusReply(1) + StatusReply(2).left(10)));
    if (scenario == "window-gone") {
        // Replies a line's silence apart, each its own delivery.
        for (quint16 i = 0; i < 20 && helper.state() == QProcess::Running; ++i) {
            if (!master.write(StatusReply(i))) break;
            QThread::msleep(40);
        }
    }

    QVERIFY2(helper.waitForFinished(15000), "the program hung on exit");
    const QByteArray errors = helper.readAllStandardError();
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 0, errors.constData());
    for (const char* bad :
         {"QThread: Destroyed", "another thread", "QSocketNotifier", "Timers cannot"})
        QVERIFY2(!errors.contains(bad), errors.constData());
    // The port was closed, not abandoned: QSerialPort's lock file for the device is gone (or,
    // with tests running side by side, is another process's that got the pty's number next).
    QFile lockFile(lock);
    if (lockFile.open(QIODevice::ReadOnly))
        QVERIFY2(lockFile.readLine().trimmed().toLongLong() != helperPid, qPrintable(lock));
}

// Closing the main window writes input off then panel control and the program ends at once:
// both frames must reach the load every time, however slowly it reads.
void TestSerlynxShutdown::closeFramesReachASlowReader() {
    const QByteArray expected = ControlFrame(2) + ControlFrame(0);
    int arrived = 0;
    for (int run = 0; run < 20; ++run) {
        PtyMaster master;
        QVERIFY(master.isOpen());
        QFile::remove(LockFileOf(master));
        QProcess helper;
        StartHelper(helper, master, "close-frames");
        QVERIFY(helper.waitForStarted());
        QVERIFY(helper.waitForReadyRead(10000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("open"));
        const QByteArray line = ReadSlowly(master, int(expected.size()));
        QVERIFY2(helper.waitForFinished(15000), "the program hung on exit");
        QCOMPARE(helper.exitCode(), 0);
        if (line == expected)
            ++arrived;
        else
            qInfo("run %d: %s", run, line.toHex(' ').constData());
    }
    QCOMPARE(arrived, 20);
}

// The far end stops reading while it goes on answering (a bridge whose way to the load has
// stalled): requests fill the kernel's buffer, then the program closes. Input off and panel
// control must still reach the line, last and in order, once the far end reads again, however
// long after the close that is (here 600 ms, past the close's wait for the output to leave).
void TestSerlynxShutdown::stallOutlastingTheKernelStillEndsWithInputOff() {
    PtyMaster master;
    QVERIFY(master.isOpen());
    QFile::remove(LockFileOf(master));
    std::atomic<bool> answering{true};
    std::thread load([&] {
        for (quint16 tag = 0; answering; ++tag) {
            master.write(StatusReply(tag));
            QThread::usleep(500);
        }
    });
    QProcess helper;
    StartHelper(helper, master, "stalled-close");
    QVERIFY(helper.waitForStarted());
    QVERIFY(helper.waitForReadyRead(10000));
    QCOMPARE(helper.readLine().trimmed(), QByteArray("open"));
    QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine(), 20000);
    const QList<QByteArray> full = helper.readLine().trimmed().split(' ');
    answering = false;
    load.join();
    QCOMPARE(full.value(0), QByteArray("full"));
    // More requests went than the kernel's 4 KiB hold for a reader that has stopped.
    QVERIFY2(full.value(1).toInt() > 4096 / 26, full.value(1).constData());
    QThread::msleep(600);

    QByteArray line;
    for (;;) {
        char buffer[4096];
        pollfd pfd{master.fd(), POLLIN, 0};
        if (::poll(&pfd, 1, 2000) <= 0) break;
        const ssize_t n = ::read(master.fd(), buffer, sizeof buffer);
        if (n <= 0) break; // hung up and empty
        line.append(buffer, n);
    }
    QVERIFY2(helper.waitForFinished(15000), "the program hung on exit");
    QCOMPARE(helper.exitCode(), 0);
    qInfo("%s requests accepted, %lld bytes on the line", full.value(1).constData(),
          qlonglong(line.size()));
    QVERIFY2(line.endsWith(ControlFrame(2) + ControlFrame(0)),
             line.right(80).toHex(' ').constData());
}

QTEST_GUILESS_MAIN(TestSerlynxShutdown)
#include "test_serlynx_shutdown.moc"
