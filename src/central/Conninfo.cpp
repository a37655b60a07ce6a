/*
 * Reads libpq connection settings without connecting. PQconninfoParse turns the text into option
 * records, and from these the file tells whether the text parses, whether it carries a password,
 * and where it points. A setting's servers are held as three parallel lists (host, hostaddr,
 * port), split at commas. StartingAt rotates those lists and ServerIndex finds a reached server in
 * them, so a caller can begin the next attempt after a failed server. ParamsFor builds the keyword
 * and value lists for a connect: the program's defaults, then the text, then an optional server
 * order.
 */
#include "central/Conninfo.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <libpq-fe.h>
#include <memory>

namespace central {

namespace {

// options owns libpq's option array and frees it with PQconninfoFree; it is null when the text
// could not be parsed, and error then holds libpq's message, if it gave one.
struct Parsed {
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options{nullptr, PQconninfoFree};
    QString error;
};

Parsed Parse(const QString& conninfo) {
    Parsed p;
    char* err = nullptr;
    // The temporary UTF-8 copy lives until the end of this full expression, which is long enough
    // for the call. libpq allocates the error text, so it is copied into a QString and then
    // released with PQfreemem.
    p.options.reset(PQconninfoParse(conninfo.toUtf8().constData(), &err));
    if (err != nullptr) {
        p.error = QString::fromUtf8(err).trimmed();
        PQfreemem(err);
    }
    return p;
}

// The array ends at a record whose keyword is null. An option that is absent and one left unset
// both give an empty QString, so callers cannot tell them apart.
QString Value(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val != nullptr)
            return QString::fromUtf8(o->val);
    return {};
}

} // namespace

