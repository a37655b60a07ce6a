/*
 * Builds canned load replies and feeds received bytes to a window the way the serial library
 * would.
 */
#include "Replies.h"

#include "platform/WinMessage.h"

#include <QCoreApplication>
#include <QWidget>

QByteArray StatusReplyBytes(int milliamps, qint32 millivolts, int deciwatts) {
    QByteArray b(26, '\0');
    b[0] = char(0xAA);
    b[2] = char(0x91);
    b[3] = char(milliamps & 0xFF);
    b[4] = char((milliamps >> 8) & 0xFF);
    for (int i = 0; i < 4; ++i)
        b[5 + i] = char((quint32(millivolts) >> (8 * i)) & 0xFF);
    b[9] = char(deciwatts & 0xFF);
    b[10] = char((deciwatts >> 8) & 0xFF);
    quint8 sum = 0;
    // The checksum is the low byte of the sum of bytes 0 to 24. Fields are little-endian, so for
    // milliamps 1000 byte 3 holds 0xE8 and byte 4 holds 0x03.
    for (int i = 0; i < 25; ++i)
        sum = quint8(sum + quint8(b[i]));
    b[25] = char(sum);
    return b;
}

void DeliverToWindow(QWidget* window, unsigned message, const QByteArray& bytes) {
    QCoreApplication::postEvent(window, new TWinMessage(message, bytes));
    // Sending the posted events right away makes the window handle the message before this
    // returns.
    QCoreApplication::sendPostedEvents(window);
}
