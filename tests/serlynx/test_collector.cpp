// The pure parts of the serial library: how received bytes are cut into deliveries, how a port
// number becomes a device, which line settings are accepted, how long a close waits for output,
// and the output queue.

#include "Collector.h"
#include "Outbox.h"
#include "PortMap.h"

#include <QSettings>
#include <QTest>

using serlynx::Collector;

class TestCollector : public QObject {
    Q_OBJECT

private slots:
    void cutsStreamIntoDeliveries_data();
    void cutsStreamIntoDeliveries();
    void deadlineFollowsLastByte();
    void portNumberToDevice_data();
    void portNumberToDevice();
    void lineSettings_data();
    void lineSettings();
    void silenceGapFollowsLineSpeed_data();
    void silenceGapFollowsLineSpeed();
    void drainBound_data();
    void drainBound();
    void outboxKeepsControlFrames_data();
    void outboxKeepsControlFrames();
    void outboxClassifiesStatusRequests();
    void outboxClosedAndWakes();
};

// A script is a list of steps: "f<ms>:<count>" feeds <count> new bytes at <ms>, "e<ms>" runs
// the silence check at <ms>. The bytes fed are numbered in sequence, so the test also checks
// that the deliveries carry them in order, none twice, and none but those of an overlong block
// left out. Each delivery is given as <size>@<time of its last byte>.
void TestCollector::cutsStreamIntoDeliveries_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("deliveries");
    // The gap is 30 ms throughout; the longest block kept is 100 bytes.
    QTest::newRow("reply in one piece") << "f0:26 e30" << QStringList{"26@0"};
    QTest::newRow("nothing before the silence") << "f0:26 e29 e30" << QStringList{"26@0"};
    QTest::newRow("pieces 16 ms apart are one reply")
        << "f0:10 f16:10 f32:6 e62" << QStringList{"26@32"};
    QTest::newRow("pause just under the gap") << "f0:13 f29:13 e59" << QStringList{"26@29"};
    QTest::newRow("pause of the gap splits") << "f0:13 f30:13 e60" << QStringList{"13@0", "13@30"};
    QTest::newRow("replies back to back are one block") << "f0:52 e30" << QStringList{"52@0"};
    QTest::newRow("no cut at 26 bytes") << "f0:20 f5:20 e35" << QStringList{"40@5"};
    QTest::newRow("stray byte before a reply")
        << "f0:1 f1:26 e31 f100:26 e130" << QStringList{"27@1", "26@100"};
    QTest::newRow("stray byte after a reply")
        << "f0:26 f2:1 e32 f100:26 e130" << QStringList{"27@2", "26@100"};
    QTest::newRow("lost byte costs only its reply")
        << "f0:25 e30 f100:26 e130" << QStringList{"25@0", "26@100"};
    QTest::newRow("late timer: the silent block goes first")
        << "f0:25 f100:26 e130" << QStringList{"25@0", "26@100"};
    QTest::newRow("silence check on an empty collector")
        << "e0 e100 f200:26 e300" << QStringList{"26@200"};
    QTest::newRow("empty read does not restart the silence")
        << "f0:10 f20:0 e30" << QStringList{"10@0"};
    QTest::newRow("overlong block is dropped whole")
        << "f0:60 f5:60 f10:26 e40 f100:26 e130" << QStringList{"26@100"};
}

void TestCollector::cutsStreamIntoDeliveries() {
    QFETCH(QString, script);
    QFETCH(QStringList, deliveries);
    Collector collector(30, 100);
    QByteArray fed;
    QList<serlynx::Delivery> out;
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        if (step.startsWith('f')) {
            const QStringList parts = step.mid(1).split(':');
            QByteArray bytes;
            for (int i = 0; i < parts[1].toInt(); ++i)
                bytes.append(char(fed.size() + i));
            fed.append(bytes);
            if (auto d = collector.feed(bytes, parts[0].toLongLong())) out.append(*d);
        } else {
            if (auto d = collector.expire(step.mid(1).toLongLong())) out.append(*d);
        }
    }
    QStringList got;
    for (const serlynx::Delivery& d : out) {
        got.append(QStringLiteral("%1@%2").arg(d.bytes.size()).arg(d.lastByteMs));
        QVERIFY(fed.contains(d.bytes));
    }
    QCOMPARE(got, deliveries);
    for (qsizetype i = 1; i < out.size(); ++i)
        QVERIFY(fed.indexOf(out[i].bytes) >=
                fed.indexOf(out[i - 1].bytes) + out[i - 1].bytes.size());
    QCOMPARE(collector.pending(), 0);
    QCOMPARE(collector.deadline(), -1);
}

void TestCollector::deadlineFollowsLastByte() {
    Collector collector(30);
    QCOMPARE(collector.deadline(), -1);
    collector.feed(QByteArray(10, 'x'), 100);
    QCOMPARE(collector.deadline(), 130);
    collector.feed(QByteArray(16, 'x'), 110); // 26 bytes: still waits for the silence
    QCOMPARE(collector.deadline(), 140);
    QVERIFY(collector.expire(140).has_value());
    QCOMPARE(collector.deadline(), -1);
}

