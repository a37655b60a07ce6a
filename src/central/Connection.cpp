/*
 * Runs SQL on a PostgreSQL server through libpq without blocking past a deadline. Connecting and
 * each statement poll the socket together with an eventfd that Interrupt writes to, so a wait can
 * be cut short. Open tries the servers of a multi-host conninfo, keeping the parsed list per
 * conninfo and moving the starting server past one that never answered. Failures become
 * platform::Problem values, and their SQLSTATEs tell an outage worth retrying from a setting that
 * needs a change. Exec returns a Rows that shares the last statement's result, and the Rows
 * accessors read it.
 */
#include "central/Connection.h"

#include "central/Conninfo.h"
#include "central/StoreProblem.h"
#include "platform/Clock.h"

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace central {

// A Rows without a result counts as empty: no rows, no columns, and every cell null.
int Rows::Count() const {
    return result_ ? PQntuples(result_.get()) : 0;
}
int Rows::Columns() const {
    return result_ ? PQnfields(result_.get()) : 0;
}
bool Rows::IsNull(int row, int column) const {
    return !result_ || PQgetisnull(result_.get(), row, column) != 0;
}
// Values come in libpq's text format, decoded as UTF-8. A null cell gives an empty string, so
// callers that must tell null from empty text ask IsNull.
QString Rows::Text(int row, int column) const {
    if (IsNull(row, column)) return {};
    return QString::fromUtf8(PQgetvalue(result_.get(), row, column),
                             PQgetlength(result_.get(), row, column));
}
// Copies the value with the length libpq reports, not up to the first zero byte.
QByteArray Rows::Bytes(int row, int column) const {
    if (IsNull(row, column)) return {};
    return QByteArray(PQgetvalue(result_.get(), row, column),
                      PQgetlength(result_.get(), row, column));
}

namespace {

// libpq's words for a failed connection, asked for verbose so that each server's refusal carries
// its SQLSTATE ("FATAL:  28P01: password authentication failed ..."): the SQLSTATEs taken out,
// and the text as libpq would have put it by default (without them and the LOCATION lines).
struct ConnectWords {
    QString text;
    QStringList states;
};

// Example: "FATAL:  28P01: password authentication failed" puts 28P01 in states and leaves "FATAL:
// password authentication failed". A line like "LOCATION:  auth_failed, auth.c:331" matches the
// location pattern and is dropped.
ConnectWords Unverbose(const QString& verbose) {
    static const QRegularExpression state(QStringLiteral(":  ([0-9A-Z]{5}): "));
    static const QRegularExpression location(QStringLiteral("^\\S+:  \\S+, \\S+:\\d+$"));
    ConnectWords out;
    QStringList lines;
    for (QString line : verbose.split(u'\n')) {
        if (location.match(line).hasMatch()) continue;
        if (const auto m = state.match(line); m.hasMatch()) {
            out.states << m.captured(1);
            // Seven characters: the five of the SQLSTATE plus the colon and space after it, so the
            // two spaces after the severity remain.
            line.remove(m.capturedStart(1), 7);
        }
        lines << line;
    }
    out.text = lines.join(u'\n').trimmed();
    return out;
}

} // namespace

// The eventfd is the second descriptor each wait polls. If it could not be made, waits poll the
// socket alone and see an Interrupt only at their next one-second wake.
Connection::Connection() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Connection::~Connection() {
    Close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool Connection::IsOpen() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

void Connection::Close() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
}

// The flag is what WaitFor returns on, and the write wakes a poll already under way. The flag
// stays set until ClearInterrupt, so every later wait returns Interrupted at once.
void Connection::Interrupt() {
    interrupted_ = true;
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

// One read drains the eventfd's counter however many Interrupts were written, so no old wake is
// left. The descriptor is non-blocking, so the read returns at once when nothing was written.
void Connection::ClearInterrupt() {
    interrupted_ = false;
    std::uint64_t count = 0;
    if (wakeFd_ >= 0) (void)!::read(wakeFd_, &count, sizeof count);
}

QString Connection::Server() const {
    if (conn_ == nullptr) return {};
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(PQhost(conn_)),
                                       QString::fromUtf8(PQport(conn_)));
}

// Example: with three servers and index 2 in use, the next Open starts at (2 + 1) % 3 = 0. With
// none in use, it moves on from the previous start.
void Connection::TryNextServer() {
    Close();
    const int n = servers_.Count();
    firstServer_ = ((server_ >= 0 ? server_ : firstServer_) + 1) % n;
    server_ = -1;
}

// Polls at most a second at a time, so the flag and the deadline are checked again even without
// the eventfd. EINTR and a wake by the eventfd alone loop back. Ready means any event on the
// socket, errors and hang-ups included, and libpq finds out which.
Connection::Wait Connection::WaitFor(bool forWrite, qint64 deadlineMs) {
    for (;;) {
        if (interrupted_) return Wait::Interrupted;
        const int socket = PQsocket(conn_);
        if (socket < 0) return Wait::Failed;
        const qint64 left = deadlineMs - platform::MonotonicMs();
        if (left <= 0) return Wait::TimedOut;
        pollfd fds[2] = {{socket, short(forWrite ? POLLOUT : POLLIN), 0}, {wakeFd_, POLLIN, 0}};
        const int n = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, int(std::min<qint64>(left, 1000)));
        if (n < 0 && errno != EINTR) return Wait::Failed;
        if (n > 0 && fds[0].revents != 0) return Wait::Ready;
    }
}

