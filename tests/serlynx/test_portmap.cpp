// The pure parts of the serial library around the device: how a port number becomes a device
// and where a lost one is looked for again, which line settings are accepted and the times they
// give, the reply-check and guard settings, what a failed open tells, and who holds a device.

#include "PtyMaster.h"
#include "serlynx/DeviceLock.h"
#include "serlynx/GuardStall.h"
#include "serlynx/OpenAdvice.h"
#include "serlynx/PortMap.h"
#include "serlynx/ReplyCheck.h"
#include "serlynx/serlynx.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Each slot with a _data partner is run once per row that the partner adds, and QFETCH reads that
// row's columns. The device and setting tests read DRENAVO_SETTINGS and the DRENAVO_COM variables
// from the process, so every row clears what it wrote before the next row starts.
class TestPortMap : public QObject {
    Q_OBJECT

private slots:
    void portNumberToDevice_data();
    void portNumberToDevice();
    void lineSettings_data();
    void lineSettings();
    void silenceGapFollowsLineSpeed_data();
    void silenceGapFollowsLineSpeed();
    void drainBound_data();
    void drainBound();
    void replyWaitFollowsLineSpeed();
    void lostDeviceIsLookedForByItsStableLink();
    void replyCheckSetting_data();
    void replyCheckSetting();
    void guardStallSetting_data();
    void guardStallSetting();
    void openProblem_data();
    void openProblem();
    void lockHolderFromProcLocks();
    void holderOfALockedDevice();
    void holderAfterTheLockerLeft();
};

// The environment variable DRENAVO_COM<port> comes first, then ports/com<port> in the settings
// file, else /dev/ttyS<port-1>: port 4 gives /dev/ttyS3. A null QByteArray or QString means "not
// set", while an empty but non-null one means "set but empty", and the two lead to different rows.
void TestPortMap::portNumberToDevice_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("why"); // DeviceForPort's problem, when it has one
    QTest::newRow("default") << 1 << QByteArray() << QString() << "/dev/ttyS0" << QString();
    QTest::newRow("default com4") << 4 << QByteArray() << QString() << "/dev/ttyS3" << QString();
    QTest::newRow("settings file") << 2 << QByteArray() << "/dev/ttyUSB0"
                                   << "/dev/ttyUSB0" << QString();
    QTest::newRow("environment wins") << 2 << QByteArray("/tmp/drenavo-com2") << "/dev/ttyUSB0"
                                      << "/tmp/drenavo-com2" << QString();
    // Port 0 is refused even though DRENAVO_COM0 names a device, so the port number is checked
    // before the environment is read.
    QTest::newRow("port 0") << 0 << QByteArray("/dev/ttyS9") << QString() << QString()
                            << "no such port";
    QTest::newRow("negative port")
        << -2 << QByteArray() << QString() << QString() << "no such port";
    QTest::newRow("environment set but empty")
        << 3 << QByteArray("") << "/dev/ttyUSB0" << QString() << "DRENAVO_COM3 is set but empty";
    QTest::newRow("settings file set but empty")
        << 3 << QByteArray() << "" << QString()
        << "ports/com3 in the settings file is set but empty";
}

void TestPortMap::portNumberToDevice() {
    QFETCH(int, port);
    QFETCH(QByteArray, env);
    QFETCH(QString, setting);
    QFETCH(QString, device);
    QFETCH(QString, why);
    // Port 2 gives the variable DRENAVO_COM2, the same name the library looks up.
    const QByteArray envName = "DRENAVO_COM" + QByteArray::number(port);
    const QString settingsPath = qEnvironmentVariable("DRENAVO_SETTINGS");
    // The settings file this names is cleared on every row, so it must be a file kept for the
    // tests.
    QVERIFY(!settingsPath.isEmpty());
    {
        // Kept in its own scope so the QSettings object is destroyed, and its values written to
        // the file, before the library opens the same file.
        QSettings file(settingsPath, QSettings::IniFormat);
        file.clear();
        // A null setting leaves the key out, but an empty non-null string writes an empty value;
        // the last row depends on that.
        if (!setting.isNull()) file.setValue(QStringLiteral("ports/com%1").arg(port), setting);
    }
    // QByteArray("") is not null, so that row really sets the variable to an empty string.
    if (env.isNull())
        qunsetenv(envName.constData());
    else
        qputenv(envName.constData(), env);
    // On failure DevicePathForPort gives an empty string, which is what the failing rows expect
    // for device.
    QCOMPARE(serlynx::DevicePathForPort(port), device);
    const platform::Result<QString> mapped = serlynx::DeviceForPort(port);
    if (why.isEmpty()) {
        QVERIFY(mapped.ok());
        QCOMPARE(*mapped, device);
    } else {
        QVERIFY(!mapped.ok());
        QCOMPARE(mapped.problem().why, why);
        // The what text uses "Com" with the port number, even for 0 or -2.
        QCOMPARE(mapped.problem().what, QStringLiteral("find the device of Com%1").arg(port));
        // A setting that names nothing needs a change, and says which.
        QVERIFY(!mapped.problem().retry);
        QVERIFY(!mapped.problem().todo.isEmpty());
    }
    // Both sources are reset so the next row, and the next test, see no mapping left from this
    // one.
    qunsetenv(envName.constData());
    QSettings(settingsPath, QSettings::IniFormat).clear();
}

