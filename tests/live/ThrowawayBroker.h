#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A mosquitto of the test's own on a free 127.0.0.1 port, with its persistence in a temporary
// folder. It keeps retained messages across a restart only once its autosave has run (every
// second here), and holds far more queued messages than the default, which silently drops QoS 1
// messages it has already acknowledged. Kill and start it again to test outages: it comes back
// on the same port with the same folder.
class ThrowawayBroker {
public:
    ThrowawayBroker();
    ~ThrowawayBroker();

    // Starts it and waits until it takes connections. False (and Error() says why) otherwise.
    bool Start();
    // A line added to its configuration before Start() (password_file, acl_file...); "%1" in it
    // stands for Dir(), where WriteFile() puts the files it names.
    void AddConfig(const QString& line);
    // Replaces the configuration Start() writes with `config` (it must name Port() in its
    // listener); only its persistence folder and its log on stderr are added.
    void UseOwnConfig(const QByteArray& config) { own_ = config; }
    // SIGKILL: no goodbye, no last save.
    void Kill();
    // SIGSTOP / SIGCONT: a broker that stops answering without closing anything.
    void Freeze();
    void Thaw();
    bool Running() const;
    qint64 Pid() const { return process_.processId(); }

    int Port() const { return port_; }
    QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }
    QString Dir() const { return dir_.path(); }
    QString Error() const { return error_; }
    // What it has written so far (errors, warnings, notices).
    QByteArray Log();
    // Writes a file into Dir() that the broker (running as user mosquitto when started by
    // root) can read.
    QString WriteFile(const QString& name, const QByteArray& content);
    // A password file for `users` (name, password), made with mosquitto_passwd.
    bool WritePasswords(const QString& name, const QList<QPair<QString, QString>>& users);

    static int FreePort();

private:
    void GiveToBrokerUser(const QString& path);

    QTemporaryDir dir_;
    QStringList extra_;
    QByteArray own_;
    int port_ = 0;
    QProcess process_;
    QString error_;
    QByteArray log_;
};
