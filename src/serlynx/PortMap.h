#pragma once

#include "platform/Problem.h"

#include <QSerialPort>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace serlynx {

// Port number -> device path: the environment variable DRENAVO_COM<N> when set, else the key
// ports/com<N> of the settings file, else /dev/ttyS<N-1>. Empty for a port below 1.
QString DevicePathForPort(int port);
// The same, or why Com<port> names no device: a problem (never worth retrying as it stands)
// whose what is "find the device of Com1" and whose why is "no such port" (a port below 1),
// "DRENAVO_COM1 is set but empty" or "ports/com1 in the settings file is set but empty", with
// what to do about it.
platform::Result<QString> DeviceForPort(int port);

// The path to reopen `device` by after it went away: the link in byIdDir (normally
// /dev/serial/by-id) that leads to the same device, since an adapter plugged back in may come
// back under another number (/dev/ttyUSB1 for /dev/ttyUSB0) while its by-id link follows it; a
// device opened through such a link keeps it. Otherwise `device` itself, as given.
QString StablePathFor(const QString& device,
                      const QString& byIdDir = QStringLiteral("/dev/serial/by-id"));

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

// The line's silence: 4 character times at this line's speed, but never less than 30 ms. With
// the reply check off it is what ends a delivery: a USB serial adapter hands received bytes
// over in chunks, at the latest when its latency timer runs out (16 ms on the common ones), so
// one reply can come in pieces up to 16 ms apart; 30 ms keeps such a reply whole with 14 ms to
// spare for the kernel and the thread that reads it. With the check on, replies are found by
// their own bytes and delivered at once, and this is the margin the poll floor leaves the load
// to answer in. At 9600 baud: 30 ms.
qint64 SilenceGapMs(const LineSettings& settings);
constexpr qint64 kMinSilenceGapMs = 30;

// The silence after received bytes that made no reply (a damaged one, a part of one) which
// ends the load's answer to a request, so that the next request may go: 150 ms, or twice the
// line's silence on slow lines. Longer than the pauses a reply may have inside it on its way
// (tens of ms on a busy USB host or a wireless bridge), so that the first piece of a reply does
// not pass for its whole answer.
qint64 AnswerSilenceMs(const LineSettings& settings);

// How long a status request waits at most for the load's answer before the next one may go
// out: 1 s, or 4 times a request's and a reply's line time on slower lines. Only a load that
// says nothing at all (switched off, wrong port) is polled at this pace instead of the poll's.
qint64 ReplyWaitMs(const LineSettings& settings);

// How long closing a port waits for `bytes` still to be sent to leave: about twice their line
// time, at least 200 ms, at most 2 s.
qint64 DrainBoundMs(qint64 bytes, const LineSettings& settings);

} // namespace serlynx