// Parity codes 0 to 4 are accepted, as are data bits 5 to 8, stop bits 1 or 2 and a positive baud;
// each rejected row breaks exactly one of these.
void TestPortMap::lineSettings_data() {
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

void TestPortMap::lineSettings() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(bool, accepted);
    const auto s = serlynx::CheckLineSettings(baud, parity, dataBits, stopBits);
    QCOMPARE(s.has_value(), accepted);
    // Rejected rows stop here, so parities[parity] below is only indexed with 0 to 4 and never
    // with 5 or -1.
    if (!s) return;
    QCOMPARE(s->baud, baud);
    QCOMPARE(int(s->dataBits), dataBits);
    // Only 1 or 2 stop bits get this far, so anything but 1 means TwoStop.
    QCOMPARE(s->stopBits, stopBits == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop);
    const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                            QSerialPort::EvenParity, QSerialPort::MarkParity,
                                            QSerialPort::SpaceParity};
    QCOMPARE(s->parity, parities[parity]);
}

void TestPortMap::silenceGapFollowsLineSpeed_data() {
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

void TestPortMap::silenceGapFollowsLineSpeed() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(qint64, gapMs);
    QCOMPARE(serlynx::SilenceGapMs(*serlynx::CheckLineSettings(baud, parity, dataBits, stopBits)),
             gapMs);
}

// The bound is twice the time the queued bytes take on the line, at 10 bits a byte for 8N1, held
// between 200 and 2000 ms. For 260 bytes at 9600: 2600 bits take 270.8 ms, doubled to 541.7, so
// 542. For 26 bytes at 300: 866.7 ms doubled, so 1734. For 4096 bytes the result is held to 2000.
void TestPortMap::drainBound_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("boundMs");
    QTest::newRow("nothing queued: at least 200 ms") << 9600 << qint64(0) << qint64(200);
    QTest::newRow("the two close frames at 9600") << 9600 << qint64(52) << qint64(200);
    QTest::newRow("twice the line time") << 9600 << qint64(260) << qint64(542);
    QTest::newRow("at most 2 s") << 9600 << qint64(4096) << qint64(2000);
    QTest::newRow("slow line") << 300 << qint64(26) << qint64(1734);
}

void TestPortMap::drainBound() {
    QFETCH(int, baud);
    QFETCH(qint64, bytes);
    QFETCH(qint64, boundMs);
    QCOMPARE(serlynx::DrainBoundMs(bytes, *serlynx::CheckLineSettings(baud, 0, 8, 1)), boundMs);
}

// The reply wait is four times 52 characters: 2080 bits at 1200 take 1733.3 ms, so 1734. At 9600
// that would be 217 ms, so 1000 is a floor. The answer silence is twice SilenceGapMs, which at 300
// baud is 2 × 134 = 268 and at 9600 is held up at 150.
void TestPortMap::replyWaitFollowsLineSpeed() {
    const auto at = [](int baud) { return *serlynx::CheckLineSettings(baud, 0, 8, 1); };
    QCOMPARE(serlynx::ReplyWaitMs(at(9600)), qint64(1000));
    QCOMPARE(serlynx::ReplyWaitMs(at(1200)), qint64(1734)); // 4 x 52 characters of 10 bits
    QCOMPARE(serlynx::AnswerSilenceMs(at(9600)), qint64(150));
    QCOMPARE(serlynx::AnswerSilenceMs(at(300)), qint64(268)); // twice 4 characters
}