platform::Status Connection::Open(const QString& conninfo, const QString& applicationName,
                                  int timeoutMs) {
    Close();
    server_ = -1;
    // The server list and start index belong to one conninfo text; a different text drops them so
    // Attempt parses its list anew.
    if (serversOf_ != conninfo) {
        servers_ = {};
        firstServer_ = 0;
    }
    // libpq goes on by itself past a server that refuses or fails, but not past one that never
    // answers (its connect timeout is not kept by the polling used here): such a server is
    // given up after the timeout, and the servers after it are tried from the start.
    for (int attempt = 1;; ++attempt) {
        int hung = -1;
        platform::Status done = Attempt(conninfo, applicationName, timeoutMs, &hung);
        // Stops on success, on a failure no server hung on, or after as many attempts as there are
        // servers. Example: three servers, and index 1 hangs; the next attempt starts at 2, trying
        // 2, 0, 1.
        if (done || hung < 0 || attempt >= servers_.Count()) return done;
        firstServer_ = (hung + 1) % servers_.Count();
    }
}

platform::Status Connection::Attempt(const QString& conninfo, const QString& applicationName,
                                     int timeoutMs, int* hung) {
    const QString what =
        QStringLiteral("connect to the lab store (%1)").arg(DescribeConninfo(conninfo));
    const bool known = serversOf_ == conninfo;
    const ServerList order = StartingAt(servers_, firstServer_);
    // Only when this conninfo's list is already known and the start has moved off 0 does libpq get
    // the rotated order; otherwise it keeps the conninfo's own.
    const ConnectParams p =
        ParamsFor(conninfo, applicationName, known && firstServer_ != 0 ? &order : nullptr);
    std::vector<const char*> keywords, values;
    for (qsizetype i = 0; i < p.keywords.size(); ++i) {
        keywords.push_back(p.keywords[i].constData());
        values.push_back(p.values[i].constData());
    }
    // libpq reads both arrays up to the null keyword. The final 1 lets a dbname value be a whole
    // connection string.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    auto fail = [&](platform::Problem problem) -> platform::Status {
        Close();
        return problem;
    };
    // What libpq says went wrong: a refusal by a server (its SQLSTATE, e.g. 28P01, 3D000) or a
    // password it has none of needs a change; anything else (refused or reset connections, a
    // server starting or shutting down, too many clients) is an outage.
    auto failed = [&] {
        const ConnectWords words = Unverbose(QString::fromUtf8(PQerrorMessage(conn_)));
        bool refused = PQconnectionNeedsPassword(conn_) != 0;
        // Any one SQLSTATE not worth retrying, or a missing password, makes the whole failure a
        // refusal, and only a refusal carries the hint.
        for (const QString& state : words.states)
            refused = refused || !WorthRetrying(state);
        return fail({what, words.text,
                     refused ? QStringLiteral("check the store's settings and the role's login")
                             : QString(),
                     !refused});
    };
    if (conn_ == nullptr)
        return fail(platform::Problem::Transient(what, QStringLiteral("out of memory")));
    // Verbose so Unverbose can find the SQLSTATEs. It is set back to the default once connected.
    PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
    if (!known) {
        // The lists as libpq read them, from the text and its service file.
        QByteArray host, hostaddr, port;
        // PQconninfo reports the values after libpq has applied the service file and defaults. The
        // array must go back through PQconninfoFree.
        if (PQconninfoOption* options = PQconninfo(conn_)) {
            for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
                if (o->val == nullptr) continue;
                if (qstrcmp(o->keyword, "host") == 0) host = o->val;
                if (qstrcmp(o->keyword, "hostaddr") == 0) hostaddr = o->val;
                if (qstrcmp(o->keyword, "port") == 0) port = o->val;
            }
            PQconninfoFree(options);
        }
        servers_ = ParseServers(host, hostaddr, port);
        serversOf_ = conninfo;
    }
    // Failed at once: a setting libpq cannot read needs a change; otherwise the first server
    // was already found missing (a local socket that is not there while the server is down).
    if (PQstatus(conn_) == CONNECTION_BAD) {
        if (ConninfoProblem(conninfo).isEmpty()) return failed();
        return fail(
            platform::Problem::Fault(what, Unverbose(QString::fromUtf8(PQerrorMessage(conn_))).text,
                                     QStringLiteral("correct the store's connection setting")));
    }
    // Each server gets the whole timeout: one that never answers must not use up the time of
    // the next, which may be the one that works.
    const ServerList tried = StartingAt(servers_, firstServer_);
    // Position of libpq's current host and port in tried, which starts at firstServer_. It is
    // negative when not found.
    auto serverNow = [&] { return ServerIndex(tried, PQhost(conn_), PQport(conn_)); };
    int trying = serverNow();
    qint64 deadline = platform::MonotonicMs() + timeoutMs;
    // libpq's connect polling starts as if writing had just been asked for, so the first wait is
    // for a writable socket.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED) return failed();
        // libpq has moved on to another server, which gets its own full timeout.
        if (const int now = serverNow(); now != trying) {
            trying = now;
            deadline = platform::MonotonicMs() + timeoutMs;
        }
        switch (WaitFor(status == PGRES_POLLING_WRITING, deadline)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut: {
            // trying counts from the rotated start, so adding firstServer_ maps it back. Example:
            // with firstServer_ 2 of three, position 1 is server (1 + 2) % 3 = 0.
            if (trying >= 0) *hung = (trying + firstServer_) % servers_.Count();
            const QString before = Unverbose(QString::fromUtf8(PQerrorMessage(conn_))).text;
            const QString server = Server();
            // With a 5000 ms timeout the detail ends "host:port: no answer within 5 s", after what
            // libpq said about earlier servers.
            return fail(
                platform::Problem::Transient(what, (before.isEmpty() ? QString() : before + u'\n') +
                                                       QStringLiteral("%1: no answer within %2 s")
                                                           .arg(server)
                                                           .arg(timeoutMs / 1000.0)));
        }
        case Wait::Interrupted:
            return fail(platform::Problem::Transient(what, QStringLiteral("interrupted")));
        case Wait::Failed:
            return failed();
        }
        status = PQconnectPoll(conn_);
    }
    PQsetErrorVerbosity(conn_, PQERRORS_DEFAULT);
    // Non-blocking, so Exec's sending waits on the deadline instead of inside libpq.
    PQsetnonblocking(conn_, 1);
    // Notices ("already exists, skipping") are not errors and have no reader here; warnings
    // go with the statement's result.
    PQsetNoticeReceiver(
        conn_,
        [](void* self, const PGresult* notice) {
            const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
            if (severity != nullptr && qstrcmp(severity, "WARNING") == 0)
                static_cast<Connection*>(self)->warnings_
                    << QString::fromUtf8(PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY))
                           .trimmed();
        },
        this);
    // Maps the position back to servers_; TryNextServer moves past this index.
    if (const int used = serverNow(); used >= 0) server_ = (used + firstServer_) % servers_.Count();
    return platform::Done();
}

