#include "sleepguard/SleepGuard.h"

#include "sleepguard/LogindCall.h"

#include <QCoreApplication>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace sleepguard {

// One request under way: the asking thread hands its answer to the guard only while the guard
// still wants it. The guard drops it (owner null) when released, timed out or destroyed; the
// thread then closes the lock it got itself.
struct SleepGuard::Request {
    std::mutex mutex;
    SleepGuard* owner = nullptr;
};

namespace {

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

void Drop(const std::shared_ptr<SleepGuard::Request>& request) {
    if (!request) return;
    const std::lock_guard lock(request->mutex);
    request->owner = nullptr;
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
    auto request = std::make_shared<Request>();
    request->owner = this;
    pending_ = request;
    deadline_.start(answerTimeoutMs_);
    // Detached: a bus that never answers keeps only this thread, which ends at its own timeout
    // or with the process, and nobody waits for it.
    std::thread([request, address = LogindBusAddress(), who = who_.toStdString(),
                 why = why_.toStdString(), timeoutMs = answerTimeoutMs_] {
        const InhibitAnswer answer = AskLogind(address, who, why, timeoutMs);
        const std::lock_guard lock(request->mutex);
        if (request->owner == nullptr) {
            if (answer.fd >= 0) ::close(answer.fd);
            return;
        }
        SleepGuard* owner = request->owner;
        const QString error = QString::fromStdString(answer.error);
        QMetaObject::invokeMethod(
            owner,
            [owner, request, fd = answer.fd, error] { owner->TakeAnswer(request, fd, error); },
            Qt::QueuedConnection);
    }).detach();
}

void SleepGuard::TakeAnswer(const std::shared_ptr<Request>& request, int fd, const QString& error) {
    if (request != pending_) {
        // Released (and perhaps asked again) after this answer was sent.
        if (fd >= 0) ::close(fd);
        return;
    }
    pending_.reset();
    deadline_.stop();
    if (fd < 0) {
        NoteOnce(error);
        emit Answered(false);
        return;
    }
    lockFd_ = fd;
    emit Answered(true);
}

void SleepGuard::GiveUp() {
    if (!pending_) return;
    Drop(pending_);
    pending_.reset();
    NoteOnce(QStringLiteral("the system bus did not answer within %1 ms").arg(answerTimeoutMs_));
    emit Answered(false);
}

void SleepGuard::Release() {
    deadline_.stop();
    Drop(pending_);
    pending_.reset();
    // The descriptor closes here, and logind lifts the lock.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

} // namespace sleepguard