// An adapter plugged back in may get another number; its /dev/serial/by-id link follows it.
void TestPortMap::lostDeviceIsLookedForByItsStableLink() {
    // The pty's slave side stands in for a serial adapter's device node.
    PtyMaster master;
    QVERIFY(master.isOpen());
    const QString device = master.slavePath();
    QTemporaryDir byId;
    // The temporary directory plays the part of /dev/serial/by-id, and the link name looks like an
    // entry there.
    const QString link = byId.filePath("usb-Maker_Load_12345-if00-port0");
    QVERIFY(QFile::link(device, link));
    // A second link, to a different device, that must not be picked.
    QVERIFY(QFile::link("/dev/null", byId.filePath("usb-Other-if00-port0")));
    QTemporaryDir other;
    const QString own = other.filePath("com1");
    QVERIFY(QFile::link(device, own));

    // StablePathFor looks in the given directory for a link that resolves to the same device as
    // the path it is given.
    QCOMPARE(serlynx::StablePathFor(device, byId.path()), link);
    QCOMPARE(serlynx::StablePathFor(own, byId.path()), link); // any path to the same device
    // A path that already is the stable link maps to itself.
    QCOMPARE(serlynx::StablePathFor(link, byId.path()), link);
    // If the directory does not exist, or a path that no longer exists is given, the path comes
    // back unchanged.
    QCOMPARE(serlynx::StablePathFor(device, other.filePath("none")), device);
    QCOMPARE(serlynx::StablePathFor("/dev/drenavo-gone", byId.path()),
             QStringLiteral("/dev/drenavo-gone"));
}

// The environment first, then [serial] check-replies in the settings file, else on; a value
// that is neither keeps the check on and says so.
void TestPortMap::replyCheckSetting_data() {
    QTest::addColumn<bool>("envSet");
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("error");
    // Environment values are trimmed and read without regard to case: " no " turns the check off
    // and "Yes" turns it on.
    QTest::newRow("default") << false << QByteArray() << QString() << true << false;
    QTest::newRow("file off") << false << QByteArray() << "off" << false << false;
    QTest::newRow("file FALSE") << false << QByteArray() << "FALSE" << false << false;
    QTest::newRow("environment wins") << true << QByteArray(" no ") << "on" << false << false;
    QTest::newRow("environment 1") << true << QByteArray("1") << "off" << true << false;
    QTest::newRow("environment Yes") << true << QByteArray("Yes") << QString() << true << false;
    // A word it does not understand, or an empty value, keeps the check on and sets problem; an
    // empty environment value does not fall back to the file's "off".
    QTest::newRow("not understood") << true << QByteArray("sometimes") << QString() << true << true;
    QTest::newRow("set but empty") << true << QByteArray("") << "off" << true << true;
}

void TestPortMap::replyCheckSetting() {
    QFETCH(bool, envSet);
    QFETCH(QByteArray, env);
    QFETCH(QString, file);
    QFETCH(bool, on);
    QFETCH(bool, error);
    const QString settingsPath = qEnvironmentVariable("DRENAVO_SETTINGS");
    QVERIFY(!settingsPath.isEmpty());
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.clear();
        // An empty file column writes no key at all, so no row here has an empty value in the
        // file.
        if (!file.isEmpty()) settings.setValue(serlynx::kReplyCheckKey, file);
    }
    if (envSet)
        qputenv(serlynx::kReplyCheckEnv, env);
    else
        qunsetenv(serlynx::kReplyCheckEnv);
    const serlynx::ReplyCheckSetting setting = serlynx::ReadReplyCheckSetting();
    // The environment and the file are cleared before the comparisons, because a failed QCOMPARE
    // returns from the slot and would otherwise leave them set for the next row.
    qunsetenv(serlynx::kReplyCheckEnv);
    QSettings(settingsPath, QSettings::IniFormat).clear();
    QCOMPARE(setting.on, on);
    QCOMPARE(setting.problem.has_value(), error);
    // A bad setting needs a change to the configuration, so the problem never asks for a retry.
    if (setting.problem) QVERIFY(!setting.problem->retry);
}

// Whole seconds from 0 to 86400 are accepted, with spaces trimmed. A missing key means 0, which is
// off. A value out of range or not a whole number also gives 0, together with a problem.
void TestPortMap::guardStallSetting_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("error");
    QTest::newRow("not set: off") << QString() << 0 << false;
    QTest::newRow("whole seconds") << " 30 " << 30 << false;
    QTest::newRow("a day") << "86400" << 86400 << false;
    QTest::newRow("more than a day") << "86401" << 0 << true;
    QTest::newRow("negative") << "-5" << 0 << true;
    QTest::newRow("a span is no whole number") << "30s" << 0 << true;
}

