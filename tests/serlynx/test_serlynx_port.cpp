// The serial library end to end over real pseudo-terminals: the test holds the master side and
// plays the load; the library opens the slave as port 1 and delivers to a Receiver window.

#include "PtyMaster.h"
#include "Receiver.h"
#include "platform/Clock.h"
#include "serlynx/serlynx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

struct Step {
    QByteArray bytes;
    int afterMs = 0; // written this long after the step before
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

QString CommError() {
    char text[512] = {};
    GetCommError(text, int(sizeof text));
    return QString::fromLocal8Bit(text);
}

// The load on a thread of its own: reads the requests the library writes and answers each
// status request after answerMs with a reply tagged 1, 2, 3... It also notes each time a
// request was already waiting behind the one it was about to answer.
class Load {
public:
    Load(PtyMaster& master, int answerMs) : master_(master), answerMs_(answerMs) {
        thread_ = std::thread([this] { run(); });
    }
    ~Load() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<int> requests{0};
    std::atomic<int> overlaps{0};

private:
    void run() {
        while (!stop_) {
            const QByteArray frame = master_.read(26, 20);
            if (frame.size() < 26) continue;
            if (frame != StatusRequest()) continue;
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(answerMs_));
            pollfd pfd{master_.fd(), POLLIN, 0};
            if (::poll(&pfd, 1, 0) > 0) ++overlaps;
            master_.write(StatusReply(quint16(requests.load())));
        }
    }
    PtyMaster& master_;
    int answerMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestSerlynxPort : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void onlyRepliesAreDelivered_data();
    void onlyRepliesAreDelivered();
    void writtenBytesReachTheLineUnchanged();
    void badWriteArgumentsAreRefused();
    void failedOpens_data();
    void failedOpens();
    void lockedDeviceIsRefused();
    void secondProgramIsRefusedThroughAnyPath();
    void reopenMovesToTheNewDevice();
    void symlinkDeviceWorks();
    void controlLinesOnAPtyKeepThePortOpen();
    void lostDeviceComesBack();
    void unpluggedDeviceIsSurvived();
    void destroyedWindowIsSkipped();
    void requestsWaitForTheLoadsAnswer_data();
    void requestsWaitForTheLoadsAnswer();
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
    SetReplyCheck(1);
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

// Replies are found by their own bytes: however they come in pieces, whatever pauses lie
// inside them (longer than the silence between replies at the poll's floor), and whatever
// stray or damaged bytes lie around them, only the replies sent are delivered, each whole; the
// rest is dropped and counted. With the check off, a delivery is what lies between two
// silences and must be exactly 26 bytes.
void TestSerlynxPort::onlyRepliesAreDelivered_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<int>("dropped");
    const QByteArray r1 = StatusReply(1), r2 = StatusReply(2), r3 = StatusReply(3);
    const QByteArray stray(1, char(0x55));
    QByteArray lost = r1;
    lost.remove(10, 1);
    QByteArray flipped = r1;
    flipped[7] = char(flipped[7] ^ 0x08);

    QTest::newRow("pauses of 30 to 60 ms inside a reply")
        << true
        << QList<Step>{{r1.left(5)}, {r1.mid(5, 9), 30}, {r1.mid(14, 8), 45}, {r1.mid(22), 60}}
        << QList<QByteArray>{r1} << 0;
    QTest::newRow("replies a poll apart")
        << true << QList<Step>{{r1}, {r2, 100}, {r3, 100}} << QList<QByteArray>{r1, r2, r3} << 0;
    QTest::newRow("two replies back to back")
        << true << QList<Step>{{r1 + r2}} << QList<QByteArray>{r1, r2} << 0;
    QTest::newRow("stray byte before a reply")
        << true << QList<Step>{{stray + r1}} << QList<QByteArray>{r1} << 1;
    QTest::newRow("stray byte between replies run together")
        << true << QList<Step>{{r1 + stray + r2}} << QList<QByteArray>{r1, r2} << 1;
    QTest::newRow("lost byte costs only its reply")
        << true << QList<Step>{{lost}, {r2, 85}} << QList<QByteArray>{r2} << 1;
    QTest::newRow("flipped bit") << true << QList<Step>{{flipped}, {r2, 85}}
                                 << QList<QByteArray>{r2} << 1;
    // What the silence rule made a false reading of: a reply's tail, then after a pause the
    // next one's head.
    QTest::newRow("tail of one reply, head of the next")
        << true << QList<Step>{{r1.mid(13)}, {r2.left(13), 60}, {r2.mid(13), 60}}
        << QList<QByteArray>{r2} << 1;

