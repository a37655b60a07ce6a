#pragma once

#include <QByteArray>
#include <QtGlobal>

class QWidget;

// A 26-byte status reply carrying current (mA), voltage (mV) and power (tenths of a watt), with
// its start byte and checksum as the load sends them.
QByteArray StatusReplyBytes(int milliamps, qint32 millivolts, int deciwatts);

// Hands `bytes` to the window as one delivery of the registered receive message, the way the
// serial library does, and lets the window handle it at once.
void DeliverToWindow(QWidget* window, unsigned message, const QByteArray& bytes);
