/*
 * Maps port numbers to device paths and derives the line's timings. DevicePathForPort reads the
 * environment variable or the settings key, falling back to a /dev/ttyS default. DeviceForPort
 * turns an empty answer into a fault that says which source was blank. StablePathFor looks for a
 * by-id link to the same device. CheckLineSettings validates the numeric settings into a
 * LineSettings. CharTimeMs gives one character's time from it, and the other helpers scale that
 * time into silences, reply waits and drain bounds.
 */
#include "serlynx/PortMap.h"

#include "frames/Frames.h"
#include "platform/Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace serlynx {

QString DevicePathForPort(int port) {
    if (port < 1) return {};
    const QByteArray envName = "DRENAVO_COM" + QByteArray::number(port);
    return platform::ReadSetting(QStringLiteral("ports/com%1").arg(port), envName.constData(),
                                 QStringLiteral("/dev/ttyS%1").arg(port - 1));
}

platform::Result<QString> DeviceForPort(int port) {
    const QString what = QStringLiteral("find the device of Com%1").arg(port);
    if (port < 1)
        return platform::Problem::Fault(what, QStringLiteral("no such port"),
                                        QStringLiteral("choose a port from Com1 up"));
    QString device = DevicePathForPort(port);
    // An empty path for a port of 1 or more can only come from a source that is set but empty. The
    // environment variable is tested first, in the same precedence DevicePathForPort uses.
    if (!device.isEmpty()) return device;
    const QByteArray envName = "DRENAVO_COM" + QByteArray::number(port);
    if (qEnvironmentVariableIsSet(envName.constData())) {
        const QString name = QString::fromLatin1(envName);
        return platform::Problem::Fault(
            what, QStringLiteral("%1 is set but empty").arg(name),
            QStringLiteral("set %1 to the load's device, such as /dev/ttyUSB0, or unset it")
                .arg(name));
    }
    return platform::Problem::Fault(
        what, QStringLiteral("ports/com%1 in the settings file is set but empty").arg(port),
        QStringLiteral("write the load's device there, such as /dev/ttyUSB0, or remove it"));
}

QString StablePathFor(const QString& device, const QString& byIdDir) {
    const QString dir = QDir::cleanPath(byIdDir);
    const QFileInfo given(device);
    // A path that already is a link in byIdDir is kept as given, rather than swapped for another
    // link to the same device.
    if (given.isSymLink() && QDir::cleanPath(given.absolutePath()) == dir) return device;
    const QString target = given.canonicalFilePath();
    // A device that no longer resolves, such as an unplugged adapter's node, gives an empty
    // canonical path and is returned unchanged.
    if (target.isEmpty()) return device;
    // QDir::System is added so that the listing can include links whose targets are device nodes
    // rather than regular files.
    const QFileInfoList links = QDir(dir).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target) return link.filePath();
    }
    return device;
}

std::optional<LineSettings> CheckLineSettings(int baud, int parity, int dataBits, int stopBits) {
    LineSettings s;
    if (baud <= 0) return std::nullopt;
    s.baud = baud;
    switch (parity) {
    case 0:
        s.parity = QSerialPort::NoParity;
        break;
    case 1:
        s.parity = QSerialPort::OddParity;
        break;
    case 2:
        s.parity = QSerialPort::EvenParity;
        break;
    case 3:
        s.parity = QSerialPort::MarkParity;
        break;
    case 4:
        s.parity = QSerialPort::SpaceParity;
        break;
    default:
        return std::nullopt;
    }
    switch (dataBits) {
    case 5:
        s.dataBits = QSerialPort::Data5;
        break;
    case 6:
        s.dataBits = QSerialPort::Data6;
        break;
    case 7:
        s.dataBits = QSerialPort::Data7;
        break;
    case 8:
        s.dataBits = QSerialPort::Data8;
        break;
    default:
        return std::nullopt;
    }
    switch (stopBits) {
    case 1:
        s.stopBits = QSerialPort::OneStop;
        break;
    case 2:
        s.stopBits = QSerialPort::TwoStop;
        break;
    default:
        return std::nullopt;
    }
    return s;
}

double CharTimeMs(const LineSettings& s) {
    // Example: 8N1 is 1 start + 8 data + 0 parity + 1 stop = 10 bits, and at 9600 baud that takes
    // 1000 * 10 / 9600 ≈ 1.04 ms. The max keeps a zero baud from dividing by zero.
    const int bits = 1 + static_cast<int>(s.dataBits) +
                     (s.parity == QSerialPort::NoParity ? 0 : 1) +
                     (s.stopBits == QSerialPort::TwoStop ? 2 : 1);
    return 1000.0 * bits / std::max<qint32>(1, s.baud);
}

qint64 SilenceGapMs(const LineSettings& s) {
    // At 9600 8N1, 4 × 1.04 ms rounds up to 5 ms, so the 30 ms floor applies; the computed gap
    // wins only below about 1333 baud with 10-bit characters.
    const auto gap = static_cast<qint64>(std::ceil(4.0 * CharTimeMs(s)));
    return std::max(kMinSilenceGapMs, gap);
}

qint64 AnswerSilenceMs(const LineSettings& s) {
    // Twice the gap passes 150 ms only once the gap itself exceeds 75 ms, which happens only on
    // very slow lines.
    return std::max<qint64>(150, 2 * SilenceGapMs(s));
}

qint64 ReplyWaitMs(const LineSettings& s) {
    const auto lineMs =
        static_cast<qint64>(std::ceil(4.0 * 2 * frames::FrameLength * CharTimeMs(s)));
    return std::max<qint64>(1000, lineMs);
}

qint64 DrainBoundMs(qint64 bytes, const LineSettings& s) {
    const double lineMs = std::max<qint64>(0, bytes) * CharTimeMs(s);
    // Example: 100 bytes at 9600 8N1 take about 104.2 ms, and doubling and rounding up gives 209
    // ms. Negative counts are treated as zero and land on the 200 ms floor.
    return std::clamp<qint64>(static_cast<qint64>(std::ceil(2.0 * lineMs)), 200, 2000);
}

} // namespace serlynx
