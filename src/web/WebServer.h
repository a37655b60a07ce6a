#pragma once

#include "web/LabFeed.h"
#include "web/Sessions.h"
#include "web/StoreQueries.h"
#include "web/WebSettings.h"

#include <QFuture>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <optional>

namespace central {
class Connection;
}

// drenavo-web: the lab's page and the data it asks for. Requests are taken on the thread that
// owns the server; everything that waits on the store (queries, logins, exports) runs on a
// small pool of threads, each with a connection of its own, so one slow query holds up no one.
namespace web {

class WebServer : public QObject {
    Q_OBJECT
public:
    WebServer(WebSettings settings, QString exporter, QObject* parent = nullptr);
    ~WebServer() override;
    // Starts following the broker and listening; an empty text, else why it cannot serve.
    QString Start();
    quint16 Port() const { return port_; }
    // What it says at start: where it serves and who may see it.
    QString StartNote() const;

private:
    using Work = std::function<Answer(central::Connection&)>;
    void Routes();
    std::optional<Session> Who(const QHttpServerRequest& request);
    bool CsrfOk(const QHttpServerRequest& request, const Session& session) const;
    // Runs `work` on the pool with that thread's connection; `unreachable` answers instead when
    // the store cannot be reached (else a 503).
    using Unreachable = std::function<QHttpServerResponse(const QString&)>;
    QFuture<QHttpServerResponse> InStore(Work work, Unreachable unreachable = {});
    void Harden(QHttpServerResponse& response) const;
    void Reply(QHttpServerResponder&& responder, QHttpServerResponse&& response);
    void Reply(QHttpServerResponder&& responder, QFuture<QHttpServerResponse> future);
    QFuture<QHttpServerResponse> Login(const QHttpServerRequest& request);
    QFuture<QHttpServerResponse> Stop(const Session& who, const QByteArray& body);
    QFuture<QHttpServerResponse> Export(const RunRef& run, const QString& format);

    WebSettings settings_;
    QString exporter_;
    QHttpServer http_;
    QMutex guard_; // the sessions and the throttle, also used from the pool's logins
    Sessions sessions_;
    LoginThrottle throttle_;
    LabFeed feed_;
    QThreadPool pool_;
    QTimer blocks_;
    quint16 port_ = 0;
};

} // namespace web
