/*
 * Wraps the serial table's open, write and error calls for the sending side. It remembers only the
 * last open's result, which LastOpenError uses to choose advice to add to the library's message.
 */
#include "comport/TfrmCom232.h"

#include "comport/SerialApi.h"
#include "serlynx/OpenAdvice.h"

#include <cstring>

// The shared instance; it starts null.
TfrmCom232* frmCom232 = nullptr;

TfrmCom232::TfrmCom232(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmCom232"));
}

bool TfrmCom232::OpenPort(int port, int baud, int dataBits, int stopBits, int parity) {
    // The result is kept whatever it is; only a positive value counts as opened.
    lastOpenResult_ = Serial().OpenComm(port, baud, parity, dataBits, stopBits);
    const bool success = lastOpenResult_ > 0;
    if (success) {
        Serial().ctrlpinrts(1);
        Serial().ctrlpindtr(1);
    }
    return success;
}

bool TfrmCom232::WriteFrame(const std::uint8_t* bytes, std::uint16_t length) {
    // A frame of 129 bytes is accepted, one of 130 is refused.
    if (length > SendBufferSize) return false;
    std::memcpy(SendBuffer, bytes, length);
    SendLength = length;
    Serial().WriteBuffToPort(SendBuffer, SendLength);
    return true;
}

QString TfrmCom232::LastOpenError() const {
    if (Serial().GetCommError == nullptr) return {};
    // The buffer's size goes to the library with it; the text comes back in the local 8-bit
    // encoding.
    char text[512];
    if (Serial().GetCommError(text, int(sizeof text)) <= 0) return {};
    // The library's own words, and on a line of their own what to do about them.
    const QString said = QString::fromLocal8Bit(text);
    const QString todo = serlynx::OpenProblem(lastOpenResult_, {}, said).todo;
    return said + (todo.isEmpty() ? QString() : u'\n' + todo);
}
