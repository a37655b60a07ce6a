/*
 * Builds the lab tests' fixtures. CentralStore starts a PostgreSQL cluster, creates and migrates
 * the "lab" database and registers stations, stopping at the first failing step with its reason in
 * error_ and ready_ left false. Its queries run as the superuser on "lab". OutboxLog creates an
 * encrypted log in a temporary folder keyed with one fixed password, and OpenerFor hands out
 * factories for new connections to such a log. The remaining functions build option sets, readings
 * and run endings with fixed, reproducible values.
 */
#include "LabKit.h"

#include "central/Connection.h"
#include "central/Migration.h"
#include "store/ADOConnection.h"
#include "store/LogFile.h"

#include <QTimeZone>
#include <stdexcept>

namespace labkit {

namespace {
const QString kPassword = QStringLiteral("lab-test-key");
}

CentralStore::CentralStore(const QStringList& stations, int schema, bool replicated)
    : cluster_(false, replicated) {
    // An empty reason means a cluster can be started here.
    if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) {
        error_ = why;
        return;
    }
    if (!cluster_.Start()) {
        error_ = cluster_.Error();
        return;
    }
    try {
        cluster_.CreateDatabase(QStringLiteral("lab"));
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        return;
    }
    central::Connection c;
    if (const platform::Status open = c.Open(AdminConninfo(), QStringLiteral("labkit"), 10000);
        !open) {
        error_ = open.problem().Text();
        return;
    }
    if (const auto migrated = central::Migrate(c, schema); !migrated) {
        error_ = migrated.problem().Text();
        return;
    }
    // Each station is added with its name as both arguments; the first failure leaves later
    // stations unregistered.
    for (const QString& s : stations)
        if (const platform::Status added = central::AddStation(c, s, s); !added) {
            error_ = added.problem().Text();
            return;
        }
    ready_ = true;
}

QString CentralStore::StationConninfo(const QString& station) const {
    return cluster_.Conninfo(station, QStringLiteral("lab"));
}

QString CentralStore::AdminConninfo() const {
    return cluster_.Conninfo(QStringLiteral("postgres"), QStringLiteral("lab"));
}

QList<QStringList> CentralStore::Query(const QString& sql) const {
    return cluster_.Query(sql, QStringLiteral("lab"));
}

QList<central::ReadingRow> CentralStore::Readings(const QUuid& run, const QString& station) const {
    // Times as epoch milliseconds and numbers with every digit, so that a comparison is exact.
    const auto rows = Query(
        QStringLiteral(
            "SET extra_float_digits = 3; SELECT seq, (extract(epoch FROM at) * 1000)::bigint, "
            "current_a, voltage_v, power_w FROM lab.reading WHERE run_id = '%1' AND ('%2' = '' OR "
            "station = '%2') ORDER BY seq")
            .arg(run.toString(QUuid::WithoutBraces), station));
    QList<central::ReadingRow> out;
    for (const QStringList& r : rows)
        out << central::ReadingRow{run,
                                   r[0].toLongLong(),
                                   QDateTime::fromMSecsSinceEpoch(r[1].toLongLong(), Qt::UTC),
                                   r[2].toDouble(),
                                   r[3].toDouble(),
                                   r[4].toDouble()};
    return out;
}

std::int64_t CentralStore::Count(const QString& table) const {
    // An empty result gives an empty string, which converts to 0.
    return Query(QStringLiteral("SELECT count(*) FROM lab.%1").arg(table))
        .value(0)
        .value(0)
        .toLongLong();
}

OutboxLog::OutboxLog() {
    const store::NewLog made = store::CreateLogFile(Path(), kPassword);
    // Any outcome other than Created, including failure, leaves the log not ready.
    ready_ = made.outcome == store::NewLog::Created;
}

QString OutboxLog::Password() {
    return kPassword;
}

QString OutboxLog::Path() const {
    return dir_.filePath(QStringLiteral("Drenavo.mdb"));
}

lab::LogOpener OutboxLog::Opener() const {
    return OpenerFor(Path());
}

lab::LogOpener OpenerFor(const QString& path) {
    // The path is captured by value, so the factory outlives the caller's string; each call
    // returns a new, unopened connection with the login prompt off.
    return [path] {
        auto c = std::make_unique<TADOConnection>();
        c->SetConnectionString(TADOConnection::ConnectionStringFor(path));
        c->SetPassword(kPassword);
        c->SetLoginPrompt(false);
        return c;
    };
}

std::unique_ptr<TADOConnection> OutboxLog::Open() const {
    // Calls the factory, then opens the connection it returned.
    auto c = Opener()();
    c->Open();
    return c;
}

central::Uploader::Options QuickUploads() {
    central::Uploader::Options o;
    o.periodMs = 200;
    o.retryMinMs = 100;
    o.retryMaxMs = 500;
    o.statementTimeoutMs = 5000;
    o.connectTimeoutMs = 3000;
    return o;
}

run::Reading Taken(std::int64_t index, const frames::ReplyFields& raw, const QDateTime& at,
                   double ah, double wh) {
    return {
        .index = index, .fields = raw, .at = at, .logged = true, .ampHours = ah, .wattHours = wh};
}

run::EndInfo Ended(run::EndReason reason, const QDateTime& at, double ah, double wh,
                   std::int64_t readings) {
    return {.reason = reason,
            .wasPolling = true,
            .at = at,
            .ampHours = ah,
            .wattHours = wh,
            .readings = readings};
}

central::ReadingRow Reading(const QUuid& run, std::int64_t seq, const QDateTime& start, int gapMs) {
    // Raw values as the load sends them: mA, mV, tenths of a watt.
    const int ma = 1000 + int(seq % 997);
    const int mv = 12000 - int(seq % 4001);
    const int dw = int((qint64(ma) * mv) / 100000);
    return central::ReadingRow{run,         seq,         start.addMSecs(seq * gapMs).toUTC(),
                               ma / 1000.0, mv / 1000.0, dw / 10.0};
}

} // namespace labkit