void TestCollector::portNumberToDevice_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("device");
    QTest::newRow("default") << 1 << QByteArray() << QString() << "/dev/ttyS0";
    QTest::newRow("default com4") << 4 << QByteArray() << QString() << "/dev/ttyS3";
    QTest::newRow("settings file") << 2 << QByteArray() << "/dev/ttyUSB0"
                                   << "/dev/ttyUSB0";
    QTest::newRow("environment wins") << 2 << QByteArray("/tmp/drenavo-com2") << "/dev/ttyUSB0"
                                      << "/tmp/drenavo-com2";
    QTest::newRow("port 0") << 0 << QByteArray("/dev/ttyS9") << QString() << QString();
    QTest::newRow("negative port") << -2 << QByteArray() << QString() << QString();
}

void TestCollector::portNumberToDevice() {
    QFETCH(int, port);
    QFETCH(QByteArray, env);
    QFETCH(QString, setting);
    QFETCH(QString, device);
    const QByteArray envName = "DRENAVO_COM" + QByteArray::number(port);
    const QString settingsPath = qEnvironmentVariable("DRENAVO_SETTINGS");
    QVERIFY(!settingsPath.isEmpty());
    {
        QSettings file(settingsPath, QSettings::IniFormat);
        file.clear();
        if (!setting.isEmpty()) file.setValue(QStringLiteral("ports/com%1").arg(port), setting);
    }
    if (env.isEmpty())
        qunsetenv(envName.constData());
    else
        qputenv(envName.constData(), env);
    QCOMPARE(serlynx::DevicePathForPort(port), device);
    qunsetenv(envName.constData());
    QSettings(settingsPath, QSettings::IniFormat).clear();
}

void TestCollector::lineSettings_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("9600 8N1") << 9600 << 0 << 8 << 1 << true;
    QTest::newRow("odd") << 9600 << 1 << 8 << 1 << true;
    QTest::newRow("even 7 data 2 stop") << 9600 << 2 << 7 << 2 << true;
    QTest::newRow("mark 5 data") << 1200 << 3 << 5 << 1 << true;
    QTest::newRow("space 6 data") << 115200 << 4 << 6 << 1 << true;
    QTest::newRow("parity 5") << 9600 << 5 << 8 << 1 << false;
    QTest::newRow("parity -1") << 9600 << -1 << 8 << 1 << false;
    QTest::newRow("stop bits 0") << 9600 << 0 << 8 << 0 << false;
    QTest::newRow("stop bits 3") << 9600 << 0 << 8 << 3 << false;
    QTest::newRow("data bits 4") << 9600 << 0 << 4 << 1 << false;
    QTest::newRow("data bits 9") << 9600 << 0 << 9 << 1 << false;
    QTest::newRow("baud 0") << 0 << 0 << 8 << 1 << false;
    QTest::newRow("baud negative") << -9600 << 0 << 8 << 1 << false;
}

void TestCollector::lineSettings() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(bool, accepted);
    const auto s = serlynx::CheckLineSettings(baud, parity, dataBits, stopBits);
    QCOMPARE(s.has_value(), accepted);
    if (!s) return;
    QCOMPARE(s->baud, baud);
    QCOMPARE(int(s->dataBits), dataBits);
    QCOMPARE(s->stopBits, stopBits == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop);
    const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                            QSerialPort::EvenParity, QSerialPort::MarkParity,
                                            QSerialPort::SpaceParity};
    QCOMPARE(s->parity, parities[parity]);
}

void TestCollector::silenceGapFollowsLineSpeed_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<qint64>("gapMs");
    QTest::newRow("9600 8N1: the floor") << 9600 << 0 << 8 << 1 << qint64(30);
    QTest::newRow("115200: the floor") << 115200 << 0 << 8 << 1 << qint64(30);
    QTest::newRow("1200 7E2: 4 x 11 bits") << 1200 << 2 << 7 << 2 << qint64(37);
    QTest::newRow("4800 8N1: the floor") << 4800 << 0 << 8 << 1 << qint64(30);
    QTest::newRow("300 8N1: 4 x 10 bits") << 300 << 0 << 8 << 1 << qint64(134);
}

void TestCollector::silenceGapFollowsLineSpeed() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(qint64, gapMs);
    QCOMPARE(serlynx::SilenceGapMs(*serlynx::CheckLineSettings(baud, parity, dataBits, stopBits)),
             gapMs);
}

void TestCollector::drainBound_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("boundMs");
    QTest::newRow("nothing queued: at least 200 ms") << 9600 << qint64(0) << qint64(200);
    QTest::newRow("the two close frames at 9600") << 9600 << qint64(52) << qint64(200);
    QTest::newRow("twice the line time") << 9600 << qint64(260) << qint64(542);
    QTest::newRow("at most 2 s") << 9600 << qint64(4096) << qint64(2000);
    QTest::newRow("slow line") << 300 << qint64(26) << qint64(1734);
}

