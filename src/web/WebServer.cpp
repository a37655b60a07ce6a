/*
 * Serves the lab's browser page and its JSON API over Qt's HTTP server, with TLS when a
 * certificate and key are given. The constructor sizes a four-thread pool and registers every
 * route; Start then checks the settings, loads the TLS files, starts the live feed, listens, and
 * starts a 30 s timer that keeps run blocks filled. Each request is checked on the server thread
 * (session cookie, CSRF token, Origin), and store work goes to the pool through InStore, where
 * each pool thread keeps its own connection and reopens it once when lost. The future's result is
 * written back on the server thread by Reply, which adds the hardening headers. The sessions and
 * the login throttle are shared by both threads and are read or changed only under guard_.
 */
#include "web/WebServer.h"

#include "central/Connection.h"
#include "live/BrokerSettings.h"
#include "platform/Clock.h"
#include "platform/StationName.h"
#include "web/LoginCheck.h"

#include <QFile>
#include <QFutureWatcher>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtConcurrent>

namespace web {

namespace {

using Status = QHttpServerResponse::StatusCode;
// Name of the cookie carrying the session token: set by a successful login, read by CookieValue,
// cleared by logout.
const QByteArray kCookie = "drenavo_session";

// Takes a body that is already serialized JSON; the status defaults to 200.
QHttpServerResponse Json(const QByteArray& body, Status status = Status::Ok) {
    return QHttpServerResponse("application/json", body, status);
}

// Body is {"error": text} plus "what" when given; "what" is the tag the page reacts to, such as
// "login" or "store".
QHttpServerResponse Error(const QString& text, Status status, const QString& what = {}) {
    QJsonObject o{{QStringLiteral("error"), text}};
    if (!what.isEmpty()) o[QStringLiteral("what")] = what;
    return Json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

// Order matters: ok gives 200 with the answer's JSON, notFound is checked before lost (an answer
// with both gives 404), lost gives 503 with a fixed text instead of the store's message, and
// anything else is a 400 carrying the store's error.
QHttpServerResponse FromAnswer(const Answer& a) {
    if (a.ok) return Json(a.json);
    if (a.notFound) return Error(a.error, Status::NotFound);
    if (a.lost)
        return Error(QStringLiteral("the central store is unreachable"), Status::ServiceUnavailable,
                     QStringLiteral("store"));
    return Error(a.error, Status::BadRequest);
}

// Looks through every Cookie header, splits it on ';' and trims each part; the first part that
// begins with exactly "name=" wins, so "xdrenavo_session=…" does not match. Returns empty when
// there is none, which Sessions::Find then receives.
QByteArray CookieValue(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0) continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(name + '=')) return p.mid(name.size() + 1);
        }
    }
    return {};
}

// First header whose name matches case-insensitively; empty when absent.
QByteArray Header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// A change sent by a page of another site is refused: a browser names the page's origin on
// every POST, and it must be this server (as the browser reached it).
bool SameOrigin(const QHttpServerRequest& request) {
    const QByteArray origin = Header(request, "origin");
    // Requests sent by scripts or command-line clients carry no Origin and are let through here;
    // the session and CSRF checks still apply to them.
    if (origin.isEmpty()) return true; // not from a browser's page
    const QUrl url(QString::fromLatin1(origin));
    const QString host =
        url.host() + (url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : QString());
    return host.compare(QString::fromLatin1(Header(request, "host")), Qt::CaseInsensitive) == 0;
}

// The page's own files, built into the program.
struct PageFile {
    const char* path;
    const char* resource;
    const char* mime;
};
// Each entry becomes a GET route at path that serves the resource's bytes with the given content
// type.
const PageFile kPageFiles[] = {
    {"/", ":/page/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/page/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/page/app.css", "text/css; charset=utf-8"},
    {"/uplot.js", ":/page/node_modules/uplot/dist/uPlot.iife.min.js",
     "text/javascript; charset=utf-8"},
    {"/uplot.css", ":/page/node_modules/uplot/dist/uPlot.min.css", "text/css; charset=utf-8"},
};

} // namespace

