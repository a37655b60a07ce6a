#pragma once

#include <QByteArray>
#include <QString>

// The far end of a serial line: the master side of a pseudo-terminal in raw mode. The program
// opens slavePath() as its port.
class PtyLine {
public:
    PtyLine();
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    bool isOpen() const { return master_ >= 0; }
    QString slavePath() const { return slave_; }

    // Reads exactly `count` bytes, waiting at most timeoutMs for them (while serving the Qt event
    // loop); returns what arrived.
    QByteArray read(int count, int timeoutMs = 2000);
    // Reads whatever arrives within timeoutMs.
    QByteArray readAvailable(int timeoutMs);
    void write(const QByteArray& bytes);
    void close();

private:
    int master_ = -1;
    QString slave_;
};