    QTest::newRow("unchecked: replies between silences")
        << false << QList<Step>{{r1}, {r2, 100}} << QList<QByteArray>{r1, r2} << 0;
    QTest::newRow("unchecked: no look at the bytes")
        << false << QList<Step>{{flipped}} << QList<QByteArray>{flipped} << 0;
    QTest::newRow("unchecked: a pause of 60 ms cuts a reply in two")
        << false << QList<Step>{{r1.left(13)}, {r1.mid(13), 60}, {r2, 100}} << QList<QByteArray>{r2}
        << 2;
    QTest::newRow("unchecked: replies run together are dropped")
        << false << QList<Step>{{r1 + r2}, {r3, 100}} << QList<QByteArray>{r3} << 1;
}

void TestSerlynxPort::onlyRepliesAreDelivered() {
    QFETCH(bool, checked);
    QFETCH(QList<Step>, steps);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(int, dropped);
    SetReplyCheck(checked ? 1 : 0);
    const qint64 droppedBefore = GetDroppedBlocks();
    // Paced by timers from one start; a late timer only lengthens a pause.
    int written = 0, at = 0;
    for (const Step& step : steps) {
        at += step.afterMs;
        QTimer::singleShot(at, Qt::PreciseTimer, this, [&, bytes = step.bytes] {
            if (master_->write(bytes)) ++written;
        });
    }
    QTRY_COMPARE(written, int(steps.size()));
    QTRY_COMPARE(receiver_->deliveries.size(), expected.size());
    QTRY_COMPARE(GetDroppedBlocks() - droppedBefore, qint64(dropped));
    QTest::qWait(100); // nothing more comes
    QCOMPARE(receiver_->deliveries, expected);
    QCOMPARE(GetDroppedBlocks() - droppedBefore, qint64(dropped));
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
// input off still reach the load. The result names the reason.
void TestSerlynxPort::failedOpens_data() {
    QTest::addColumn<int>("port");
    // For DRENAVO_COM<port>: "" keeps the fixture's pty, "(empty)" sets it empty.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QList<int>>("line"); // baud, parity, data bits, stop bits
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("said"); // GetCommError's words; %1 is the fixture's pty
    const QList<int> ok{9600, 0, 8, 1};
    const int bad = SERLYNX_OPEN_BAD_SETTINGS;
    const QString notATty = QString::fromLocal8Bit(std::strerror(ENOTTY));
    QTest::newRow("port 0") << 0 << QString() << ok << bad << "Com0: no such port";
    QTest::newRow("port -2") << -2 << QString() << ok << bad << "Com-2: no such port";
    QTest::newRow("port set but empty")
        << 7 << "(empty)" << ok << bad << "DRENAVO_COM7 is set but empty";
    QTest::newRow("parity 5")
        << 1 << QString() << QList<int>{9600, 5, 8, 1} << bad
        << "%1: unsupported line settings (baud 9600, parity 5, data bits 8, stop bits 1)";
    QTest::newRow("stop bits 0")
        << 1 << QString() << QList<int>{9600, 0, 8, 0} << bad
        << "%1: unsupported line settings (baud 9600, parity 0, data bits 8, stop bits 0)";
    QTest::newRow("stop bits 3")
        << 1 << QString() << QList<int>{9600, 0, 8, 3} << bad
        << "%1: unsupported line settings (baud 9600, parity 0, data bits 8, stop bits 3)";
    QTest::newRow("data bits 9")
        << 1 << QString() << QList<int>{9600, 0, 9, 1} << bad
        << "%1: unsupported line settings (baud 9600, parity 0, data bits 9, stop bits 1)";
    QTest::newRow("baud 0") << 1 << QString() << QList<int>{0, 0, 8, 1} << bad
                            << "%1: unsupported line settings (baud 0, parity 0, data bits 8, "
                               "stop bits 1)";
    QTest::newRow("missing device")
        << 7 << "/dev/drenavo-no-such-tty" << ok << int(SERLYNX_OPEN_NOT_FOUND)
        << "/dev/drenavo-no-such-tty: " + QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("not a tty") << 7 << "/dev/null" << ok << int(SERLYNX_OPEN_OTHER)
                               << "/dev/null: " + notATty;
    QTest::newRow("directory") << 7 << "/tmp" << ok << int(SERLYNX_OPEN_OTHER) << QString();
}

void TestSerlynxPort::failedOpens() {
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(QList<int>, line);
    QFETCH(int, result);
    QFETCH(QString, said);
    if (!device.isEmpty())
        qputenv("DRENAVO_COM7", device == u"(empty)" ? QByteArray("") : device.toLocal8Bit());
    const int opened = OpenComm(port, line[0], line[1], line[2], line[3]);
    qunsetenv("DRENAVO_COM7");
    QCOMPARE(opened, result);
    if (!said.isEmpty())
        QCOMPARE(CommError(), said.contains(u"%1") ? said.arg(master_->slavePath()) : said);
    else
        QVERIFY2(CommError().startsWith(device + ": "), qPrintable(CommError()));
    roundTrip(*master_, 5);
    QCOMPARE(Write(ControlFrame(2)), 26);
    QCOMPARE(master_->read(26), ControlFrame(2));
    // Still at the settings it had, and a good open still works afterwards.
    QCOMPARE(LineSpeed(*master_), B9600);
    QVERIFY(OpenPort(1) > 0);
    QCOMPARE(CommError(), QString());
    roundTrip(*master_, 6);
}

void TestSerlynxPort::lockedDeviceIsRefused() {
    PtyMaster other;
    QSerialPort holder(other.slavePath());
    QVERIFY(holder.open(QIODevice::ReadWrite));
    qputenv("DRENAVO_COM2", other.slavePath().toLocal8Bit());
    QCOMPARE(OpenPort(2), int(SERLYNX_OPEN_LOCKED));
    QCOMPARE(CommError(), QStringLiteral("%1: in use by another program (pid %2)")
                              .arg(other.slavePath())
                              .arg(::getpid()));
    roundTrip(*master_, 6); // the port that was open goes on working
    holder.close();
    QVERIFY(OpenPort(2) > 0); // the lock is gone with the holder
    roundTrip(other, 6);
}

// Another copy of the program asks for the device this one has open, through a link to it: it
// is refused, and told who has it. (As root, the device's exclusive mode would let it in.)
void TestSerlynxPort::secondProgramIsRefusedThroughAnyPath() {
    QTemporaryDir dir;
    const QString link = dir.filePath("bench-load");
    QVERIFY(QFile::link(master_->slavePath(), link));
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DRENAVO_COM1", link);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(SERLYNX_EXIT_HELPER), {"second-open"});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(second.readAllStandardOutput()).trimmed();
    QCOMPARE(said, QStringLiteral("%1 %2: in use by another program (pid %3)")
                       .arg(int(SERLYNX_OPEN_LOCKED))
                       .arg(link)
                       .arg(::getpid()));
    roundTrip(*master_, 7); // ours alone, still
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

// The adapter is pulled (the pty's master closed) and plugged back in (a new pty behind the
// same link): the library says the port is gone, refuses polls meanwhile but keeps "input off"
// pressed meanwhile, reopens the device by itself, says so, and sends the frame first.
void TestSerlynxPort::lostDeviceComesBack() {
    QTemporaryDir dir;
    const QString link = dir.filePath("by-id-load");
    QVERIFY(QFile::link(master_->slavePath(), link));
    qputenv("DRENAVO_COM2", link.toLocal8Bit());
    QVERIFY(OpenPort(2) > 0);
    QCOMPARE(GetPortState(), int(SERLYNX_PORT_OPEN));
    roundTrip(*master_, 1);
    receiver_->states.clear(); // any told before this test's port was open
    receiver_->stateDevices.clear();

    master_->close();
    QTRY_COMPARE(receiver_->states, QList<int>{SERLYNX_PORT_LOST});
    QCOMPARE(receiver_->stateDevices, QList<QString>{link});
    QCOMPARE(GetPortState(), int(SERLYNX_PORT_LOST));
    QCOMPARE(Write(StatusRequest()), 0);
    QCOMPARE(Write(ControlFrame(2)), 26);
    QCOMPARE(Write(ControlFrame(0)), 26);
    QTest::qWait(300); // a few looks for the device, which is not there

    PtyMaster back;
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(back.slavePath(), link));
    QTRY_COMPARE(receiver_->states, (QList<int>{SERLYNX_PORT_LOST, SERLYNX_PORT_OPEN}));
    QCOMPARE(GetPortState(), int(SERLYNX_PORT_OPEN));
    QCOMPARE(back.read(52), ControlFrame(2) + ControlFrame(0));
    QCOMPARE(LineSpeed(back), B9600);
    roundTrip(back, 2);
}

// A device that goes away and a different one opened instead: what was handed over for the
// old device does not go to the new one.
void TestSerlynxPort::unpluggedDeviceIsSurvived() {
    roundTrip(*master_, 11);
    receiver_->states.clear(); // any told before this test's port was open
    master_->close();
    QTRY_COMPARE(GetPortState(), int(SERLYNX_PORT_LOST));
    QCOMPARE(Write(StatusRequest()), 0);
    QCOMPARE(Write(ControlFrame(2)), 26);

    PtyMaster fresh;
    qputenv("DRENAVO_COM1", fresh.slavePath().toLocal8Bit());
    QVERIFY(OpenPort(1) > 0);
    QTRY_COMPARE(receiver_->states, (QList<int>{SERLYNX_PORT_LOST, SERLYNX_PORT_OPEN}));
    QCOMPARE(fresh.read(1, 100), QByteArray());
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

// The load answers each request after answerMs while the poll hands one over every 20 ms:
// a request goes out only once the one before is answered (the load never finds one waiting),
// so a load slower than the poll is asked as fast as it answers and no faster, and one that
// keeps up gets every request.
void TestSerlynxPort::requestsWaitForTheLoadsAnswer_data() {
    QTest::addColumn<int>("answerMs");
    QTest::newRow("load keeps up") << 5;
    QTest::newRow("load slower than the poll") << 70;
}

void TestSerlynxPort::requestsWaitForTheLoadsAnswer() {
    QFETCH(int, answerMs);
    Load load(*master_, answerMs);
    int offered = 0, accepted = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) {
        ++offered;
        if (Write(StatusRequest()) == 26) ++accepted;
        QTest::qWait(20);
    }
    QTRY_COMPARE(load.requests.load(), accepted); // every request accepted reaches the load
    QTRY_COMPARE(receiver_->deliveries.size(), accepted);
    load.stop();
    qInfo("%d offered, %d accepted", offered, accepted);
    QCOMPARE(load.overlaps.load(), 0);
    if (answerMs < 20)
        QVERIFY(accepted >= offered / 2); // not held back: about every tick goes
    else
        QVERIFY(accepted <= 1500 / answerMs + 2); // and the one still waiting at the end
}

// Polling as fast as it can with the input on, while the load reads nothing for 3 s (the line
// stalls), then input off and panel control: both arrive, in order, and the request still
// waiting for an answer is dropped, so nothing follows them (the line is read until it has
// been quiet for longer than a load that says nothing is waited for); the requests offered
// meanwhile did not pile up behind the line (one went a second, as for a load that says
// nothing).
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

    const QByteArray line = master_->read(1 << 22, 1500);
    QCOMPARE(line.size() % 26, 0);
    QStringList frames;
    for (qsizetype k = 0; k < line.size(); k += 26) {
        const QByteArray f = line.mid(k, 26);
        frames << (f == StatusRequest() ? QStringLiteral("S") : QString::number(f[3]));
    }
    qInfo("%d requests offered during the stall; on the line: %s", offered,
          qPrintable(frames.join(u' ')));
    QVERIFY2(frames.count(QStringLiteral("S")) <= 5, "requests piled up behind the stalled line");
    QCOMPARE(frames.mid(frames.indexOf(QStringLiteral("2"))), (QStringList{"2", "0"}));
    frames.removeAll(QStringLiteral("S"));
    QCOMPARE(frames, (QStringList{"3", "2", "0"}));
    QCOMPARE(line.left(26), ControlFrame(3));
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
