// The serial library end to end over real pseudo-terminals: the test holds the master side and
// plays the load; the library opens the slave as port 1 and delivers to a Receiver window.

#include "Clock.h"
#include "PtyMaster.h"
#include "Receiver.h"
#include "serlynx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>
#include <termios.h>
#include <thread>

namespace {

struct Step {
    QByteArray bytes;
    int afterMs = 0;         // written this long after the step before
    int awaitDeliveries = 0; // ...but only once this many deliveries have arrived
};

int Write(const QByteArray& bytes) {
    return WriteBuffToPort(reinterpret_cast<const unsigned char*>(bytes.constData()),
                           int(bytes.size()));
}

int OpenPort(int port) {
    return OpenComm(port, 9600, 0, 8, 1);
}

// The output speed the slave side is set to (the master sees the slave's settings).
speed_t LineSpeed(const PtyMaster& master) {
    termios t{};
    return ::tcgetattr(master.fd(), &t) == 0 ? ::cfgetospeed(&t) : speed_t(0);
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestSerlynxPort : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deliveriesFollowTheReplies_data();
    void deliveriesFollowTheReplies();
    void writtenBytesReachTheLineUnchanged();
    void badWriteArgumentsAreRefused();
    void failedOpens_data();
    void failedOpens();
    void lockedDeviceIsRefused();
    void reopenMovesToTheNewDevice();
    void symlinkDeviceWorks();
    void controlLinesOnAPtyKeepThePortOpen();
    void unpluggedDeviceIsSurvived();
    void destroyedWindowIsSkipped();
    void writeQueueStaysBounded();
    void controlFramesPassAStalledLine();
    void burstAfterAStallKeepsArrivalTimes();

private:
    void roundTrip(PtyMaster& master, quint16 tag);

    std::unique_ptr<PtyMaster> master_;
    std::unique_ptr<Receiver> receiver_;
};

void TestSerlynxPort::init() {
    master_ = std::make_unique<PtyMaster>();
    QVERIFY(master_->isOpen());
    qputenv("DRENAVO_COM1", master_->slavePath().toLocal8Bit());
    receiver_ = std::make_unique<Receiver>();
    QCOMPARE(SetWinHandle(static_cast<intptr_t>(receiver_->winId())), 1);
    QVERIFY(OpenPort(1) > 0);
}

void TestSerlynxPort::cleanup() {
    receiver_.reset();
    master_.reset();
}

// Sends a status request through the library and answers it: both directions work.
void TestSerlynxPort::roundTrip(PtyMaster& master, quint16 tag) {
    QCOMPARE(Write(StatusRequest()), 26);
    QCOMPARE(master.read(26), StatusRequest());
    const qsizetype before = receiver_->deliveries.size();
    QVERIFY(master.write(StatusReply(tag)));
    QTRY_COMPARE(receiver_->deliveries.size(), before + 1);
    QCOMPARE(receiver_->deliveries.last(), StatusReply(tag));
}

void TestSerlynxPort::deliveriesFollowTheReplies_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray r1 = StatusReply(1), r2 = StatusReply(2), r3 = StatusReply(3);
    const QByteArray stray(1, char(0x55));
    QByteArray lost = r1;
    lost.remove(10, 1);

    // Pieces of one reply come up to 16 ms apart (a USB adapter's latency timer); replies come
    // a poll apart. A delivery is what lies between two silences of the line.
    QTest::newRow("reply in pieces as a USB adapter hands them over")
        << QList<Step>{{r1.left(5)}, {r1.mid(5, 9), 16}, {r1.mid(14, 8), 16}, {r1.mid(22), 16}}
        << QList<QByteArray>{r1};
    QTest::newRow("replies a poll apart")
        << QList<Step>{{r1}, {r2, 100}, {r3, 100}} << QList<QByteArray>{r1, r2, r3};
    QTest::newRow("two replies back to back are one block")
        << QList<Step>{{r1 + r2}} << QList<QByteArray>{r1 + r2};
    QTest::newRow("stray byte before a reply")
        << QList<Step>{{stray + r1}, {r2, 0, 1}} << QList<QByteArray>{stray + r1, r2};
    QTest::newRow("stray byte after a reply")
        << QList<Step>{{r1 + stray}, {r2, 0, 1}} << QList<QByteArray>{r1 + stray, r2};
    QTest::newRow("stray byte between replies run together")
        << QList<Step>{{r1 + stray + r2}, {r3, 0, 1}} << QList<QByteArray>{r1 + stray + r2, r3};
    QTest::newRow("lost byte costs only its reply")
        << QList<Step>{{lost}, {r2, 0, 1}} << QList<QByteArray>{lost, r2};
    QTest::newRow("stray byte inside a reply")
        << QList<Step>{{r1.left(9) + stray + r1.mid(9)}, {r2, 0, 1}}
        << QList<QByteArray>{r1.left(9) + stray + r1.mid(9), r2};
}