// Session lifetime in milliseconds, widened to 64 bits before multiplying: 12 hours gives
// 43,200,000 ms.
WebServer::WebServer(WebSettings settings, QString exporter, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), exporter_(std::move(exporter)),
      sessions_(qint64(settings_.sessionHours) * 3600 * 1000), feed_(settings_.broker) {
    // Every pool thread keeps at most one InStore connection, so four threads bound those
    // connections to four; logins and exports run on the same threads and take turns with them.
    pool_.setMaxThreadCount(4);
    // Threads never expire, so their thread_local connections are never torn down by the pool
    // retiring an idle thread.
    pool_.setExpiryTimeout(-1); // the threads keep their connections
    // Routes are in place before Start; Start only has to listen.
    Routes();
}

// Waits for queued tasks, since the login and timer tasks use this object's members.
WebServer::~WebServer() {
    pool_.waitForDone();
}

// Returns an empty string on success, else the first problem found, in this order: serve settings,
// central conninfo, TLS files, broker feed, listen address and port, then the block timer.
QString WebServer::Start() {
    if (const QString why = ServeProblem(settings_); !why.isEmpty()) return why;
    if (settings_.central.isEmpty())
        return QStringLiteral("no central store: set central in [web] or --central");
    if (const QString why = central::ConninfoProblem(settings_.central); !why.isEmpty())
        return QStringLiteral("central: %1").arg(why);
    if (settings_.tls()) {
        QFile certFile(settings_.tlsCert), keyFile(settings_.tlsKey);
        if (!certFile.open(QIODevice::ReadOnly))
            return QStringLiteral("tls_cert %1: %2").arg(settings_.tlsCert, certFile.errorString());
        if (!keyFile.open(QIODevice::ReadOnly))
            return QStringLiteral("tls_key %1: %2").arg(settings_.tlsKey, keyFile.errorString());
        const QSslCertificate cert(&certFile, QSsl::Pem);
        // The key file is tried as EC first; the failed read moved the file's position, so it is
        // rewound before trying RSA.
        QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
        if (key.isNull()) {
            keyFile.seek(0);
            key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
        }
        if (cert.isNull())
            return QStringLiteral("tls_cert %1: no PEM certificate").arg(settings_.tlsCert);
        if (key.isNull())
            return QStringLiteral("tls_key %1: no PEM key (EC or RSA)").arg(settings_.tlsKey);
        // Set before listen, so the listening socket serves TLS from its first connection.
        http_.sslSetup(cert, key);
    }
    if (const QString why = feed_.Start(); !why.isEmpty())
        return QStringLiteral("broker: %1").arg(why);
    // "localhost" becomes the IPv4 loopback address; anything else must be a literal address, and
    // a name gives a null address and the error below.
    const QHostAddress address = settings_.listen == u"localhost"
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(settings_.listen);
    if (address.isNull()) return QStringLiteral("listen %1: not an address").arg(settings_.listen);
    // listen returns the port it bound, 0 on failure; port_ keeps the bound port for StartNote.
    port_ = http_.listen(address, quint16(settings_.port));
    if (port_ == 0)
        return QStringLiteral("cannot listen on %1 port %2")
            .arg(settings_.listen)
            .arg(settings_.port);
    // Uploads keep their runs' blocks themselves; this keeps up those of runs whose readings come
    // otherwise (a station of an earlier program inserting them itself). Runs in order, as an
    // upload takes them, so the two never wait on each other in a circle.
    blocks_.setInterval(30000);
    // The subquery picks runs still open or ended within the last ten minutes; count() makes the
    // function run once per row while returning one number. The returned future is not awaited, so
    // a failure is only reflected in the logs of InStore's reconnect path, never in a reply.
    connect(&blocks_, &QTimer::timeout, this, [this] {
        InStore([](central::Connection& c) {
            const auto r = c.Exec(
                "SELECT count(lab.fill_reading_blocks(station, id)) FROM (SELECT station, id FROM "
                "lab.run WHERE ended_at IS NULL OR ended_at > now() - interval '10 minutes' "
                "ORDER BY station, id) AS r",
                {}, 120000);
            Answer a;
            a.ok = r.ok();
            // Reporting lost from the connection's state lets InStore close it and retry once on a
            // fresh one.
            a.lost = !c.IsOpen();
            if (!r) a.error = r.problem().why;
            return a;
        });
    });
    blocks_.start();
    return {};
}

