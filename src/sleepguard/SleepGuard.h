#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace platform {
class WorkerThread;
}

namespace sleepguard {

// Keeps the machine from suspending while a run polls the load: a suspended host stops the poll
// while the load goes on drawing current. Holds a logind inhibitor of kind "sleep" in "block"
// mode (org.freedesktop.login1.Manager.Inhibit on the system bus): logind hands back a file
// descriptor, and the lock lasts exactly as long as that descriptor is open.
//
// Hold() returns at once: the bus is asked on a thread of its own, and the answer comes later
// through Answered. An answer nobody takes any more (released, timed out, or the guard destroyed
// while the answer was on its way) closes its descriptor itself, so no lock outlives its guard. A
// bus that is missing, refuses, or accepts and never answers costs the caller nothing; after
// AnswerTimeoutMs without an answer the run goes on unguarded. Each failure is told once per
// process.
//
// DRENAVO_LOGIND_BUS, when set, names the D-Bus address to ask instead of the system bus.
class SleepGuard : public QObject {
    Q_OBJECT
public:
    SleepGuard(QString who, QString why, QObject* parent = nullptr);
    ~SleepGuard() override; // releases

    // Asks for the inhibitor unless it is held or asked for already. Never blocks.
    void Hold();
    // Gives the inhibitor back, or drops the answer to a request still under way.
    void Release();

    bool IsHeld() const { return lockFd_ >= 0; }
    bool IsPending() const { return asking_ != nullptr; }

    // How long an answer is waited for before the run is taken as unguarded.
    static constexpr int DefaultAnswerTimeoutMs = 5000;
    void SetAnswerTimeoutMs(int ms) { answerTimeoutMs_ = ms; }

    // Where the once-per-process note about a missing inhibitor goes; stderr by default. For
    // tests.
    static void SetNoteWriter(std::function<void(const QString&)> writer);

signals:
    // The inhibitor was granted (held true) or could not be had (held false).
    void Answered(bool held);

private:
    void TakeAnswer(int fd, const QString& error);
    void GiveUp();
    // Lets go of the request under way: its answer, should it still come, is closed unread.
    void Abandon();

    QString who_;
    QString why_;
    int lockFd_ = -1;
    int answerTimeoutMs_ = DefaultAnswerTimeoutMs;
    std::unique_ptr<platform::WorkerThread> asking_; // the request under way
    QTimer deadline_;
};

// The text of the note, for a reason given by D-Bus.
QString UnguardedNote(const QString& reason);

} // namespace sleepguard