// A parsable text gives an empty answer. Otherwise libpq's message is rebuilt piece by piece: for
// example, x "dbnme" y "s3#t" becomes x "dbnme" y "...", because only the first quoted part is 1
// to 40 lowercase letters or underscores.
QString ConninfoProblem(const QString& conninfo) {
    const Parsed p = Parse(conninfo);
    if (p.options) return {};
    // libpq quotes the piece it could not read, which may be part of a password: keep only
    // quoted words that look like option names.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    static const QRegularExpression word(QStringLiteral("^[a-z_]{1,40}$"));
    // When libpq reports no reason, a fixed phrase stands in its place, so the result is never
    // empty for a text that fails.
    QString text = p.error.isEmpty() ? QStringLiteral("cannot be read") : p.error;
    QString out;
    qsizetype last = 0;
    // last marks where the previous quoted part ended, so the text between matches is copied
    // unchanged; the tail after the last match is appended below.
    for (auto it = quoted.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += word.match(m.captured(1)).hasMatch() ? m.captured(0) : QStringLiteral("\"...\"");
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// A text that cannot be parsed counts as holding no password, and so does password= given with an
// empty value, since Value returns empty for both.
bool ConninfoHasPassword(const QString& conninfo) {
    const Parsed p = Parse(conninfo);
    return p.options && !Value(p.options.get(), "password").isEmpty();
}

// Only the parts the text names are added. A service replaces the database name in the message.
// For example, host=db1,db2 port=5432 dbname=lab user=u gives "lab on db1:5432, db2:5432 as u".
QString DescribeConninfo(const QString& conninfo) {
    const Parsed p = Parse(conninfo);
    if (!p.options) return QStringLiteral("an unreadable connection setting");
    const QString service = Value(p.options.get(), "service");
    const QString db = Value(p.options.get(), "dbname");
    const QString host = Value(p.options.get(), "host");
    const QString port = Value(p.options.get(), "port");
    const QString user = Value(p.options.get(), "user");
    QString text = db.isEmpty() ? QStringLiteral("the default database") : db;
    if (!service.isEmpty()) text = QStringLiteral("service %1").arg(service);
    // Several servers: each with its own port, when the ports differ.
    const ServerList servers = ParseServers(host.toUtf8(), QByteArray(), port.toUtf8());
    // Ports are paired one to one when there are as many as hosts, shared when there is a single
    // one, and left out otherwise.
    if (servers.hosts.size() > 1) {
        QStringList each;
        for (int i = 0; i < servers.hosts.size(); ++i) {
            QString one = QString::fromUtf8(servers.hosts[i]);
            if (servers.ports.size() == servers.hosts.size())
                one += u':' + QString::fromUtf8(servers.ports[i]);
            else if (servers.ports.size() == 1)
                one += u':' + QString::fromUtf8(servers.ports[0]);
            each << one;
        }
        text += QStringLiteral(" on ") + each.join(QStringLiteral(", "));
    } else {
        // For a single host or none: "lab on db:5433", or "lab on port 5433" when the text names
        // only a port.
        if (!host.isEmpty()) text += QStringLiteral(" on %1").arg(host);
        if (!port.isEmpty())
            text += (host.isEmpty() ? QStringLiteral(" on port ") : QStringLiteral(":")) + port;
    }
    if (!user.isEmpty()) text += QStringLiteral(" as %1").arg(user);
    return text;
}

// The longer of hosts and hostaddrs, and at least 1, so a setting that names no server counts as
// one. This also keeps StartingAt and ServerIndex from dividing by or looping over zero.
int ServerList::Count() const {
    return int(std::max({hosts.size(), hostaddrs.size(), qsizetype(1)}));
}

ServerList ParseServers(const QByteArray& host, const QByteArray& hostaddr,
                        const QByteArray& port) {
    // libpq splits these lists at every comma: a host name or socket folder holds none.
    auto split = [](const QByteArray& list) {
        // Splitting an empty array would give one empty element. Returning an empty list keeps
        // "not given" apart from "one empty value".
        return list.isEmpty() ? QList<QByteArray>() : list.split(',');
    };
    return {split(host), split(hostaddr), split(port)};
}

ServerList StartingAt(const ServerList& servers, int first) {
    const int n = servers.Count();
    // Brings first into 0..n-1, also for negative numbers or numbers past the end. With n = 3,
    // first 4 becomes 1 and first -1 becomes 2.
    first = ((first % n) + n) % n;
    auto turn = [&](const QList<QByteArray>& list) {
        // A list holding one value for all servers, or none, applies to every server and stays as
        // it is. With hosts db1,db2,db3 and first 1, the hosts become db2,db3,db1.
        if (list.size() != n || first == 0) return list;
        return list.mid(first) + list.mid(0, first);
    };
    return {turn(servers.hosts), turn(servers.hostaddrs), turn(servers.ports)};
}

// The host comes from hosts when it has one entry per server, else from hostaddrs (value() gives
// empty when it is short). The port comes from the per-server list or the shared first one. An
// empty port on either side matches any port. The first match wins, so listed duplicates resolve
// to the earliest.
int ServerIndex(const ServerList& servers, const QByteArray& host, const QByteArray& port) {
    const int n = servers.Count();
    for (int i = 0; i < n; ++i) {
        const QByteArray h =
            servers.hosts.size() == n ? servers.hosts[i] : servers.hostaddrs.value(i);
        const QByteArray p = servers.ports.size() == n ? servers.ports[i] : servers.ports.value(0);
        if (h == host && (p.isEmpty() || port.isEmpty() || p == port)) return i;
    }
    return -1;
}

// The defaults come before the text, so the text, expanded from dbname, overrides them. The server
// lists from order come after the text, so they replace the text's own lists.
ConnectParams ParamsFor(const QString& conninfo, const QString& applicationName,
                        const ServerList* order) {
    ConnectParams p;
    auto add = [&](const char* k, const QByteArray& v) {
        p.keywords.append(k);
        p.values.append(v);
    };
    // connect_timeout is in seconds and tcp_user_timeout in milliseconds. The keep-alives start
    // after 10 s idle and send 3 probes 5 s apart, so a silent peer is given up after about 25 s;
    // unacknowledged data is given up after 20 s.
    add("connect_timeout", "10");
    add("keepalives", "1");
    add("keepalives_idle", "10");
    add("keepalives_interval", "5");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "20000");
    add("application_name", applicationName.toUtf8());
    // Expanded by libpq: what the text sets overrides the defaults above.
    add("dbname", conninfo.toUtf8());
    // Each list is joined back with commas. A list that is empty is left out, so the text's value,
    // or libpq's default, stands for it.
    if (order != nullptr) {
        if (!order->hosts.isEmpty()) add("host", order->hosts.join(','));
        if (!order->hostaddrs.isEmpty()) add("hostaddr", order->hostaddrs.join(','));
        if (!order->ports.isEmpty()) add("port", order->ports.join(','));
    }
    return p;
}

} // namespace central