QString WebServer::StartNote() const {
    const QString host =
        settings_.listen.contains(u':') ? u'[' + settings_.listen + u']' : settings_.listen;
    QString note =
        QStringLiteral("drenavo-web: serving %1://%2:%3/")
            .arg(settings_.tls() ? QStringLiteral("https") : QStringLiteral("http"), host)
            .arg(port_);
    if (!settings_.tls())
        note += IsLoopback(settings_.listen)
                    ? QStringLiteral(" over plain HTTP, to this machine only (give tls_cert and "
                                     "tls_key to serve others)")
                    : QStringLiteral(" over plain HTTP to everyone who reaches it: passwords and "
                                     "sessions travel in the clear unless a proxy adds TLS");
    note += settings_.open ? QStringLiteral("; --open: no login, anyone who reaches it sees every "
                                            "station and run")
                           : QStringLiteral("; login with a PostgreSQL role in drenavo_reader");
    return note;
}

// In open mode every request gets an anonymous, non-supervisor session with no CSRF token;
// otherwise the cookie's token is looked up under guard_ against the monotonic clock. An empty
// result means 401.
std::optional<Session> WebServer::Who(const QHttpServerRequest& request) {
    if (settings_.open) return Session{QString(), false, QByteArray(), 0};
    const QMutexLocker lock(&guard_);
    return sessions_.Find(CookieValue(request, kCookie), platform::MonotonicMs());
}

// The page sends back the token it got from /api/me or the login reply in the x-csrf-token header.
bool WebServer::CsrfOk(const QHttpServerRequest& request, const Session& session) const {
    return Sessions::CsrfMatches(session, Header(request, "x-csrf-token"));
}

// Runs work on the pool and answers with its Answer through FromAnswer. unreachable, when set,
// builds the reply used when the store cannot be opened or stays lost.
QFuture<QHttpServerResponse> WebServer::InStore(Work work, Unreachable unreachable) {
    // Copied so the task never reads settings_ from another thread.
    const QString conninfo = settings_.central;
    return QtConcurrent::run(
        &pool_,
        [conninfo, work = std::move(work),
         unreachable = std::move(unreachable)]() -> QHttpServerResponse {
            // One connection per pool thread, reused by every task that thread runs and never
            // shared between threads.
            thread_local std::unique_ptr<central::Connection> c;
            Answer a;
            // A connection lost since its last use (the store restarted) is made again once.
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (!c) c = std::make_unique<central::Connection>();
                if (!c->IsOpen()) {
                    const platform::Status open =
                        c->Open(conninfo, QStringLiteral("drenavo-web"), 5000);
                    // A failed open is not retried and answers at once.
                    if (!open) {
                        const QString error = open.problem().why;
                        qWarning("drenavo-web: the central store is unreachable: %s",
                                 qPrintable(error));
                        if (unreachable) return unreachable(error);
                        return Error(QStringLiteral("the central store is unreachable"),
                                     Status::ServiceUnavailable, QStringLiteral("store"));
                    }
                    (void)c->Exec("SET extra_float_digits = 3");
                }
                a = work(*c);
                if (!a.lost) break;
                c->Close();
            }
            // Still lost after both attempts: the caller's reply takes precedence over the generic
            // 503.
            if (a.lost && unreachable) return unreachable(a.error);
            return FromAnswer(a);
        });
}

