#pragma once

#include <QByteArray>
#include <QString>

// The program's end of the simulator's line, opened directly on the device in raw mode.
class LineEnd {
public:
    struct Reply {
        QByteArray bytes;
        int pieces = 0;      // reads it took
        bool hungUp = false; // the simulator closed the line
    };

    explicit LineEnd(const QString& device);
    ~LineEnd();
    LineEnd(const LineEnd&) = delete;
    LineEnd& operator=(const LineEnd&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool write(const QByteArray& bytes);
    // Everything that arrives within firstByteMs, and then until silenceMs pass without a byte.
    Reply read(int firstByteMs = 1000, int silenceMs = 100);
    // Writes a request and reads what comes back.
    Reply ask(const QByteArray& request, int firstByteMs = 1000);

private:
    int fd_ = -1;
};

QByteArray Request(quint8 command, quint8 mode = 0);
bool ValidFrame(const QByteArray& frame);
