/*
 * Runs a private mosquitto for tests. The constructor picks a loopback port and owns a temporary
 * folder; Start() builds a configuration from fixed defaults plus AddConfig() lines (or from
 * UseOwnConfig() text), writes it into that folder, launches mosquitto and polls the port until it
 * accepts a connection. Kill(), Freeze() and Thaw() signal the process by pid, and Start() may be
 * called again after Kill(), reusing the same port and folder. Error() keeps the last failure.
 */
#include "ThrowawayBroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A plain TCP connect to the loopback port: success means something is listening, which Start()
// takes as the broker being ready.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

ThrowawayBroker::ThrowawayBroker() {
    port_ = FreePort();
    GiveToBrokerUser(dir_.path());
}

ThrowawayBroker::~ThrowawayBroker() {
    Thaw();
    Kill();
}

// Binding to port 0 makes the kernel choose an unused port, read back with getsockname; the socket
// is closed again so mosquitto can bind that port.
int ThrowawayBroker::FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Only acts when running as root and a "mosquitto" account exists; a failed chown records error_
// but does not stop anything.
void ThrowawayBroker::GiveToBrokerUser(const QString& path) {
    // Started by root, mosquitto drops to its own user before it opens its persistence file.
    if (::geteuid() != 0) return;
    if (const passwd* pw = ::getpwnam("mosquitto"))
        if (::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0)
            error_ = QStringLiteral("cannot hand %1 to the mosquitto user").arg(path);
}

QString ThrowawayBroker::WriteFile(const QString& name, const QByteArray& content) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
    f.close();
    // Owner-only permissions, so the chown below is what lets the broker's user read the file.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    GiveToBrokerUser(path);
    return path;
}

bool ThrowawayBroker::WritePasswords(const QString& name,
                                     const QList<QPair<QString, QString>>& users) {
    // Creates the empty file first, so each mosquitto_passwd -b call adds one user to it; the
    // first failing user ends the loop.
    const QString path = WriteFile(name, QByteArray());
    for (const auto& [user, password] : users) {
        // -b takes the password as an argument: fine for a throwaway test account.
        const int rc = QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                         {QStringLiteral("-b"), path, user, password});
        if (rc != 0) {
            error_ = QStringLiteral("mosquitto_passwd failed for %1").arg(user);
            return false;
        }
    }
    GiveToBrokerUser(path);
    return true;
}

void ThrowawayBroker::AddConfig(const QString& line) {
    // "%1" becomes the folder path, e.g. "password_file %1/passwd" turns into "<Dir()>/passwd".
    extra_.append(line.arg(dir_.path()));
}

bool ThrowawayBroker::Start() {
    if (Running()) return true;
    QStringList config{QStringLiteral("listener %1 127.0.0.1").arg(port_),
                       QStringLiteral("persistence true"),
                       QStringLiteral("persistence_location %1/").arg(dir_.path()),
                       QStringLiteral("autosave_interval 1"),
                       QStringLiteral("max_queued_messages 1000000"),
                       QStringLiteral("log_dest stderr"),
                       QStringLiteral("log_type error"),
                       QStringLiteral("log_type warning"),
                       QStringLiteral("log_type notice")};
    // Anonymous clients are allowed only when no added line mentions password_file, so a
    // password-gated broker refuses unknown users.
    const bool secured = extra_.filter(QStringLiteral("password_file")).size() > 0;
    if (!secured) config << QStringLiteral("allow_anonymous true");
    config << extra_;
    QByteArray text = config.join(u'\n').toUtf8() + '\n';
    // Own configuration replaces everything above, including the listener and the AddConfig()
    // lines.
    if (!own_.isEmpty())
        text = own_ + QStringLiteral("\npersistence_location %1/\nlog_dest stderr\n")
                          .arg(dir_.path())
                          .toUtf8();
    const QString path = WriteFile(QStringLiteral("mosquitto.conf"), text);
    // Merged channels put mosquitto's stderr log into the same buffer that Log() and the error
    // text read.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path});
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("mosquitto did not start: ") + process_.errorString();
        return false;
    }
    // Polls every 5 ms for up to 5 s, stopping early if the process exited (a bad configuration,
    // say), whose output then goes into error_.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (Accepts(port_)) return true;
        if (process_.state() == QProcess::NotRunning) break;
        QThread::msleep(5);
    }
    error_ = QStringLiteral("mosquitto did not take connections: ") +
             QString::fromLocal8Bit(process_.readAll());
    return false;
}

void ThrowawayBroker::Kill() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
}

void ThrowawayBroker::Freeze() {
    if (Running()) ::kill(pid_t(process_.processId()), SIGSTOP);
}

void ThrowawayBroker::Thaw() {
    if (Running()) ::kill(pid_t(process_.processId()), SIGCONT);
}

bool ThrowawayBroker::Running() const {
    return process_.state() != QProcess::NotRunning;
}

// readAll() empties the process buffer, so log_ keeps everything read across calls.
QByteArray ThrowawayBroker::Log() {
    log_ += process_.readAll();
    return log_;
}