void WebServer::Routes() {
    for (const PageFile& f : kPageFiles) {
        // f is captured by value and its resource reopened on every request; a missing resource
        // gives 404.
        http_.route(QString::fromLatin1(f.path), QHttpServerRequest::Method::Get, [f] {
            QFile file(QString::fromLatin1(f.resource));
            if (!file.open(QIODevice::ReadOnly)) return QHttpServerResponse(Status::NotFound);
            return QHttpServerResponse(QByteArray(f.mime), file.readAll());
        });
    }
    // 401 tagged "login", so the page knows to show its login form.
    auto unauthorized = [] {
        return Error(QStringLiteral("log in first"), Status::Unauthorized, QStringLiteral("login"));
    };

    // Hands the page its user, role and CSRF token; in open mode user is empty, supervisor false
    // and open true.
    http_.route(
        QStringLiteral("/api/me"), QHttpServerRequest::Method::Get,
        [this, unauthorized](const QHttpServerRequest& request) {
            const std::optional<Session> s = Who(request);
            if (!s) return unauthorized();
            return Json(
                QJsonDocument(QJsonObject{{QStringLiteral("user"), s->user},
                                          {QStringLiteral("supervisor"), s->supervisor},
                                          {QStringLiteral("csrf"), QString::fromLatin1(s->csrf)},
                                          {QStringLiteral("open"), settings_.open}})
                    .toJson(QJsonDocument::Compact));
        });
    // The origin check runs before any password is examined or counted by the throttle.
    http_.route(QStringLiteral("/api/login"), QHttpServerRequest::Method::Post,
                [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                    if (!SameOrigin(request))
                        return Reply(
                            std::move(responder),
                            Error(QStringLiteral("a page of another site"), Status::Forbidden));
                    Reply(std::move(responder), Login(request));
                });
    // The session is closed only with a valid CSRF token, but the reply always clears the cookie
    // (Max-Age=0) and answers {}, even with no session at all.
    http_.route(QStringLiteral("/api/logout"), QHttpServerRequest::Method::Post,
                [this](const QHttpServerRequest& request) {
                    const std::optional<Session> s = Who(request);
                    if (s && !settings_.open && CsrfOk(request, *s)) {
                        const QMutexLocker lock(&guard_);
                        sessions_.Close(CookieValue(request, kCookie));
                    }
                    QHttpServerResponse r = Json("{}");
                    r.addHeader("Set-Cookie",
                                kCookie + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
                    return r;
                });
    // A logged-in request's responder is handed to the feed, which keeps the connection to stream
    // on; the refusal is written straight through the responder.
    http_.route(QStringLiteral("/api/live"), QHttpServerRequest::Method::Get,
                [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                    if (!Who(request)) {
                        responder.write(
                            QJsonDocument(QJsonObject{
                                {QStringLiteral("error"), QStringLiteral("log in first")},
                                {QStringLiteral("what"), QStringLiteral("login")}}),
                            QHttpServerResponder::StatusCode::Unauthorized);
                        return;
                    }
                    feed_.Add(std::move(responder));
                });
    // The feed's current state, from memory; no store query.
    http_.route(QStringLiteral("/api/lab"), QHttpServerRequest::Method::Get,
                [this, unauthorized](const QHttpServerRequest& request) {
                    if (!Who(request)) return unauthorized();
                    return Json(feed_.Snapshot());
                });

    // The store's questions: each parses its query on this thread, then asks on the pool.
    auto guarded = [this, unauthorized](auto make) {
        return [this, unauthorized, make](const QHttpServerRequest& request,
                                          QHttpServerResponder&& responder) {
            if (!Who(request)) return Reply(std::move(responder), unauthorized());
            QString error;
            std::optional<Work> work = make(request.query(), &error);
            if (!work) return Reply(std::move(responder), Error(error, Status::BadRequest));
            Reply(std::move(responder), InStore(std::move(*work)));
        };
    };
    http_.route(QStringLiteral("/api/runs"), QHttpServerRequest::Method::Get,
                guarded([](const QUrlQuery& q, QString* error) -> std::optional<Work> {
                    const std::optional<RunsQuery> parsed = ParseRunsQuery(q, error);
                    if (!parsed) return std::nullopt;
                    return Work([p = *parsed](central::Connection& c) { return RunsPage(c, p); });
                }));
    http_.route(QStringLiteral("/api/facets"), QHttpServerRequest::Method::Get,
                guarded([](const QUrlQuery&, QString*) -> std::optional<Work> {
                    return Work([](central::Connection& c) { return RunFacets(c); });
                }));
    // Both station and id must form a run; any failure gets one fixed message.
    http_.route(QStringLiteral("/api/run"), QHttpServerRequest::Method::Get,
                guarded([](const QUrlQuery& q, QString* error) -> std::optional<Work> {
                    const std::optional<RunRef> run =
                        ParseRunRef(q.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded),
                                    q.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded));
                    if (!run) {
                        *error = QStringLiteral("station, id: not a run");
                        return std::nullopt;
                    }
                    return Work([r = *run](central::Connection& c) { return RunDetail(c, r); });
                }));
    http_.route(QStringLiteral("/api/curve"), QHttpServerRequest::Method::Get,
                guarded([](const QUrlQuery& q, QString* error) -> std::optional<Work> {
                    const std::optional<CurveQuery> parsed = ParseCurveQuery(q, error);
                    if (!parsed) return std::nullopt;
                    return Work([p = *parsed](central::Connection& c) { return Curve(c, p); });
                }));
    http_.route(QStringLiteral("/api/compare"), QHttpServerRequest::Method::Get,
                guarded([](const QUrlQuery& q, QString* error) -> std::optional<Work> {
                    // At most 8 runs, each drawn in 400 steps.
                    const auto runs = ParseRunRefs(
                        q.queryItemValue(QStringLiteral("runs"), QUrl::FullyDecoded), 8, error);
                    if (!runs) return std::nullopt;
                    return Work(
                        [r = *runs](central::Connection& c) { return CompareRuns(c, r, 400); });
                }));
    http_.route(QStringLiteral("/api/cycles"), QHttpServerRequest::Method::Get,
                guarded([](const QUrlQuery& q, QString* error) -> std::optional<Work> {
                    const QString label =
                        q.queryItemValue(QStringLiteral("label"), QUrl::FullyDecoded);
                    // Splits at the first '=': the key must be non-empty and a label key, and the
                    // value may be empty or hold further '=' signs, so "k=a=b" gives key "k" and
                    // value "a=b".
                    const qsizetype eq = label.indexOf(u'=');
                    if (eq <= 0 || !IsLabelKey(label.left(eq))) {
                        *error = QStringLiteral("label: expected KEY=VALUE");
                        return std::nullopt;
                    }
                    return Work([k = label.left(eq), v = label.mid(eq + 1)](
                                    central::Connection& c) { return Cycles(c, k, v); });
                }));
    // Only csv, xlsx and pdf reach Export, which also decides the reply's content type from them.
    http_.route(
        QStringLiteral("/api/export"), QHttpServerRequest::Method::Get,
        [this, unauthorized](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            if (!Who(request)) return Reply(std::move(responder), unauthorized());
            const QUrlQuery q = request.query();
            const std::optional<RunRef> run =
                ParseRunRef(q.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded),
                            q.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded));
            const QString format = q.queryItemValue(QStringLiteral("format"), QUrl::FullyDecoded);
            if (!run || !QStringList{"csv", "xlsx", "pdf"}.contains(format))
                return Reply(std::move(responder),
                             Error(QStringLiteral("station, id, format (csv, xlsx or pdf)"),
                                   Status::BadRequest));
            Reply(std::move(responder), Export(*run, format));
        });
    // Checks in order: logged in (401), a supervisor and not open mode (403), then CSRF token and
    // Origin (403) before the stop is sent.
    http_.route(
        QStringLiteral("/api/stop"), QHttpServerRequest::Method::Post,
        [this, unauthorized](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            const std::optional<Session> s = Who(request);
            if (!s) return Reply(std::move(responder), unauthorized());
            if (settings_.open || !s->supervisor)
                return Reply(
                    std::move(responder),
                    Error(QStringLiteral("only members of drenavo_supervisor may stop a station"),
                          Status::Forbidden));
            if (!CsrfOk(request, *s) || !SameOrigin(request))
                return Reply(
                    std::move(responder),
                    Error(QStringLiteral("the page's token is missing or stale: reload it"),
                          Status::Forbidden));
            Reply(std::move(responder), Stop(*s, request.body()));
        });

    // Responses returned by handlers pass through here; those written through a responder get the
    // same headers in Reply.
    http_.afterRequest([this](QHttpServerResponse&& response) {
        Harden(response);
        return std::move(response);
    });
}