void TestSerlynxPort::deliveriesFollowTheReplies() {
    QFETCH(QList<Step>, steps);
    QFETCH(QList<QByteArray>, expected);
    // Steps run in batches: a batch starts once its first step's deliveries are in; the writes
    // of a batch are paced by timers from that moment, so the library sees pieces arrive apart.
    // On a loaded machine a timer can fire late enough to put a silence between pieces meant to
    // be close: such a run says nothing about the library and is repeated.
    for (int attempt = 1;; ++attempt) {
        receiver_->deliveries.clear();
        bool pacedLate = false;
        for (qsizetype i = 0; i < steps.size();) {
            QTRY_VERIFY(receiver_->deliveries.size() >= steps[i].awaitDeliveries);
            int written = 0, batch = 0, at = 0;
            QElapsedTimer clock;
            clock.start();
            do {
                at += steps[i].afterMs;
                const bool close = batch > 0 && steps[i].afterMs < 30;
                QTimer::singleShot(at, Qt::PreciseTimer, this,
                                   [&, at, close, bytes = steps[i].bytes] {
                                       if (close && clock.elapsed() - at > 8) pacedLate = true;
                                       if (master_->write(bytes)) ++written;
                                   });
                ++batch;
                ++i;
            } while (i < steps.size() && steps[i].awaitDeliveries == 0);
            QTRY_COMPARE(written, batch);
        }
        if (pacedLate && attempt < 5) {
            qInfo("attempt %d: pieces written late, repeated", attempt);
            QTest::qWait(100); // the line falls silent before the next attempt
            continue;
        }
        QTRY_COMPARE(receiver_->deliveries.size(), expected.size());
        QCOMPARE(receiver_->deliveries, expected);
        return;
    }
}

void TestSerlynxPort::writtenBytesReachTheLineUnchanged() {
    QByteArray all;
    for (quint16 tag = 0; tag < 10; ++tag) {
        const QByteArray frame = ControlFrame(quint8(tag * 31));
        QCOMPARE(Write(frame), 26);
        all += frame;
    }
    QCOMPARE(master_->read(int(all.size())), all);
}

void TestSerlynxPort::badWriteArgumentsAreRefused() {
    const QByteArray frame = StatusRequest();
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame.constData());
    QCOMPARE(WriteBuffToPort(nullptr, 26), 0);
    QCOMPARE(WriteBuffToPort(bytes, 0), 0);
    QCOMPARE(WriteBuffToPort(bytes, -26), 0);
    roundTrip(*master_, 4);
}

// A failed open, whatever the reason, leaves the port that was open open and working: polls and
// input off still reach the load.
void TestSerlynxPort::failedOpens_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");  // for DRENAVO_COM<port>; "" keeps the fixture's pty
    QTest::addColumn<QList<int>>("line"); // baud, parity, data bits, stop bits
    const QList<int> ok{9600, 0, 8, 1};
    QTest::newRow("port 0") << 0 << QString() << ok;
    QTest::newRow("port -2") << -2 << QString() << ok;
    QTest::newRow("parity 5") << 1 << QString() << QList<int>{9600, 5, 8, 1};
    QTest::newRow("stop bits 0") << 1 << QString() << QList<int>{9600, 0, 8, 0};
    QTest::newRow("stop bits 3") << 1 << QString() << QList<int>{9600, 0, 8, 3};
    QTest::newRow("data bits 9") << 1 << QString() << QList<int>{9600, 0, 9, 1};
    QTest::newRow("baud 0") << 1 << QString() << QList<int>{0, 0, 8, 1};
    QTest::newRow("missing device") << 7 << "/dev/drenavo-no-such-tty" << ok;
    QTest::newRow("not a tty") << 7 << "/dev/null" << ok;
    QTest::newRow("directory") << 7 << "/tmp" << ok;
}

