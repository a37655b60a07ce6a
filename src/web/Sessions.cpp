/*
 * Keeps sessions in memory keyed by a random token, each with its own random CSRF token and a
 * fixed expiry, and throttles logins per user and per address. Callers hand in monotonic
 * milliseconds. Expired sessions are pruned whenever one is opened and when a lookup finds one
 * expired. The throttle lets three failures pass, then doubles a wait counted from the last
 * failure up to 15 minutes, and a success wipes both records.
 */
#include "web/Sessions.h"

#include <QRandomGenerator>
#include <algorithm>

namespace web {

QByteArray RandomToken() {
    // 32 bytes are exactly eight 32-bit words, the unit generate writes; unpadded base64url turns
    // them into 43 characters usable in a cookie or header.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray Sessions::Open(const QString& user, bool supervisor, qint64 nowMs) {
    // Expired sessions go whenever a new one comes, so the table never grows past the live ones.
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->expiresMs <= nowMs ? sessions_.erase(it) : std::next(it);
    const QByteArray token = RandomToken();
    // Session and CSRF tokens are drawn separately, so neither follows from the other; the expiry
    // is set here and not extended by use.
    sessions_.insert(token, Session{user, supervisor, RandomToken(), nowMs + lifetimeMs_});
    return token;
}

std::optional<Session> Sessions::Find(const QByteArray& token, qint64 nowMs) {
    const auto it = sessions_.constFind(token);
    if (token.isEmpty() || it == sessions_.constEnd()) return std::nullopt;
    // An expired session is erased on sight, so a later Find with the same token fails at the
    // lookup.
    if (it->expiresMs <= nowMs) {
        sessions_.erase(it);
        return std::nullopt;
    }
    return *it;
}

void Sessions::Close(const QByteArray& token) {
    sessions_.remove(token);
}

bool Sessions::CsrfMatches(const Session& s, const QByteArray& given) {
    // Only the length check returns early; the loop visits every byte, so the time taken does not
    // show how many leading bytes agree.
    if (s.csrf.isEmpty() || given.size() != s.csrf.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ s.csrf[i]);
    return diff == 0;
}

qint64 LoginThrottle::PauseAfter(int failures) {
    if (failures < kFreeFailures) return 0;
    const int doublings = std::min(failures - kFreeFailures, 20);
    // Example: 3 failures wait 2 s, 4 wait 4 s, 11 wait 512 s, and from 12 on the shift exceeds 15
    // minutes and the cap applies; capping doublings at 20 keeps the shift far from overflow.
    return std::min(kLongestPauseMs, kFirstPauseMs << doublings);
}

qint64 LoginThrottle::WaitOf(const QHash<QString, Record>& table, const QString& key,
                             qint64 nowMs) const {
    const auto it = table.constFind(key);
    if (it == table.constEnd()) return 0;
    // The pause counts from the last failure, so once it has passed the wait is 0.
    return std::max<qint64>(0, it->lastMs + PauseAfter(it->failures) - nowMs);
}

qint64 LoginThrottle::WaitMs(const QString& user, const QString& address, qint64 nowMs) const {
    // The longer of the two waits applies, so many users tried from one address, or one user from
    // many addresses, are slowed alike.
    return std::max(WaitOf(byUser_, user, nowMs), WaitOf(byAddress_, address, nowMs));
}

void LoginThrottle::Failed(const QString& user, const QString& address, qint64 nowMs) {
    for (auto [table, key] : {std::pair{&byUser_, user}, std::pair{&byAddress_, address}}) {
        // operator[] creates a zeroed record on a first failure.
        Record& r = (*table)[key];
        // A record quiet for a day starts over.
        if (nowMs - r.lastMs > 24LL * 3600 * 1000) r.failures = 0;
        ++r.failures;
        r.lastMs = nowMs;
    }
}

void LoginThrottle::Succeeded(const QString& user, const QString& address) {
    // The whole user record goes, including failures counted for that user from other addresses.
    byUser_.remove(user);
    byAddress_.remove(address);
}

} // namespace web
