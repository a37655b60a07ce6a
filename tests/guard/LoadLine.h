#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The load at the far end of a pseudo-terminal that the program reaches through a link (as an
// adapter through its /dev/serial/by-id link). On a thread of its own, so that it answers and
// keeps time while the test waits on processes: it answers every status request with a reply
// and keeps every frame it receives with the time its last byte arrived. replug() pulls the
// adapter and plugs it back: the pseudo-terminal is closed and a new one made under the same
// link.
class LoadLine {
public:
    struct Frame {
        QByteArray bytes;
        qint64 atNs = 0; // CLOCK_MONOTONIC
        int pty = 0;     // 0 for the first pseudo-terminal, 1 after the first replug...
    };

    explicit LoadLine(const QString& link);
    ~LoadLine();
    LoadLine(const LoadLine&) = delete;
    LoadLine& operator=(const LoadLine&) = delete;

    bool isOpen() const;
    const QString& link() const { return link_; }
    int pty() const;

    QList<Frame> frames() const;
    // Waits at most timeoutMs until `done` holds for the frames so far.
    bool waitFor(const std::function<bool(const QList<Frame>&)>& done, int timeoutMs) const;
    void replug();
    // Waits at most timeoutMs until no one holds the line's far end any more and everything sent
    // has been read.
    bool waitHungUp(int timeoutMs) const;

    static QByteArray Control(int mode);
    static QByteArray Request();
    static bool IsRequest(const QByteArray& frame);
    // "M2", "M0", "REQ"... for messages.
    static QString Name(const QByteArray& frame);
    static QString Names(const QList<Frame>& frames);

private:
    bool openPty(); // on the thread, or before it starts
    void run();

    QString link_;
    int master_ = -1;
    QByteArray pending_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QList<Frame> frames_;
    int pty_ = 0;
    bool replugAsked_ = false;
    bool hungUp_ = false;
    bool stop_ = false;
    std::thread thread_;
};

qint64 MonotonicNs();
