#pragma once

#include <QByteArray>
#include <QString>

// The test's end of a pseudo-terminal: it holds the master and plays the load, while the
// library opens the slave as its serial port.
class PtyMaster {
public:
    PtyMaster();
    ~PtyMaster();
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const QString& slavePath() const { return slavePath_; }
    int fd() const { return fd_; }

    bool write(const QByteArray& bytes);
    // Reads until `count` bytes are in or `timeoutMs` has passed since the last byte.
    QByteArray read(int count, int timeoutMs = 2000);
    // Closing the master hangs the line up, as pulling a USB adapter does.
    void close();

private:
    int fd_ = -1;
    QString slavePath_;
};

// A 26-byte status reply (AA 00 91, checksum) with `tag` in bytes 3..4, so that replies can be
// told apart.
QByteArray StatusReply(quint16 tag);
QByteArray StatusRequest();
// A control command (AA 00 92 mode ...): 0 panel control, 2 PC control input off, 3 input on.
QByteArray ControlFrame(quint8 mode);
