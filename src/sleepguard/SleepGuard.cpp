#include "SleepGuard.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cstdio>

namespace sleepguard {

namespace {

// A logind that does not answer within this time is taken as absent; the run does not wait.
constexpr int kAskTimeoutMs = 5000;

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

QDBusConnection Bus() {
    const QString address = qEnvironmentVariable("DRENAVO_LOGIND_BUS");
    if (address.isEmpty()) return QDBusConnection::systemBus();
    // One named connection per address, kept for the life of the process as Qt keeps the
    // system bus.
    const QString name = QStringLiteral("drenavo-logind:") + address;
    QDBusConnection existing(name);
    if (existing.isConnected()) return existing;
    return QDBusConnection::connectToBus(address, name);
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
    : QObject(parent), who_(std::move(who)), why_(std::move(why)) {}

SleepGuard::~SleepGuard() {
    Release();
}

void SleepGuard::Hold() {
    if (IsHeld() || IsPending()) return;
    QDBusConnection bus = Bus();
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().message();
        NoteOnce(reason.isEmpty() ? QStringLiteral("no system bus") : reason);
        emit Answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << who_ << why_ << QStringLiteral("block");
    pending_ = new QDBusPendingCallWatcher(bus.asyncCall(call, kAskTimeoutMs), this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) { TakeAnswer(watcher); });
}

void SleepGuard::TakeAnswer(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    if (watcher != pending_) return; // released meanwhile: the descriptor closes with the reply
    pending_ = nullptr;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError() || !reply.value().isValid()) {
        NoteOnce(reply.isError() ? reply.error().message() : QStringLiteral("logind gave no lock"));
        emit Answered(false);
        return;
    }
    lock_ = reply.value();
    emit Answered(true);
}

void SleepGuard::Release() {
    if (pending_ != nullptr) {
        // The answer may still come; it is dropped unread, which closes its descriptor.
        pending_->disconnect(this);
        pending_->deleteLater();
        pending_ = nullptr;
    }
    // The last copy of the descriptor closes here, and logind lifts the lock.
    lock_ = QDBusUnixFileDescriptor();
}

} // namespace sleepguard
