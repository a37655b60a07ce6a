// loadsim as a process: the device it prints, its link, the load's behaviour over the line,
// each fault option, determinism under a seed, and the program's path through the serial
// library onto the link: replies in pieces, damaged ones, and an adapter pulled and plugged back.

#include "LineEnd.h"
#include "PtyMaster.h"
#include "Receiver.h"
#include "SimProcess.h"
#include "serlynx/PortMap.h"
#include "serlynx/serlynx.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <csignal>

namespace {

struct Status {
    int currentMa = -1;
    int voltageMv = 0;
    int powerDw = 0;
};

Status Parse(const QByteArray& f) {
    Status s;
    if (f.size() < 11) return s;
    s.currentMa = quint8(f[3]) | (quint8(f[4]) << 8);
    s.voltageMv = qint32(quint32(quint8(f[5])) | (quint32(quint8(f[6])) << 8) |
                         (quint32(quint8(f[7])) << 16) | (quint32(quint8(f[8])) << 24));
    s.powerDw = quint8(f[9]) | (quint8(f[10]) << 8);
    return s;
}

const QByteArray kStatus = Request(0x91);

int Send(const QByteArray& frame) {
    return WriteBuffToPort(reinterpret_cast<const unsigned char*>(frame.constData()),
                           int(frame.size()));
}

// The reply number a --numbered reading came from, or -1 when it is no such reading.
int NumberOf(const QByteArray& d) {
    const Status s = Parse(d);
    const int k = (s.voltageMv - 10000) / 10;
    if (!ValidFrame(d) || k < 1 || s.voltageMv != 10000 + 10 * k ||
        s.currentMa != ((10 * k) & 0xFFFF) || s.powerDw != 100)
        return -1;
    return k;
}

// Ends the simulator, and waits until the library has seen the line go: what it read before is
// delivered by then, so nothing of this run reaches the next test's window.
void StopAndWait(SimProcess& sim, Receiver& window) {
    QVERIFY(sim.terminate());
    QTRY_VERIFY(!window.states.isEmpty() && window.states.last() == SERLYNX_PORT_LOST);
}

// Waits until no delivery has come for 400 ms (at most 10 s).
void WaitForQuiet(Receiver& window) {
    for (int i = 0; i < 25; ++i) {
        const qsizetype before = window.deliveries.size();
        QTest::qWait(400);
        if (window.deliveries.size() == before) return;
    }
}

// The poll's floor on this line: a request and its reply, and the line's silence.
int FloorMs(int baud) {
    const auto line = *serlynx::CheckLineSettings(baud, 0, 8, 1);
    return int(std::ceil(52 * serlynx::CharTimeMs(line))) + int(serlynx::SilenceGapMs(line));
}

// Asks for a status and returns it; fails the test when no valid reply comes.
#define ASK_STATUS(line, status)                                                                   \
    do {                                                                                           \
        const LineEnd::Reply reply_ = (line).ask(kStatus);                                         \
        QVERIFY2(ValidFrame(reply_.bytes), reply_.bytes.toHex(' ').constData());                   \
        (status) = Parse(reply_.bytes);                                                            \
    } while (false)

} // namespace

class TestLoadsimProcess : public QObject {
    Q_OBJECT

private slots:
    void helpVersionAndBadOptions();
    void printsDeviceAndKeepsLinkUntilStopped();
    void batteryFollowsTheControlCommands();
    void valuesAreRepliedInTurn();
    void faults_data();
    void faults();
    void splitRepliesComeInPieces();
    void closeAfterHangsUpAndExits();
    void seedMakesRunsRepeat();
    void resyncsAfterJunkAndPartialRequests();
    void verboseLogsFrames();
    void programPathThroughTheLibrary();
    void strayBytesNeverMakeAReading();
    void damagedRepliesAtTheFloor_data();
    void damagedRepliesAtTheFloor();
    void pulledAdapterComesBack();
};