// setHeader replaces any earlier value, so hardening twice is harmless. The policy lets the page
// load scripts, styles and data only from this server, forbids framing, and HSTS (one year,
// 31,536,000 s) is sent only over TLS.
void WebServer::Harden(QHttpServerResponse& response) const {
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("X-Frame-Options", "DENY");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' "
                       "data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                       "form-action 'self'");
    if (settings_.tls()) response.setHeader("Strict-Transport-Security", "max-age=31536000");
}

void WebServer::Reply(QHttpServerResponder&& responder, QHttpServerResponse&& response) {
    Harden(response);
    // The status line, the headers and the body leave in separate writes: without this, the
    // last of them waits for the browser's delayed acknowledgement (some 40 ms).
    if (QTcpSocket* socket = responder.socket())
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    response.write(std::move(responder));
}

// The answer is written once it is ready, on this thread, and only while the page's connection
// is still there: one that went away meanwhile (the page moved on) takes its socket with it.
void WebServer::Reply(QHttpServerResponder&& responder, QFuture<QHttpServerResponse> future) {
    // Ready futures (parse errors, open-mode refusals) are written at once without a watcher.
    if (future.isFinished()) return Reply(std::move(responder), future.takeResult());
    // The responder is moved into a shared pointer so the copyable lambda can hold it; the
    // QPointer becomes null if the socket is deleted meanwhile.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const QPointer<QTcpSocket> socket(held->socket());
    // Owned by this until the finished slot schedules its deletion.
    auto* watcher = new QFutureWatcher<QHttpServerResponse>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, held, socket] {
        watcher->deleteLater();
        QFuture<QHttpServerResponse> done = watcher->future();
        // A page that left gets nothing written; the work itself has already been done.
        if (socket.isNull() || socket->state() != QAbstractSocket::ConnectedState) return;
        Reply(std::move(*held), done.takeResult());
    });
    watcher->setFuture(future);
}

