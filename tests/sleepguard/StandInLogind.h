#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QSocketNotifier;

// Answers org.freedesktop.login1.Manager.Inhibit on a private bus as logind does: each call gets
// the write end of a fresh pipe; the stand-in keeps the read end and notices when every copy of
// the write end is closed, which is when logind would lift the lock.
class StandInLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Inhibitor {
        QString what, who, why, mode;
        bool released = false;
    };

    explicit StandInLogind(const QString& busAddress);
    ~StandInLogind() override;

    // False when the service could not be registered on the bus.
    bool isServing() const { return serving_; }
    void stopServing();

    const QList<Inhibitor>& inhibitors() const { return inhibitors_; }
    int heldCount() const;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    QDBusConnection bus_;
    bool serving_ = false;
    QList<Inhibitor> inhibitors_;
    std::vector<std::unique_ptr<QSocketNotifier>> watches_;
    std::vector<int> readEnds_;
};