void TestLoadsimProcess::helpVersionAndBadOptions() {
    QProcess help;
    help.start(SimProcess::program(), {"--help"});
    QVERIFY(help.waitForFinished(5000));
    QCOMPARE(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    for (const char* option : {"--link",         "--current-ma",
                               "--capacity-mah", "--start-mv",
                               "--cutoff-mv",    "--time-scale",
                               "--values",       "--numbered",
                               "--split",        "--split-pause-ms",
                               "--stray-every",  "--flip-every",
                               "--drop-every",   "--lose-byte-every",
                               "--silent-after", "--close-after",
                               "--seed",         "--baud",
                               "--chunk-ms",     "SIGUSR1",
                               "SIGUSR2",        "--verbose",
                               "--help"})
        QVERIFY2(text.contains(option), option);
    QVERIFY(help.readAllStandardError().isEmpty());

    QProcess version;
    version.start(SimProcess::program(), {"--version"});
    QVERIFY(version.waitForFinished(5000));
    QCOMPARE(version.exitCode(), 0);
    QVERIFY(version.readAllStandardError().isEmpty());
    QVERIFY2(QRegularExpression("^drenavo-loadsim \\d+\\.\\d+\\.\\d+\n$")
                 .match(QString::fromUtf8(version.readAllStandardOutput()))
                 .hasMatch(),
             "--version");

    // A command line it cannot follow: one line naming what is wrong, nothing on stdout.
    for (const QStringList& args :
         {QStringList{"--split", "zero"}, QStringList{"--frobnicate"}, QStringList{"--split"}}) {
        QProcess bad;
        bad.start(SimProcess::program(), args);
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(bad.readAllStandardOutput().isEmpty());
        const QByteArray err = bad.readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("drenavo-loadsim: ") && err.contains(args.first().toUtf8()),
                 err.constData());
    }
}