platform::Problem Connection::Failure(const QString& why, bool lost) {
    // Read before Close, because Close drops the handle and with it the host and port.
    const QString server = Server();
    if (lost) Close();
    return StoreProblem(QStringLiteral("run a statement on the lab store at %1")
                            .arg(server.isEmpty() ? QStringLiteral("(not connected)") : server),
                        why, sqlState_, lost);
}

platform::Result<Rows> Connection::Exec(const QByteArray& sql, const QList<QByteArray>& params,
                                        int timeoutMs) {
    // Cleared first, so a failure carries only this call's SQLSTATE.
    sqlState_.clear();
    if (conn_ == nullptr) return Failure(QStringLiteral("not connected"), true);
    warnings_.clear();
    std::vector<const char*> values;
    // A null QByteArray goes as SQL NULL and an empty one as empty text. All parameters are sent
    // as text, and the server infers their types.
    for (const QByteArray& v : params)
        values.push_back(v.isNull() ? nullptr : v.constData());
    // Without parameters the simple protocol is used, which takes several statements in one text;
    // with parameters only one statement is allowed.
    const int sent = params.isEmpty()
                         ? PQsendQuery(conn_, sql.constData())
                         : PQsendQueryParams(conn_, sql.constData(), int(values.size()), nullptr,
                                             values.data(), nullptr, nullptr, 0);
    if (sent == 0)
        return Failure(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(),
                       PQstatus(conn_) != CONNECTION_OK);
    // One deadline covers the sending and every result.
    const qint64 deadline = platform::MonotonicMs() + timeoutMs;
    auto waited = [&](Wait w) {
        return Failure(
            w == Wait::TimedOut ? QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000.0)
            : w == Wait::Interrupted ? QStringLiteral("interrupted")
                                     : QString::fromUtf8(PQerrorMessage(conn_)).trimmed(),
            true);
    };
    // PQflush returns 1 while queued data remains. Input is consumed meanwhile so an early answer
    // cannot stall the send.
    for (int f; (f = PQflush(conn_)) != 0;) {
        if (f < 0) return Failure(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), true);
        if (const Wait w = WaitFor(true, deadline); w != Wait::Ready) return waited(w);
        PQconsumeInput(conn_);
    }
    Rows out;
    QString error; // of the first statement that failed
    for (;;) {
        while (PQisBusy(conn_) != 0) {
            if (const Wait w = WaitFor(false, deadline); w != Wait::Ready) return waited(w);
            if (PQconsumeInput(conn_) == 0)
                return Failure(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), true);
        }
        PGresult* raw = PQgetResult(conn_);
        // Null comes only after every result of the query, and libpq needs all of them read before
        // the next query.
        if (raw == nullptr) break;
        std::shared_ptr<pg_result> res(raw, PQclear);
        const ExecStatusType st = PQresultStatus(raw);
        // After the first error the remaining results are still drained and freed, but not looked
        // at.
        if (!error.isEmpty()) continue;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) {
            // Each success replaces the last, so with several statements Rows holds the last one's
            // result.
            out.result_ = res;
        } else {
            error = QString::fromUtf8(PQresultErrorMessage(raw)).trimmed();
            if (error.isEmpty()) error = QStringLiteral("failed");
            if (const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE))
                sqlState_ = QString::fromLatin1(state);
        }
    }
    // A lost connection outranks a statement error and closes it. A statement error alone keeps
    // the connection open.
    if (PQstatus(conn_) != CONNECTION_OK)
        return Failure(error.isEmpty() ? QString::fromUtf8(PQerrorMessage(conn_)).trimmed() : error,
                       true);
    if (!error.isEmpty()) return Failure(error, false);
    out.warnings_ = warnings_;
    return out;
}

QByteArray Connection::QuoteIdentifier(const QString& name) const {
    if (conn_ == nullptr) return {};
    const QByteArray utf8 = name.toUtf8();
    // Quoting follows the connection's encoding. The result must go back through PQfreemem, and it
    // is empty when not connected or on failure.
    char* quoted = PQescapeIdentifier(conn_, utf8.constData(), size_t(utf8.size()));
    if (quoted == nullptr) return {};
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

int Connection::ServerVersion() const {
    // 0 when not connected.
    return conn_ != nullptr ? PQserverVersion(conn_) : 0;
}

} // namespace central
