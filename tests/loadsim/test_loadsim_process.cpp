// loadsim as a process: the device it prints, its link, the load's behaviour over the line,
// each fault option, determinism under a seed, and the program's path through the serial
// library onto the link.

#include "LineEnd.h"
#include "PtyMaster.h"
#include "Receiver.h"
#include "SimProcess.h"
#include "serlynx.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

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
    void helpAndBadOptions();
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
};

void TestLoadsimProcess::helpAndBadOptions() {
    QProcess help;
    help.start(SimProcess::program(), {"--help"});
    QVERIFY(help.waitForFinished(5000));
    QCOMPARE(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    for (const char* option :
         {"--link", "--current-ma", "--capacity-mah", "--start-mv", "--cutoff-mv", "--time-scale",
          "--values", "--split", "--stray-every", "--drop-every", "--lose-byte-every",
          "--silent-after", "--close-after", "--seed", "--verbose", "--help"})
        QVERIFY2(text.contains(option), option);

    QProcess bad;
    bad.start(SimProcess::program(), {"--split", "zero"});
    QVERIFY(bad.waitForFinished(5000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardError().contains("--split"));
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
    QVERIFY(sim.terminate());
    QCOMPARE(sim.process().exitCode(), 0);
}

// A stray byte before every third reply, replies a poll apart at line speed, in the chunks a
// USB adapter makes: the library delivers those replies with their stray bytes (27 bytes, which
// the window drops) and every other reply whole; no 26-byte delivery is anything but a reply sent.
// That last rule is checked on every attempt. The simulator paces its chunks with its own timers;
// when a loaded machine delays one past the line's silence window the reply arrives in two
// deliveries, which says nothing about the library, and the attempt is repeated.
void TestLoadsimProcess::strayBytesNeverMakeAReading() {
    constexpr int Replies = 9;
    constexpr int ExpectedBytes = Replies * 26 + Replies / 3;
    bool clean = false;
    for (int attempt = 1; attempt <= 5 && !clean; ++attempt) {
        SimProcess sim;
        QVERIFY(sim.start({"--stray-every", "3", "--values", "1500,12000,180", "--baud", "9600",
                           "--chunk-ms", "16"}));
        qputenv("DRENAVO_COM1", sim.device().toLocal8Bit());
        Receiver window;
        SetWinHandle(static_cast<intptr_t>(window.winId()));
        QVERIFY(OpenComm(1, 9600, 0, 8, 1) > 0);
        auto received = [&window] {
            int bytes = 0;
            for (const QByteArray& d : window.deliveries)
                bytes += int(d.size());
            return bytes;
        };
        for (int i = 1; i <= Replies; ++i) {
            QCOMPARE(
                WriteBuffToPort(reinterpret_cast<const unsigned char*>(kStatus.constData()), 26),
                26);
            QTRY_COMPARE_WITH_TIMEOUT(received(), i * 26 + i / 3, 10000);
        }
        QCOMPARE(received(), ExpectedBytes);
        for (const QByteArray& d : window.deliveries) {
            if (d.size() != 26) continue;
            QVERIFY(ValidFrame(d));
            const Status s = Parse(d);
            QCOMPARE(s.currentMa, 1500);
            QCOMPARE(s.voltageMv, 12000);
            QCOMPARE(s.powerDw, 180);
        }
        clean = window.deliveries.size() == Replies;
        if (clean) {
            for (int i = 0; i < Replies; ++i)
                QCOMPARE(window.deliveries[i].size(), i % 3 == 2 ? 27 : 26);
        } else {
            qInfo("attempt %d: a reply came in pieces further apart than the silence window, "
                  "repeated",
                  attempt);
        }
        QVERIFY(sim.terminate());
    }
    QVERIFY2(clean, "the simulator was late on every attempt");
}

QTEST_MAIN(TestLoadsimProcess)
#include "test_loadsim_process.moc"
