// The pure parts of the serial library: how received bytes are cut into deliveries, how a port
// number becomes a device, which line settings are accepted, and the bounded output queue.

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
    void outboxIsBounded();
    void outboxWakesOncePerBatch();
};

// A script is a list of steps: "f<ms>:<count>" feeds <count> new bytes at <ms>, "e<ms>" runs
// the silence check at <ms>. The bytes fed are numbered in sequence, so the test also checks
// that the deliveries carry them all, in order, none twice.
void TestCollector::cutsStreamIntoDeliveries_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("sizes");
    // The gap is 25 ms throughout.
    QTest::newRow("reply in one piece") << "f0:26" << QList<int>{26};
    QTest::newRow("reply in pieces within the gap") << "f0:10 f5:10 f10:6" << QList<int>{26};
    QTest::newRow("pause just under the gap") << "f0:13 f24:13" << QList<int>{26};
    QTest::newRow("two replies back to back") << "f0:52" << QList<int>{26, 26};
    QTest::newRow("second reply cut across reads") << "f0:30 f3:22" << QList<int>{26, 26};
    QTest::newRow("leftover waits for the full gap") << "f0:39 e24" << QList<int>{26};
    QTest::newRow("leftover flushed after the gap") << "f0:39 e25" << QList<int>{26, 13};
    QTest::newRow("stray byte spoils only its reply")
        << "f0:27 e30 f100:26" << QList<int>{26, 1, 26};
    QTest::newRow("lost byte costs only its reply") << "f0:25 e30 f100:26" << QList<int>{25, 26};
    QTest::newRow("late timer: stale leftover goes first") << "f0:25 f100:26" << QList<int>{25, 26};
    QTest::newRow("pause of the gap splits a reply") << "f0:13 f25:13 e50" << QList<int>{13, 13};
    QTest::newRow("silence check on an empty collector")
        << "e0 e100 f200:26 e300" << QList<int>{26};
    QTest::newRow("empty read does not restart the silence") << "f0:10 f20:0 e25" << QList<int>{10};
}

void TestCollector::cutsStreamIntoDeliveries() {
    QFETCH(QString, script);
    QFETCH(QList<int>, sizes);
    Collector collector(25);
    QByteArray fed;
    QList<QByteArray> out;
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        if (step.startsWith('f')) {
            const QStringList parts = step.mid(1).split(':');
            QByteArray bytes;
            for (int i = 0; i < parts[1].toInt(); ++i)
                bytes.append(char(fed.size() + i));
            fed.append(bytes);
            out.append(collector.feed(bytes, parts[0].toLongLong()));
        } else {
            if (auto leftover = collector.expire(step.mid(1).toLongLong())) out.append(*leftover);
        }
    }
    QList<int> got;
    QByteArray joined;
    for (const QByteArray& d : out) {
        got.append(int(d.size()));
        joined.append(d);
    }
    QCOMPARE(got, sizes);
    QCOMPARE(joined, fed.left(joined.size()));
    QCOMPARE(collector.pending(), int(fed.size() - joined.size()));
}

void TestCollector::deadlineFollowsLastByte() {
    Collector collector(25);
    QCOMPARE(collector.deadline(), -1);
    collector.feed(QByteArray(10, 'x'), 100);
    QCOMPARE(collector.deadline(), 125);
    collector.feed(QByteArray(5, 'x'), 110);
    QCOMPARE(collector.deadline(), 135);
    collector.feed(QByteArray(11, 'x'), 120); // completes the frame: nothing left over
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
    QTest::newRow("9600 8N1: the floor") << 9600 << 0 << 8 << 1 << qint64(25);
    QTest::newRow("115200: the floor") << 115200 << 0 << 8 << 1 << qint64(25);
    QTest::newRow("1200 7E2: 4 x 11 bits") << 1200 << 2 << 7 << 2 << qint64(37);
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

void TestCollector::outboxIsBounded() {
    serlynx::Outbox box;
    const QByteArray frame(26, 'x');
    bool wake = false;
    QVERIFY(!box.push(frame, &wake)); // closed: dropped
    box.setOpen(true);
    int accepted = 0;
    while (box.push(frame, &wake))
        ++accepted;
    QCOMPARE(accepted, int(serlynx::Outbox::kMaxPendingBytes / 26));
    // Taken by the I/O thread but still held by the port: still counts.
    QCOMPARE(box.take().size(), size_t(accepted));
    QVERIFY(!box.push(frame, &wake));
    // The port wrote all but one frame.
    box.setPortBacklog(26);
    QVERIFY(box.push(frame, &wake));
    QCOMPARE(box.pending(), qint64(52));
    box.setOpen(false);
    QCOMPARE(box.pending(), qint64(0));
    QVERIFY(!box.push(frame, &wake));
}

void TestCollector::outboxWakesOncePerBatch() {
    serlynx::Outbox box;
    box.setOpen(true);
    bool wake = false;
    QVERIFY(box.push("a", &wake));
    QVERIFY(wake);
    QVERIFY(box.push("b", &wake));
    QVERIFY(!wake); // a wake-up is already on its way
    const auto taken = box.take();
    QCOMPARE(taken.size(), size_t(2));
    QCOMPARE(taken.front(), QByteArray("a"));
    QVERIFY(box.push("c", &wake));
    QVERIFY(wake);
}

QTEST_GUILESS_MAIN(TestCollector)
#include "test_collector.moc"