void TestPortMap::guardStallSetting() {
    QFETCH(QString, file);
    QFETCH(int, seconds);
    QFETCH(bool, error);
    const QString settingsPath = qEnvironmentVariable("DRENAVO_SETTINGS");
    QVERIFY(!settingsPath.isEmpty());
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.clear();
        if (!file.isEmpty()) settings.setValue(serlynx::kGuardStallKey, file);
    }
    const serlynx::GuardStallSetting setting = serlynx::ReadGuardStallSetting();
    // Cleared before the comparisons, for the same reason as in replyCheckSetting.
    QSettings(settingsPath, QSettings::IniFormat).clear();
    QCOMPARE(setting.seconds, seconds);
    QCOMPARE(setting.problem.has_value(), error);
    if (setting.problem) QVERIFY(!setting.problem->retry);
}

void TestPortMap::openProblem_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("said"); // GetCommError's text
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("todo"); // how it begins; empty: none
    QTest::addColumn<bool>("retry");
    const QString usb = QStringLiteral("/dev/ttyUSB0");
    // what quotes the device, and why is the library's text with the "device: " prefix removed.
    const QString opening = QStringLiteral("open the port \"/dev/ttyUSB0\"");
    // Only the permission row names the dialout group; locked, busy and not-found rows set retry,
    // because the cause can pass without a change.
    QTest::newRow("no permission") << int(SERLYNX_OPEN_PERMISSION) << usb
                                   << usb + ": Permission denied" << opening << "Permission denied"
                                   << "serial ports belong to the group dialout" << false;
    QTest::newRow("locked by another program")
        << int(SERLYNX_OPEN_LOCKED) << usb << usb + ": in use by another program (pid 4711)"
        << opening << "in use by another program (pid 4711)"
        << "close the other program" << true;
    QTest::newRow("busy") << int(SERLYNX_OPEN_BUSY) << usb << usb + ": in use by another program"
                          << opening << "in use by another program"
                          << "close the other program" << true;
    QTest::newRow("not there (yet)")
        << int(SERLYNX_OPEN_NOT_FOUND) << usb << usb + ": No such file or directory" << opening
        << "No such file or directory"
        << "check the cable" << true;
    // A device that is not a tty (ENOTTY) leads to a hint to name the right device, but a
    // different SERLYNX_OPEN_OTHER failure gets no hint.
    QTest::newRow("not a serial device")
        << int(SERLYNX_OPEN_OTHER) << "/dev/null"
        << "/dev/null: " + QString::fromLocal8Bit(std::strerror(ENOTTY))
        << "open the port \"/dev/null\"" << QString::fromLocal8Bit(std::strerror(ENOTTY))
        << "name the load's serial device" << false;
    QTest::newRow("another failure")
        << int(SERLYNX_OPEN_OTHER) << usb << usb + ": Input/output error" << opening
        << "Input/output error" << QString() << false;
    QTest::newRow("I/O thread too late")
        << int(SERLYNX_OPEN_TIMEOUT) << usb << usb + ": no answer from the serial I/O thread"
        << opening << "no answer from the serial I/O thread" << QString() << true;
    QTest::newRow("bad settings")
        << int(SERLYNX_OPEN_BAD_SETTINGS) << usb
        << usb + ": unsupported line settings (baud 0, parity 0, data bits 8, stop bits 1)"
        << opening << "unsupported line settings (baud 0, parity 0, data bits 8, stop bits 1)"
        << QString() << false;
    // The window knows the port's number only: the library's words stay whole.
    QTest::newRow("device not known")
        << int(SERLYNX_OPEN_PERMISSION) << QString() << usb + ": Permission denied"
        << "open the port" << usb + ": Permission denied"
        << "serial ports belong" << false;
    // When the library said nothing, why falls back to a fixed text.
    QTest::newRow("nothing said") << int(SERLYNX_OPEN_UNAVAILABLE) << usb << QString() << opening
                                  << "the serial library refused it" << QString() << false;
    // A newline in the path is shown escaped, as \n, inside what, so the quoted path stays on one
    // line.
    QTest::newRow("a newline in the path") << int(SERLYNX_OPEN_NOT_FOUND) << "/tmp/a\nb"
                                           << "/tmp/a\nb: No such file or directory"
                                           << "open the port \"/tmp/a\\nb\""
                                           << "No such file or directory"
                                           << "check the cable" << true;
}