void TestSerlynxPort::failedOpens() {
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(QList<int>, line);
    if (!device.isEmpty()) qputenv("DRENAVO_COM7", device.toLocal8Bit());
    const int result = OpenComm(port, line[0], line[1], line[2], line[3]);
    qunsetenv("DRENAVO_COM7");
    QVERIFY(result <= 0);
    QVERIFY(result != -5); // refused at once, not given up on after the I/O thread's timeout
    roundTrip(*master_, 5);
    QCOMPARE(Write(ControlFrame(2)), 26);
    QCOMPARE(master_->read(26), ControlFrame(2));
    // Still at the settings it had, and a good open still works afterwards.
    QCOMPARE(LineSpeed(*master_), B9600);
    QVERIFY(OpenPort(1) > 0);
    roundTrip(*master_, 6);
}

void TestSerlynxPort::lockedDeviceIsRefused() {
    PtyMaster other;
    QSerialPort holder(other.slavePath());
    QVERIFY(holder.open(QIODevice::ReadWrite));
    qputenv("DRENAVO_COM2", other.slavePath().toLocal8Bit());
    QVERIFY(OpenPort(2) <= 0);
    roundTrip(*master_, 6); // the port that was open goes on working
    holder.close();
    QVERIFY(OpenPort(2) > 0); // the lock is gone with the holder
    roundTrip(other, 6);
}

void TestSerlynxPort::reopenMovesToTheNewDevice() {
    QVERIFY(OpenPort(1) > 0); // same device again, in spite of our own lock
    roundTrip(*master_, 7);
    QCOMPARE(receiver_->deliveries.size(), 1);
    QVERIFY(OpenComm(1, 19200, 0, 8, 1) > 0); // new settings on the same device take effect
    QCOMPARE(LineSpeed(*master_), B19200);
    roundTrip(*master_, 7);

    PtyMaster other;
    qputenv("DRENAVO_COM2", other.slavePath().toLocal8Bit());
    QVERIFY(OpenComm(2, 19200, 2, 7, 2) > 0);
    roundTrip(other, 8);
    QCOMPARE(master_->read(1, 50), QByteArray()); // nothing went to the old line
}

void TestSerlynxPort::symlinkDeviceWorks() {
    QTemporaryDir dir;
    const QString link = dir.filePath("drenavo-com3");
    QVERIFY(QFile::link(master_->slavePath(), link));
    qputenv("DRENAVO_COM3", link.toLocal8Bit());
    QVERIFY(OpenPort(3) > 0);
    roundTrip(*master_, 9);
}

void TestSerlynxPort::controlLinesOnAPtyKeepThePortOpen() {
    // The ioctls fail on a pty; the result says so, and the port stays usable.
    QCOMPARE(ctrlpinrts(1), 0);
    QCOMPARE(ctrlpindtr(1), 0);
    roundTrip(*master_, 10);
}

void TestSerlynxPort::unpluggedDeviceIsSurvived() {
    roundTrip(*master_, 11);
    master_->close();
    // The library notices the hang-up and closes its port: writes are dropped from then on.
    QTRY_COMPARE(Write(StatusRequest()), 0);
    QCOMPARE(Write(StatusRequest()), 0);

    PtyMaster fresh;
    qputenv("DRENAVO_COM1", fresh.slavePath().toLocal8Bit());
    QVERIFY(OpenPort(1) > 0);
    roundTrip(fresh, 12);
}

void TestSerlynxPort::destroyedWindowIsSkipped() {
    receiver_.reset();
    QVERIFY(master_->write(StatusReply(13) + StatusReply(14)));
    QCOMPARE(Write(StatusRequest()), 26);
    QCOMPARE(master_->read(26), StatusRequest()); // the I/O thread is past the replies

    receiver_ = std::make_unique<Receiver>();
    SetWinHandle(static_cast<intptr_t>(receiver_->winId()));
    QTimer::singleShot(100, this, [this] { master_->write(StatusReply(15)); }); // after a silence
    QTRY_VERIFY(receiver_->deliveries.contains(StatusReply(15)));
    QCOMPARE(receiver_->deliveries.last(), StatusReply(15));
}

