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

// The silence after which leftover received bytes are flushed: 4 character times at this
// line's speed (start bit + data bits + parity bit + stop bits per character), but never less
// than 25 ms, which covers the 16 ms latency timer of common USB adapters (FTDI) and thread
// scheduling with margin, while staying far below the program's polling interval.
qint64 SilenceGapMs(const LineSettings& settings);
constexpr qint64 kMinSilenceGapMs = 25;

} // namespace serlynx
