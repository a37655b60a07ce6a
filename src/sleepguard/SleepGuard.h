#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <functional>

class QDBusPendingCallWatcher;

namespace sleepguard {

// Keeps the machine from suspending while a run polls the load: a suspended host stops the poll
// while the load goes on drawing current. Holds a logind inhibitor of kind "sleep" in "block"
// mode (org.freedesktop.login1.Manager.Inhibit on the system bus): logind hands back a file
// descriptor, and the lock lasts exactly as long as that descriptor is open.
//
// The request is asynchronous, so a slow or missing bus never stalls the caller. Where there is
// no logind (no system bus, no service, access denied) the run goes on unguarded, and the
// program says so once per process.
//
// DRENAVO_LOGIND_BUS, when set, names the D-Bus address to ask instead of the system bus.
class SleepGuard : public QObject {
    Q_OBJECT
public:
    SleepGuard(QString who, QString why, QObject* parent = nullptr);
    ~SleepGuard() override; // releases

    // Asks for the inhibitor unless it is held or asked for already.
    void Hold();
    // Gives the inhibitor back, or drops the answer to a request still under way.
    void Release();

    bool IsHeld() const { return lock_.isValid(); }
    bool IsPending() const { return pending_ != nullptr; }

    // Where the once-per-process note about a missing inhibitor goes; stderr by default. For
    // tests.
    static void SetNoteWriter(std::function<void(const QString&)> writer);

signals:
    // The inhibitor was granted (held true) or could not be had (held false).
    void Answered(bool held);

private:
    void TakeAnswer(QDBusPendingCallWatcher* watcher);

    QString who_;
    QString why_;
    QDBusUnixFileDescriptor lock_;
    QDBusPendingCallWatcher* pending_ = nullptr;
};

// The text of the note, for a reason given by D-Bus.
QString UnguardedNote(const QString& reason);

} // namespace sleepguard