// The master does not read: the kernel's buffer fills (on a pty it takes from 16 to 68 KiB,
// depending on timing), then the library holds one status request back and refuses the rest.
// What it accepts stays bounded while a megabyte is offered, and every accepted frame still
// goes out, in order, once the line drains. (The queue's rules are checked exactly in
// test_serlynx_collector.)
void TestSerlynxPort::writeQueueStaysBounded() {
    quint16 accepted = 0;
    qint64 attempts = 0;
    QElapsedTimer sinceAccepted, total;
    sinceAccepted.start();
    total.start();
    // Keep writing until a megabyte has been offered and nothing more has been accepted for a
    // while: the line is full and one request waits.
    while (attempts * 26 <= 1024 * 1024 || sinceAccepted.elapsed() < 300) {
        QVERIFY2(total.elapsed() < 20000, "the library kept accepting frames");
        ++attempts;
        if (Write(StatusReply(accepted)) == 26) {
            ++accepted;
            sinceAccepted.restart();
        }
        QCoreApplication::processEvents();
    }
    const qsizetype acceptedBytes = qsizetype(accepted) * 26;
    qInfo("accepted %lld bytes of %lld offered", qlonglong(acceptedBytes),
          qlonglong(attempts * 26));
    QVERIFY(acceptedBytes < 128 * 1024);

    const QByteArray line = master_->read(int(acceptedBytes) + 26, 300);
    QCOMPARE(line.size(), acceptedBytes);
    for (quint16 k = 0; k < accepted; ++k)
        QCOMPARE(line.mid(k * 26, 26), StatusReply(k));
    QCOMPARE(Write(StatusRequest()), 26); // drained: accepted again
}

// Polling as fast as it can with the input on, while the load reads nothing for 3 s (the line
// stalls), then input off and panel control: both arrive, in order, right after what the kernel
// already held; the requests offered meanwhile did not pile up behind the line.
void TestSerlynxPort::controlFramesPassAStalledLine() {
    QCOMPARE(Write(ControlFrame(3)), 26);
    int offered = 0;
    QElapsedTimer stall;
    stall.start();
    while (stall.elapsed() < 3000) {
        Write(StatusRequest());
        ++offered;
        QCoreApplication::processEvents();
    }
    QCOMPARE(Write(ControlFrame(2)), 26);
    QCOMPARE(Write(ControlFrame(0)), 26);

    const QByteArray line = master_->read(1 << 22, 1000);
    QCOMPARE(line.size() % 26, 0);
    const qsizetype frames = line.size() / 26;
    qInfo("%d requests offered during the stall, %lld frames on the line", offered,
          qlonglong(frames));
    QVERIFY(frames >= 3);
    QVERIFY(frames < 128 * 1024 / 26); // what a pty holds, not what was offered
    QCOMPARE(line.left(26), ControlFrame(3));
    QCOMPARE(line.right(52), ControlFrame(2) + ControlFrame(0));
    for (qsizetype k = 1; k < frames - 2; ++k)
        QCOMPARE(line.mid(k * 26, 26), StatusRequest());
    roundTrip(*master_, 16);
}

// Three replies 100 ms apart arrive while the GUI thread is busy; they are handled in one go
// afterwards, each still carrying when it arrived.
void TestSerlynxPort::burstAfterAStallKeepsArrivalTimes() {
    std::thread load([this] {
        for (quint16 k = 0; k < 3; ++k) {
            if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            master_->write(StatusReply(20 + k));
        }
    });
    const qint64 start = platform::MonotonicMs();
    QThread::msleep(500); // the GUI thread is busy
    load.join();
    const qint64 busyUntil = platform::MonotonicMs();
    QTRY_COMPARE(receiver_->deliveries.size(), 3);
    QCOMPARE(receiver_->deliveries,
             (QList<QByteArray>{StatusReply(20), StatusReply(21), StatusReply(22)}));
    const QList<qint64>& at = receiver_->arrivals;
    QVERIFY(at[0] >= start && at[2] <= busyUntil);
    QVERIFY2(at[1] - at[0] >= 60 && at[2] - at[1] >= 60,
             qPrintable(QStringLiteral("%1 %2 %3").arg(at[0]).arg(at[1]).arg(at[2])));
}

QTEST_MAIN(TestSerlynxPort)
#include "test_serlynx_port.moc"
