#pragma once

#include <QSerialPort>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace serlynx {

// Port number -> device path: the environment variable DRENAVO_COM<N> when set, else the key
// ports/com<N> of the settings file, else /dev/ttyS<N-1>. Empty for a port below 1.
QString DevicePathForPort(int port);

// Line settings as OpenComm receives them, checked and turned into QSerialPort's terms.
struct LineSettings {
    qint32 baud = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; dataBits 5..8; stopBits 1 or 2; baud > 0.
// Anything else: nothing.
std::optional<LineSettings> CheckLineSettings(int baud, int parity, int dataBits, int stopBits);

// The time one character takes on this line, in ms: start bit, data bits, parity bit, stop bits.
double CharTimeMs(const LineSettings& settings);

// The silence that ends a delivery: 4 character times at this line's speed, but never less than
// 30 ms. A USB serial adapter hands received bytes over in chunks, at the latest when its
// latency timer runs out (16 ms on the common ones), so one reply can come in pieces up to
// 16 ms apart; 30 ms keeps such a reply whole with 14 ms to spare for the kernel and the
// thread that reads it, and stays well below a reply's distance from the next one at any poll
// interval the line can carry (a request, its reply and this silence). At 9600 baud: 30 ms.
qint64 SilenceGapMs(const LineSettings& settings);
constexpr qint64 kMinSilenceGapMs = 30;

// How long closing a port waits for `bytes` still to be sent to leave: about twice their line
// time, at least 200 ms, at most 2 s.
qint64 DrainBoundMs(qint64 bytes, const LineSettings& settings);

} // namespace serlynx