// Open mode refuses logins. An unparsable body gives empty user and password. The throttle is
// asked before the empty check, so a refused empty attempt is not counted as a failure.
QFuture<QHttpServerResponse> WebServer::Login(const QHttpServerRequest& request) {
    if (settings_.open)
        return QtFuture::makeReadyFuture(
            Error(QStringLiteral("this server asks no login"), Status::BadRequest));
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const QString user = body.value(QStringLiteral("user")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    const QString address = request.remoteAddress().toString();
    const qint64 wait = [&] {
        const QMutexLocker lock(&guard_);
        return throttle_.WaitMs(user, address, platform::MonotonicMs());
    }();
    // The wait is rounded up to whole seconds: 1,500 ms gives 2 s, both in the message and in
    // Retry-After.
    if (wait > 0) {
        QHttpServerResponse r = Error(
            QStringLiteral("too many failed logins: try again in %1 s").arg((wait + 999) / 1000),
            Status::TooManyRequests);
        r.addHeader("Retry-After", QByteArray::number((wait + 999) / 1000));
        return QtFuture::makeReadyFuture(std::move(r));
    }
    if (user.isEmpty() || password.isEmpty())
        return QtFuture::makeReadyFuture(
            Error(QStringLiteral("give a role and its password"), Status::BadRequest));
    // The check waits on the store: it runs on the pool, and what it finds is kept under the
    // lock that guards the sessions and the throttle.
    return QtConcurrent::run(&pool_, [this, user, password, address]() -> QHttpServerResponse {
        // Runs on a pool thread; the destructor's waitForDone keeps this alive for it.
        const LoginResult result = CheckLogin(settings_.central, user, password);
        using O = LoginResult::Outcome;
        // An outage is not counted against the user or address, so the store being down locks
        // nobody out.
        if (result.outcome == O::Unreachable) {
            qWarning("drenavo-web: login of %s: the central store is unreachable: %s",
                     qPrintable(user), qPrintable(result.note));
            return Error(QStringLiteral("the central store is unreachable: try again later"),
                         Status::ServiceUnavailable, QStringLiteral("store"));
        }
        const QMutexLocker lock(&guard_);
        // Both a wrong password and a role that is not a reader count as failures for the
        // throttle.
        if (result.outcome != O::Accepted) {
            throttle_.Failed(user, address, platform::MonotonicMs());
            qWarning("drenavo-web: login of %s from %s refused: %s", qPrintable(user),
                     qPrintable(address), qPrintable(result.note));
            return Error(result.outcome == O::NotReader
                             ? QStringLiteral("this role may not read the lab's runs (not in "
                                              "drenavo_reader)")
                             : QStringLiteral("wrong user or password"),
                         Status::Unauthorized, QStringLiteral("login"));
        }
        throttle_.Succeeded(user, address);
        // Opened and then found under the same lock, to read the session's CSRF token for the
        // reply.
        const QByteArray token = sessions_.Open(user, result.supervisor, platform::MonotonicMs());
        const Session s = *sessions_.Find(token, platform::MonotonicMs());
        QHttpServerResponse r =
            Json(QJsonDocument(QJsonObject{{QStringLiteral("user"), user},
                                           {QStringLiteral("supervisor"), s.supervisor},
                                           {QStringLiteral("csrf"), QString::fromLatin1(s.csrf)},
                                           {QStringLiteral("open"), false}})
                     .toJson(QJsonDocument::Compact));
        // HttpOnly keeps the token from page scripts, SameSite=Strict keeps browsers from sending
        // it with other sites' requests, Max-Age matches the session's lifetime in seconds (12
        // hours gives 43200), and Secure is added only with TLS.
        r.addHeader("Set-Cookie", kCookie + '=' + token +
                                      "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                      QByteArray::number(qint64(settings_.sessionHours) * 3600) +
                                      (settings_.tls() ? "; Secure" : ""));
        return r;
    });
}

// An unparsable body gives an empty station and a 400. The run is optional: text that is not a run
// gives a null id in the record.
QFuture<QHttpServerResponse> WebServer::Stop(const Session& who, const QByteArray& body) {
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QString station = o.value(QStringLiteral("station")).toString();
    const QString runText = o.value(QStringLiteral("run")).toString();
    if (!platform::IsStationName(station))
        return QtFuture::makeReadyFuture(
            Error(QStringLiteral("station: not a station name"), Status::BadRequest));
    // The run it stopped, when the page knew one: kept with the record.
    const std::optional<RunRef> named = ParseRunRef(station, runText);
    const RunRef run{station, named ? named->id : QUuid()};
    // The stop is sent before anything touches the store, so a slow or unreachable store never
    // holds it back.
    const bool sent = feed_.SendStop(station);
    const QString detail = sent ? QString() : QStringLiteral("the broker is out of reach");
    qWarning("drenavo-web: %s pressed Load OFF for station %s: %s", qPrintable(who.user),
             qPrintable(station), sent ? "sent" : "not sent, the broker is out of reach");
    // The stop goes out first (the safe direction never waits on the store); what the page is
    // told says whether it also went into the record.
    auto told = [sent, detail](bool recorded, const QString& why) {
        return Json(QJsonDocument(QJsonObject{{QStringLiteral("sent"), sent},
                                              {QStringLiteral("recorded"), recorded},
                                              {QStringLiteral("detail"), recorded ? detail : why}})
                        .toJson(QJsonDocument::Compact));
    };
    return InStore(
        [who = who.user, r = run, sent, detail, told](central::Connection& c) {
            Answer a = RecordStop(c, who, r, sent, detail);
            if (!a.ok)
                qWarning("drenavo-web: the stop of %s by %s was not recorded: %s",
                         qPrintable(r.station), qPrintable(who), qPrintable(a.error));
            // On loss InStore retries on a new connection; only the record is tried again, since
            // the stop was already sent above.
            if (a.lost) return a; // tried again on a new connection
            const bool recorded = a.ok;
            // Forced true so the reply is always 200; the page learns from "recorded" whether the
            // store kept it.
            a.ok = true;
            a.json =
                told(recorded, QStringLiteral("not recorded in the store: %1").arg(a.error)).data();
            return a;
        },
        [told](const QString&) {
            return told(false, QStringLiteral("not recorded: the central store is unreachable"));
        });
}

QFuture<QHttpServerResponse> WebServer::Export(const RunRef& run, const QString& format) {
    // Copied so the task reads no members from the pool thread.
    const QString exporter = exporter_, conninfo = settings_.central;
    return QtConcurrent::run(&pool_, [exporter, conninfo, run, format]() -> QHttpServerResponse {
        // The directory and the exported file are removed when the task ends, after the file has
        // been read into the reply.
        QTemporaryDir dir;
        if (!dir.isValid())
            return Error(QStringLiteral("no room for the file"), Status::InternalServerError);
        const QString id = run.id.toString(QUuid::WithoutBraces);
        const QString file = dir.filePath(QStringLiteral("run.") + format);
        // The command line's own export, so the file is the one it writes, byte for byte. The
        // store's setting goes in the environment, never on the command line.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DRENAVO_CENTRAL"), conninfo);
        // Lets the child run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(exporter,
                {QStringLiteral("export"), QStringLiteral("--central"), QStringLiteral("--run"), id,
                 QStringLiteral("--station"), run.station, QStringLiteral("--format"), format,
                 QStringLiteral("--quiet"), QStringLiteral("-o"), file});
        // Fails on a ten-minute timeout, a crash or a non-zero exit code.
        if (!p.waitForFinished(10 * 60 * 1000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            const QString why = QString::fromUtf8(p.readAllStandardError()).trimmed();
            qWarning("drenavo-web: export of run %s of %s failed: %s", qPrintable(id),
                     qPrintable(run.station), qPrintable(why.isEmpty() ? p.errorString() : why));
            // Standard error naming "cannot reach" is taken as the store being down (503, tagged
            // "store"); otherwise a 500 with the text after the last colon, e.g. "export: run x:
            // no such run" gives "no such run".
            const bool store = why.contains(QLatin1String("cannot reach"));
            return Error(
                store
                    ? QStringLiteral("the central store is unreachable")
                    : QStringLiteral("the export failed: %1").arg(why.section(u':', -1).trimmed()),
                store ? Status::ServiceUnavailable : Status::InternalServerError,
                store ? QStringLiteral("store") : QString());
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return Error(QStringLiteral("the export wrote nothing"), Status::InternalServerError);
        // The format was already limited to three values, so anything that is neither csv nor pdf
        // is xlsx.
        const char* mime =
            format == u"csv" ? "text/csv; charset=utf-8"
            : format == u"pdf"
                ? "application/pdf"
                : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        QHttpServerResponse r(QByteArray(mime), f.readAll());
        // The name is station, the id's first eight characters and the format, e.g.
        // "st-a-1a2b3c4d.csv".
        r.addHeader("Content-Disposition", "attachment; filename=\"" + run.station.toUtf8() + '-' +
                                               id.left(8).toLatin1() + '.' + format.toLatin1() +
                                               '"');
        return r;
    });
}

} // namespace web
