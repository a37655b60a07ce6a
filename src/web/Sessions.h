#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// Who is logged in to the page, and how often a login failed. Times are handed in (monotonic
// milliseconds), so the rules are plain functions of their inputs.
namespace web {

struct Session {
    QString user;
    bool supervisor = false;
    QByteArray csrf;      // sent back with every change, in a header the page sets
    qint64 expiresMs = 0; // monotonic
};

class Sessions {
public:
    explicit Sessions(qint64 lifetimeMs) : lifetimeMs_(lifetimeMs) {}
    // A new session; its token goes into the cookie.
    QByteArray Open(const QString& user, bool supervisor, qint64 nowMs);
    // The session of a cookie's token, when it is known and not expired.
    std::optional<Session> Find(const QByteArray& token, qint64 nowMs);
    void Close(const QByteArray& token);
    // Constant-time comparison of a request's CSRF token with the session's.
    static bool CsrfMatches(const Session& s, const QByteArray& given);

private:
    qint64 lifetimeMs_;
    QHash<QByteArray, Session> sessions_;
};

// Slows down guessing: after a few failed logins of one user or from one address, each further
// attempt waits longer (doubling, at most 15 minutes) before it is even tried.
class LoginThrottle {
public:
    static constexpr int kFreeFailures = 3;
    static constexpr qint64 kFirstPauseMs = 2000;
    static constexpr qint64 kLongestPauseMs = 15 * 60 * 1000;

    // 0 when an attempt of this user from this address may go ahead now, else how many ms to wait.
    qint64 WaitMs(const QString& user, const QString& address, qint64 nowMs) const;
    void Failed(const QString& user, const QString& address, qint64 nowMs);
    void Succeeded(const QString& user, const QString& address);

private:
    struct Record {
        int failures = 0;
        qint64 lastMs = 0;
    };
    static qint64 PauseAfter(int failures);
    qint64 WaitOf(const QHash<QString, Record>& table, const QString& key, qint64 nowMs) const;
    QHash<QString, Record> byUser_;
    QHash<QString, Record> byAddress_;
};

// 32 bytes from the system's generator, base64url: a session token or a CSRF token.
QByteArray RandomToken();

} // namespace web