void TestCollector::drainBound() {
    QFETCH(int, baud);
    QFETCH(qint64, bytes);
    QFETCH(qint64, boundMs);
    QCOMPARE(serlynx::DrainBoundMs(bytes, *serlynx::CheckLineSettings(baud, 0, 8, 1)), boundMs);
}

namespace {
QByteArray Frame26(quint8 command, quint8 mode) {
    QByteArray f(26, '\0');
    f[0] = char(0xAA);
    f[2] = char(command);
    f[3] = char(mode);
    return f;
}
} // namespace

// A script of pushes: "S" a status request, "C<mode>" a control command, "X" a block of other
// bytes, "T" the I/O thread takes what waits. Expected: what each push returned (1/0) and what
// each take got, in order.
void TestCollector::outboxKeepsControlFrames_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QStringList>("taken");
    QTest::newRow("one status request waits") << "S S S T"
                                              << "100" << QStringList{"S"};
    QTest::newRow("control frames are never refused") << "C3 S C2 S C0 T"
                                                      << "11101" << QStringList{"C3 S C2 C0"};
    QTest::newRow("a request may wait again once taken") << "S T S S T"
                                                         << "110" << QStringList{"S", "S"};
    QTest::newRow("a stalled line: many ticks, then input off")
        << "C3 T S S S S S S C2 C0 T"
        << "110000011" << QStringList{"C3", "S C2 C0"};
    QTest::newRow("other blocks go as they come") << "X S X T"
                                                  << "111" << QStringList{"X S X"};
}

void TestCollector::outboxKeepsControlFrames() {
    QFETCH(QString, script);
    QFETCH(QString, accepted);
    QFETCH(QStringList, taken);
    serlynx::Outbox box;
    box.setOpen(true);
    QString gotAccepted;
    QStringList gotTaken;
    for (const QString& step : script.split(' ')) {
        bool wake = false;
        if (step == "T") {
            QStringList names;
            for (const QByteArray& b : box.take())
                names.append(b.size() != 26                        ? "X"
                             : serlynx::Outbox::IsStatusRequest(b) ? "S"
                                                                   : "C" + QString::number(b[3]));
            gotTaken.append(names.join(' '));
            continue;
        }
        QByteArray bytes = step == "S"   ? Frame26(0x91, 0)
                           : step == "X" ? QByteArray("abc")
                                         : Frame26(0x92, quint8(step.mid(1).toInt()));
        gotAccepted.append(box.push(bytes, &wake) ? '1' : '0');
    }
    QCOMPARE(gotAccepted, accepted);
    QCOMPARE(gotTaken, taken);
    QCOMPARE(box.pending(), qint64(0));
}

void TestCollector::outboxClassifiesStatusRequests() {
    QVERIFY(serlynx::Outbox::IsStatusRequest(Frame26(0x91, 0)));
    QByteArray tagged = Frame26(0x91, 7);
    tagged[1] = char(0x05); // any address
    QVERIFY(serlynx::Outbox::IsStatusRequest(tagged));
    QVERIFY(!serlynx::Outbox::IsStatusRequest(Frame26(0x92, 2)));
    QVERIFY(!serlynx::Outbox::IsStatusRequest(Frame26(0x91, 0).left(25)));
    QByteArray noStart = Frame26(0x91, 0);
    noStart[0] = char(0x55);
    QVERIFY(!serlynx::Outbox::IsStatusRequest(noStart));
}

void TestCollector::outboxClosedAndWakes() {
    serlynx::Outbox box;
    bool wake = false;
    QVERIFY(!box.push(Frame26(0x92, 2), &wake)); // closed: dropped
    box.setOpen(true);
    QVERIFY(box.push("a", &wake));
    QVERIFY(wake);
    QVERIFY(box.push("b", &wake));
    QVERIFY(!wake); // a wake-up is already on its way
    QVERIFY(box.hasWaiting());
    QCOMPARE(box.take().size(), size_t(2));
    QVERIFY(!box.hasWaiting());
    QVERIFY(box.push(Frame26(0x91, 0), &wake));
    QVERIFY(wake);
    box.setOpen(false); // closing drops what waits; reopened, the next push wakes again
    QCOMPARE(box.pending(), qint64(0));
    box.setOpen(true);
    QVERIFY(box.push(Frame26(0x91, 0), &wake));
    QVERIFY(wake);
    // The memory guard for blocks other than status requests.
    box.take();
    QVERIFY(box.push(QByteArray(serlynx::Outbox::kMaxOtherBytes, 'x'), &wake));
    QVERIFY(!box.push("y", &wake));
    QVERIFY(box.push(Frame26(0x91, 0), &wake)); // which holds no status request back
}

QTEST_GUILESS_MAIN(TestCollector)
#include "test_collector.moc"