void TestPortMap::openProblem() {
    QFETCH(int, result);
    QFETCH(QString, device);
    QFETCH(QString, said);
    QFETCH(QString, what);
    QFETCH(QString, why);
    QFETCH(QString, todo);
    QFETCH(bool, retry);
    const platform::Problem problem = serlynx::OpenProblem(result, device, said);
    QCOMPARE(problem.what, what);
    QCOMPARE(problem.why, why);
    QVERIFY2(todo.isEmpty() ? problem.todo.isEmpty() : problem.todo.startsWith(todo),
             qPrintable(problem.todo));
    QCOMPARE(problem.retry, retry);
}

// These lines follow the /proc/locks layout: the device is major:minor:inode, with major and minor
// in hex. Only the FLOCK holder for 00:1b:4 should be named (4711). The POSIX lock by 900 on the
// same file is skipped, and so is the "->" line, which is a waiter (4712).
void TestPortMap::lockHolderFromProcLocks() {
    const QByteArray locks = "1: POSIX  ADVISORY  WRITE 900 00:1b:4 0 EOF\n"
                             "2: FLOCK  ADVISORY  WRITE 4711 00:1b:4 0 EOF\n"
                             "2: -> FLOCK  ADVISORY  WRITE 4712 00:1b:4 0 EOF\n"
                             "3: FLOCK  ADVISORY  WRITE 815 08:02:1234567 0 EOF\n";
    QCOMPARE(serlynx::FlockHolder(locks, 0, 0x1b, 4), std::optional<qint64>(4711));
    // The inode 1234567 is compared as a decimal number, and major 08, minor 02 as 8 and 2.
    QCOMPARE(serlynx::FlockHolder(locks, 8, 2, 1234567), std::optional<qint64>(815));
    QCOMPARE(serlynx::FlockHolder(locks, 0, 0x1b, 5), std::nullopt);
    QCOMPARE(serlynx::FlockHolder("", 0, 0x1b, 4), std::nullopt);
    QCOMPARE(serlynx::InUseText(4711), QStringLiteral("in use by another program (pid 4711)"));
    QCOMPARE(serlynx::InUseText(std::nullopt), QStringLiteral("in use by another program"));
}

// The device locked through one path is found held through another.
void TestPortMap::holderOfALockedDevice() {
    PtyMaster master;
    QVERIFY(master.isOpen());
    const QString device = master.slavePath();
    QTemporaryDir dir;
    const QString link = dir.filePath("com1");
    QVERIFY(QFile::link(device, link));
    // Before any lock there is no holder, even though the pty is open on the master side.
    QCOMPARE(serlynx::DeviceHolder(link), std::nullopt);
    // O_NOCTTY keeps the test process from taking the pty as its controlling terminal.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    QCOMPARE(int(serlynx::LockDevice(fd).outcome), int(serlynx::LockOutcome::Locked));
    // The holder is found by the device the link resolves to, and is this process.
    QCOMPARE(serlynx::DeviceHolder(link), std::optional<qint64>(::getpid()));
    const int second = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
    if (second >= 0) { // root passes TIOCEXCL; the flock still holds
        QCOMPARE(int(serlynx::LockDevice(second).outcome),
                 int(serlynx::LockOutcome::HeldElsewhere));
        ::close(second);
    }
    ::close(fd);
}

// The lock belongs to the open device, not to the process that took it: once the taker has let
// go and another process that inherited the descriptor (a guard) keeps it, that one is named.
void TestPortMap::holderAfterTheLockerLeft() {
    PtyMaster master;
    QVERIFY(master.isOpen());
    const int fd = ::open(QFile::encodeName(master.slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    QCOMPARE(int(serlynx::LockDevice(fd).outcome), int(serlynx::LockOutcome::Locked));
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child gets a copy of the descriptor as fd 3, which shares the open file description and
    // so the flock.
    posix_spawn_file_actions_adddup2(&files, fd, 3);
    // 30 s keeps the child alive well past the check; it is killed before the end.
    const char* argv[] = {"sleep", "30", nullptr};
    pid_t heir = -1;
    QCOMPARE(
        ::posix_spawnp(&heir, "sleep", &files, nullptr, const_cast<char* const*>(argv), environ),
        0);
    posix_spawn_file_actions_destroy(&files);
    ::close(fd);
    QCOMPARE(serlynx::DeviceHolder(master.slavePath()), std::optional<qint64>(heir));
    ::kill(heir, SIGKILL);
    ::waitpid(heir, nullptr, 0);
    QCOMPARE(serlynx::DeviceHolder(master.slavePath()), std::nullopt);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPortMap)
#include "test_portmap.moc"
