#include "sleepguard/SleepGuard.h"

#include "platform/WorkerThread.h"
#include "sleepguard/LogindCall.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace sleepguard {

namespace {

// logind's answer on its way to the guard: the lock's descriptor is closed unless the guard took
// it, wherever the answer is dropped (refused because the guard let go of the request, or
// queued for a guard destroyed before its thread got to it).
class LockOnItsWay {
public:
    explicit LockOnItsWay(int fd) : fd_(fd) {}
    ~LockOnItsWay() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockOnItsWay(const LockOnItsWay&) = delete;
    LockOnItsWay& operator=(const LockOnItsWay&) = delete;
    int Take() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::function<void(const QString&)>& NoteWriter() {
    static std::function<void(const QString&)> writer;
    return writer;
}

bool& NoteWritten() {
    static bool written = false;
    return written;
}

void NoteOnce(const QString& reason) {
    if (NoteWritten()) return;
    NoteWritten() = true;
    const QString note = UnguardedNote(reason);
    if (NoteWriter())
        NoteWriter()(note);
    else
        std::fprintf(stderr, "%s\n", qPrintable(note));
}

} // namespace

QString UnguardedNote(const QString& reason) {
    const QString program = QCoreApplication::applicationName();
    return QStringLiteral("%1: cannot keep the machine awake (%2); a suspend will stop the poll "
                          "while the load keeps drawing current")
        .arg(program.isEmpty() ? QStringLiteral("Drenavo") : program, reason);
}

void SleepGuard::SetNoteWriter(std::function<void(const QString&)> writer) {
    NoteWriter() = std::move(writer);
    NoteWritten() = false;
}

SleepGuard::SleepGuard(QString who, QString why, QObject* parent)
    : QObject(parent), who_(std::move(who)), why_(std::move(why)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { GiveUp(); });
}

SleepGuard::~SleepGuard() {
    Release();
}

void SleepGuard::Hold() {
    if (IsHeld() || IsPending()) return;
    // A thread per request: one stuck on a bus that never answers is left to end at its own
    // timeout while a later request goes ahead.
    asking_ = std::make_unique<platform::WorkerThread>(this, QStringLiteral("sleepguard"));
    deadline_.start(answerTimeoutMs_);
    asking_->Start([this, address = LogindBusAddress(), who = who_.toStdString(),
                    why = why_.toStdString(),
                    timeoutMs = answerTimeoutMs_](const platform::WorkerThread::Control& control) {
        const InhibitAnswer answer = AskLogind(address, who, why, timeoutMs);
        control.Post(
            [this, lock = std::make_shared<LockOnItsWay>(answer.fd),
             error = QString::fromStdString(answer.error)] { TakeAnswer(lock->Take(), error); });
    });
}

void SleepGuard::TakeAnswer(int fd, const QString& error) {
    Abandon(); // its thread has ended, or is about to
    deadline_.stop();
    if (fd < 0) {
        NoteOnce(error);
        emit Answered(false);
        return;
    }
    lockFd_ = fd;
    emit Answered(true);
}

void SleepGuard::Abandon() {
    if (asking_) asking_->Stop(0);
    asking_.reset();
}

void SleepGuard::GiveUp() {
    if (!IsPending()) return;
    Abandon();
    NoteOnce(QStringLiteral("the system bus did not answer within %1 ms").arg(answerTimeoutMs_));
    emit Answered(false);
}

void SleepGuard::Release() {
    deadline_.stop();
    Abandon();
    // The descriptor closes here, and logind lifts the lock.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

} // namespace sleepguard