void TestLoadsimProcess::printsDeviceAndKeepsLinkUntilStopped() {
    QTemporaryDir dir;
    const QString link = dir.filePath("drenavo-com1");
    SimProcess sim;
    QVERIFY(sim.start({"--link", link}));
    QVERIFY(sim.device().startsWith("/dev/pts/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.device());
    {
        LineEnd line(link);
        QVERIFY(line.isOpen());
        QVERIFY(ValidFrame(line.ask(kStatus).bytes));
    }
    QVERIFY(sim.terminate());
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestLoadsimProcess::batteryFollowsTheControlCommands() {
    SimProcess sim;
    // Half an hour of discharge per second: about 360 mV less per 100 ms at 2 A, against a sag
    // of 2000 mV; the input is cut off after about 0.44 s on.
    QVERIFY(sim.start({"--time-scale", "1800", "--current-ma", "2000", "--capacity-mah", "1000",
                       "--resistance-mohm", "1000", "--start-mv", "12600", "--cutoff-mv", "9000"}));
    LineEnd line(sim.device());
    Status idle, on1, on2, off, last;
    ASK_STATUS(line, idle);
    QCOMPARE(idle.currentMa, 0);
    QCOMPARE(idle.voltageMv, 12600);
    QCOMPARE(idle.powerDw, 0);

    QVERIFY(line.write(Request(0x92, 3)));
    ASK_STATUS(line, on1);
    QCOMPARE(on1.currentMa, 2000);
    QVERIFY(on1.voltageMv <= 12600 - 2000);
    QVERIFY(qAbs(on1.powerDw - on1.voltageMv * 2000.0 / 100000.0) <= 1);
    ASK_STATUS(line, on2);
    QVERIFY2(on2.voltageMv < on1.voltageMv, "the voltage falls while the input is on");

    QVERIFY(line.write(Request(0x92, 2)));
    ASK_STATUS(line, off);
    QCOMPARE(off.currentMa, 0);
    QVERIFY2(off.voltageMv > on2.voltageMv, "the sag goes with the current");

    QVERIFY(line.write(Request(0x92, 3)));
    int asked = 0;
    do {
        ASK_STATUS(line, last);
        QVERIFY2(++asked < 100, "the load never reached its cutoff");
    } while (last.currentMa != 0);
    QVERIFY(last.voltageMv >= 9000 && last.voltageMv < off.voltageMv);
}

void TestLoadsimProcess::valuesAreRepliedInTurn() {
    SimProcess sim;
    QVERIFY(sim.start({"--values", "100,5000,5;200,-6000,12;300,7000,21"}));
    LineEnd line(sim.device());
    const QList<QList<int>> expected{
        {100, 5000, 5}, {200, -6000, 12}, {300, 7000, 21}, {300, 7000, 21}};
    for (const QList<int>& e : expected) {
        Status s;
        ASK_STATUS(line, s);
        QCOMPARE((QList<int>{s.currentMa, s.voltageMv, s.powerDw}), e);
    }
}

// Bytes received per status request: 0 none, 26 a reply, 27 one with a stray byte in front,
// 25 one with a byte lost.
void TestLoadsimProcess::faults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("received");
    QTest::newRow("drop every 2nd")
        << QStringList{"--drop-every", "2"} << QList<int>{26, 0, 26, 0, 26};
    QTest::newRow("stray byte every 2nd")
        << QStringList{"--stray-every", "2"} << QList<int>{26, 27, 26, 27};
    QTest::newRow("lose a byte every 3rd")
        << QStringList{"--lose-byte-every", "3"} << QList<int>{26, 26, 25, 26};
    QTest::newRow("silent after 2")
        << QStringList{"--silent-after", "2"} << QList<int>{26, 26, 0, 0};
}

void TestLoadsimProcess::faults() {
    QFETCH(QStringList, args);
    QFETCH(QList<int>, received);
    SimProcess sim;
    QVERIFY(sim.start(args << "--values"
                           << "1,2,3;4,5,6"));
    LineEnd line(sim.device());
    QList<int> got;
    for (qsizetype i = 0; i < received.size(); ++i) {
        // An unanswered request is given 300 ms before it counts as such.
        const LineEnd::Reply reply = line.ask(kStatus, received[i] == 0 ? 300 : 1000);
        got.append(int(reply.bytes.size()));
        if (reply.bytes.size() == 26) QVERIFY(ValidFrame(reply.bytes));
        if (reply.bytes.size() == 27) QVERIFY(ValidFrame(reply.bytes.mid(1)));
        if (reply.bytes.size() == 25) QVERIFY(quint8(reply.bytes[0]) == 0xAA || i > 0);
    }
    QCOMPARE(got, received);
}

void TestLoadsimProcess::splitRepliesComeInPieces() {
    SimProcess sim;
    QVERIFY(sim.start({"--split", "4", "--split-pause-ms", "20", "--verbose"}));
    {
        LineEnd line(sim.device());
        for (int i = 0; i < 3; ++i) {
            const LineEnd::Reply reply = line.ask(kStatus);
            QVERIFY(ValidFrame(reply.bytes));
            QVERIFY(reply.pieces >= 2); // the pauses show on the line
        }
    }
    QVERIFY(sim.terminate());
    const QByteArray log = sim.process().readAllStandardError();
    QCOMPARE(log.count("in 4 piece(s):"), 3);
}

void TestLoadsimProcess::closeAfterHangsUpAndExits() {
    QTemporaryDir dir;
    const QString link = dir.filePath("drenavo-com1");
    SimProcess sim;
    QVERIFY(sim.start({"--close-after", "2", "--link", link}));
    LineEnd line(link);
    QVERIFY(ValidFrame(line.ask(kStatus).bytes));
    const LineEnd::Reply second = line.ask(kStatus);
    QVERIFY(ValidFrame(second.bytes.left(26))); // the last reply still arrives
    const LineEnd::Reply after = second.hungUp ? second : line.read(2000);
    QVERIFY(after.hungUp);
    QVERIFY(sim.process().waitForFinished(5000));
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestLoadsimProcess::seedMakesRunsRepeat() {
    auto run = [](const QString& seed) {
        SimProcess sim;
        if (!sim.start({"--stray-every", "1", "--lose-byte-every", "2", "--seed", seed}))
            return QByteArray("no start");
        LineEnd line(sim.device());
        QByteArray all;
        for (int i = 0; i < 6; ++i)
            all += line.ask(kStatus).bytes + '|';
        return all;
    };
    const QByteArray first = run("5");
    QCOMPARE(first.count('|'), 6);
    QCOMPARE(run("5"), first);
    QVERIFY(run("6") != first);
}

void TestLoadsimProcess::resyncsAfterJunkAndPartialRequests() {
    SimProcess sim;
    QVERIFY(sim.start({}));
    LineEnd line(sim.device());
    QVERIFY(ValidFrame(line.ask(QByteArray("\x00\x13", 2) + kStatus).bytes)); // junk skipped
    QVERIFY(line.ask(kStatus.left(10), 300).bytes.isEmpty()); // half a request: no reply
    QVERIFY(ValidFrame(line.ask(kStatus).bytes));             // ...and the next one is read intact
    QByteArray badSum = kStatus;
    badSum[25] = char(badSum[25] + 1);
    QVERIFY(line.ask(badSum, 300).bytes.isEmpty()); // a frame with a bad checksum is ignored
    QVERIFY(ValidFrame(line.ask(kStatus).bytes));
}

void TestLoadsimProcess::verboseLogsFrames() {
    SimProcess sim;
    QVERIFY(sim.start({"--verbose"}));
    {
        LineEnd line(sim.device());
        QVERIFY(ValidFrame(line.ask(kStatus).bytes));
        QVERIFY(line.write(Request(0x92, 3)));
        QVERIFY(ValidFrame(line.ask(kStatus).bytes));
    }
    QVERIFY(sim.terminate());
    const QByteArray log = sim.process().readAllStandardError();
    QCOMPARE(log.count("rx: AA 00 91"), 2);
    QCOMPARE(log.count("rx: AA 00 92 03"), 1);
    QVERIFY(!log.contains(" at "));

    // --stamped: the moment each frame was read, on the monotonic clock every process shares.
    SimProcess stamped;
    QVERIFY(stamped.start({"--verbose", "--stamped"}));
    const auto seconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const double before = seconds();
    {
        LineEnd line(stamped.device());
        QVERIFY(ValidFrame(line.ask(kStatus).bytes));
    }
    const double after = seconds();
    QVERIFY(stamped.terminate());
    const QByteArray stampedLog = stamped.process().readAllStandardError();
    const qsizetype rx = stampedLog.indexOf("rx: AA 00 91");
    QVERIFY2(rx >= 0, stampedLog.constData());
    const QByteArray rxLine = stampedLog.mid(rx, stampedLog.indexOf('\n', rx) - rx);
    const qsizetype at = rxLine.lastIndexOf(" at ");
    QVERIFY2(at > 0, rxLine.constData());
    bool ok = false;
    const double read = rxLine.mid(at + 4).toDouble(&ok);
    QVERIFY2(ok && read >= before && read <= after, rxLine.constData());
}

// As the README has it: loadsim --link PATH, then DRENAVO_COM1=PATH for the program. Replies
// written in pieces still arrive as one 26-byte delivery each.
void TestLoadsimProcess::programPathThroughTheLibrary() {
    QTemporaryDir dir;
    const QString link = dir.filePath("drenavo-com1");
    SimProcess sim;
    QVERIFY(sim.start({"--link", link, "--split", "3", "--current-ma", "1500"}));
    qputenv("DRENAVO_COM1", link.toLocal8Bit());
    Receiver window;
    SetWinHandle(static_cast<intptr_t>(window.winId()));
    QVERIFY(OpenComm(1, 9600, 0, 8, 1) > 0);
    ctrlpinrts(1);
    ctrlpindtr(1);
    auto send = [](const QByteArray& f) {
        return WriteBuffToPort(reinterpret_cast<const unsigned char*>(f.constData()), 26);
    };
    QCOMPARE(send(Request(0x92, 3)), 26);
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(send(kStatus), 26);
        QTRY_COMPARE(window.deliveries.size(), i);
        QVERIFY(ValidFrame(window.deliveries.last()));
        QCOMPARE(Parse(window.deliveries.last()).currentMa, 1500);
    }
    StopAndWait(sim, window);
    QCOMPARE(sim.process().exitCode(), 0);
}

// A stray byte before every third reply, replies a poll apart at line speed, in the chunks a
// USB adapter makes: the library delivers every reply whole and drops the stray bytes, one
// block each.
void TestLoadsimProcess::strayBytesNeverMakeAReading() {
    constexpr int Replies = 9;
    SimProcess sim;
    QVERIFY(sim.start({"--stray-every", "3", "--values", "1500,12000,180", "--baud", "9600",
                       "--chunk-ms", "16"}));
    qputenv("DRENAVO_COM1", sim.device().toLocal8Bit());
    Receiver window;
    SetWinHandle(static_cast<intptr_t>(window.winId()));
    QVERIFY(OpenComm(1, 9600, 0, 8, 1) > 0);
    const qint64 droppedBefore = GetDroppedBlocks();
    for (int i = 1; i <= Replies; ++i) {
        QCOMPARE(Send(kStatus), 26);
        QTRY_COMPARE_WITH_TIMEOUT(window.deliveries.size(), i, 10000);
    }
    QTRY_COMPARE(GetDroppedBlocks() - droppedBefore, qint64(Replies / 3));
    for (const QByteArray& d : window.deliveries) {
        QVERIFY(ValidFrame(d));
        const Status s = Parse(d);
        QCOMPARE(s.currentMa, 1500);
        QCOMPARE(s.voltageMv, 12000);
        QCOMPARE(s.powerDw, 180);
    }
    StopAndWait(sim, window);
}

// Replies that come in pieces with pauses of 30 to 60 ms inside them (a busy USB host, a
// Bluetooth or network bridge), polled at the line's floor through the library: every reply
// sent arrives whole, and none that was not sent; a reply damaged on its way (a bit flipped, a
// stray byte) is dropped and counted, and costs no other. Each reply carries its own number,
// so every delivery tells which reply it was.
void TestLoadsimProcess::damagedRepliesAtTheFloor_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("flipEvery");
    QTest::addColumn<int>("strayEvery");
    QTest::newRow("9600, 2 pieces 60 ms apart")
        << 9600 << QStringList{"--split", "2", "--split-pause-ms", "60"} << 0 << 0;
    QTest::newRow("9600, 3 pieces 29 to 60 ms apart")
        << 9600 << QStringList{"--split", "3", "--split-pause-ms", "29-60"} << 0 << 0;
    QTest::newRow("19200, 2 pieces 35 ms apart")
        << 19200 << QStringList{"--split", "2", "--split-pause-ms", "35"} << 0 << 0;
    QTest::newRow("19200, pieces 30 to 60 ms apart, a bit flipped in every 4th")
        << 19200 << QStringList{"--split", "3", "--split-pause-ms", "30-60", "--flip-every", "4"}
        << 4 << 0;
    QTest::newRow("9600, USB chunks, a bit flipped in every 5th, a stray byte before every 3rd")
        << 9600 << QStringList{"--chunk-ms", "16", "--flip-every", "5", "--stray-every", "3"} << 5
        << 3;
}

void TestLoadsimProcess::damagedRepliesAtTheFloor() {
    QFETCH(int, baud);
    QFETCH(QStringList, faults);
    QFETCH(int, flipEvery);
    QFETCH(int, strayEvery);
    SimProcess sim;
    QVERIFY(sim.start(QStringList{"--numbered", "--verbose", "--baud", QString::number(baud)} +
                      faults));
    qputenv("DRENAVO_COM1", sim.device().toLocal8Bit());
    Receiver window;
    SetWinHandle(static_cast<intptr_t>(window.winId()));
    QVERIFY(OpenComm(1, baud, 0, 8, 1) > 0);
    const qint64 droppedBefore = GetDroppedBlocks();

    int polls = 0;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        Send(kStatus);
        ++polls;
    });
    poll.start(FloorMs(baud));
    QTest::qWait(3000);
    poll.stop();
    WaitForQuiet(window); // the last answers come in
    StopAndWait(sim, window);
    const QByteArray log = sim.process().readAllStandardError();
    const int sent = int(log.count("drenavo-loadsim: reply "));

    QList<int> got, expected;
    for (const QByteArray& d : window.deliveries)
        got.append(NumberOf(d));
    int damaged = 0;
    for (int k = 1; k <= sent; ++k) {
        const bool flipped = flipEvery > 0 && k % flipEvery == 0;
        damaged += flipped || (strayEvery > 0 && k % strayEvery == 0);
        if (!flipped) expected.append(k);
    }
    qInfo("%d polls, %d replies sent, %lld delivered, %lld blocks dropped", polls, sent,
          qlonglong(got.size()), qlonglong(GetDroppedBlocks() - droppedBefore));
    QVERIFY(sent >= 10);
    if (got != expected) {
        QStringList g, e;
        for (int k : got)
            g << QString::number(k);
        for (int k : expected)
            e << QString::number(k);
        qInfo("got %s\nexpected %s", qPrintable(g.join(u' ')), qPrintable(e.join(u' ')));
    }
    QCOMPARE(got, expected);
    // One block per damaged reply; a damaged reply and a stray byte with no reply between them
    // are one run of bytes and may count once.
    const qint64 dropped = GetDroppedBlocks() - droppedBefore;
    QVERIFY(dropped <= damaged);
    QVERIFY(dropped >= sent - int(expected.size()));
}

// The adapter is pulled while the load is polled (loadsim closes its pty and removes the link),
// "input off" is pressed meanwhile, and the adapter is plugged back in (a new pty behind the same
// link): the library reopens it by itself, input off reaches the load first, and the poll goes on.
void TestLoadsimProcess::pulledAdapterComesBack() {
    QTemporaryDir dir;
    const QString link = dir.filePath("usb-load");
    SimProcess sim;
    QVERIFY(sim.start({"--link", link, "--numbered", "--verbose"}));
    qputenv("DRENAVO_COM1", link.toLocal8Bit());
    Receiver window;
    SetWinHandle(static_cast<intptr_t>(window.winId()));
    QVERIFY(OpenComm(1, 9600, 0, 8, 1) > 0);
    QCOMPARE(Send(Request(0x92, 3)), 26);
    QCOMPARE(Send(kStatus), 26);
    QTRY_COMPARE(window.deliveries.size(), 1);
    window.states.clear(); // those of earlier tests' ports

    ::kill(sim.process().processId(), SIGUSR1);
    QTRY_COMPARE(window.states, QList<int>{SERLYNX_PORT_LOST});
    QCOMPARE(Send(kStatus), 0);
    QCOMPARE(Send(Request(0x92, 2)), 26); // "Load OFF" while the adapter is out
    QVERIFY(!QFileInfo(link).isSymLink());

    ::kill(sim.process().processId(), SIGUSR2);
    QVERIFY(sim.process().waitForReadyRead(5000));
    const QString device = QString::fromLocal8Bit(sim.process().readLine().trimmed());
    QVERIFY(device.startsWith("/dev/pts/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);
    QTRY_COMPARE(window.states, (QList<int>{SERLYNX_PORT_LOST, SERLYNX_PORT_OPEN}));
    QCOMPARE(GetPortState(), int(SERLYNX_PORT_OPEN));
    bool asked = false;
    QTRY_VERIFY(asked || (asked = Send(kStatus) == 26)); // once the wait for the last answer ends
    QTRY_COMPARE(window.deliveries.size(), 2);
    QCOMPARE(NumberOf(window.deliveries.last()), 2);

    StopAndWait(sim, window);
    const QString log = QString::fromLocal8Bit(sim.process().readAllStandardError());
    const qsizetype plugged = log.indexOf("plugged in as " + device);
    QVERIFY(plugged > 0);
    static const QRegularExpression modeLine(QStringLiteral("^drenavo-loadsim: mode (\\d+):"),
                                             QRegularExpression::MultilineOption);
    QStringList modesAfter;
    for (auto it = modeLine.globalMatch(log, plugged); it.hasNext();)
        modesAfter << it.next().captured(1);
    QCOMPARE(modesAfter, QStringList{"2"});
}

QTEST_MAIN(TestLoadsimProcess)
#include "test_loadsim_process.moc"
