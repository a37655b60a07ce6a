#include "LogInfo.h"

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "BoxPresenter.h"
#include "DataModdulADO.h"

#include <QFileInfo>
#include <memory>

namespace cli {

namespace {

QString TestDateAt(TADOConnection* connection, const QString& order) {
    TADOQuery query;
    query.SetConnection(connection);
    query.SetSQL(
        QStringLiteral("select TestDate from Drenavo order by rowid %1 limit 1").arg(order));
    query.Open();
    const QString date = query.IsEmpty() ? QString() : query.Field(0).toString();
    query.Close();
    return date;
}

qint64 CountRows(TADOConnection* connection) {
    TADOQuery query;
    query.SetConnection(connection);
    query.SetSQL(QStringLiteral("select count(*) from Drenavo"));
    query.Open();
    const qint64 rows = query.Field(0).toLongLong();
    query.Close();
    return rows;
}

// What a box of the data module says about the log, as the end of one line: its details (the
// file's state and the database's reason) when it has them, else its text.
QString ReasonOf(const platform::BoxRequest& box, const QString& path) {
    if (box.details.isEmpty()) return box.text;
    QStringList parts;
    for (QString line : box.details.split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        const QString file = QStringLiteral("Database file: ") + path;
        if (line.startsWith(file)) line = line.mid(file.size()).trimmed();
        if (line.startsWith(QStringLiteral("Reason: "))) line = line.mid(8);
        if (line.startsWith(u'(') && line.endsWith(u')')) line = line.mid(1, line.size() - 2);
        if (!line.isEmpty()) parts << line;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

std::unique_ptr<TDataModdulADO> OpenStore(QString* error) {
    const QString path = TDataModdulADO::DatabasePath();
    QStringList told;
    platform::BoxPresenter previous =
        platform::SetBoxPresenter([&told, &path](const platform::BoxRequest& box) {
            told << ReasonOf(box, path);
            return false;
        });
    auto store = std::make_unique<TDataModdulADO>();
    platform::SetBoxPresenter(std::move(previous));
    if (!store->ADOConnection1->Connected()) {
        *error = QStringLiteral("cannot open the log %1: %2")
                     .arg(path, told.isEmpty() ? QStringLiteral("unknown error") : told.first());
        return nullptr;
    }
    return store;
}

bool ReadLogFacts(LogFacts* facts, QString* error) {
    facts->path = TDataModdulADO::DatabasePath();
    const QFileInfo file(facts->path);
    if (!file.exists()) {
        *error = QStringLiteral("no log at %1").arg(facts->path);
        return false;
    }
    facts->bytes = file.size();
    const std::unique_ptr<TDataModdulADO> store = OpenStore(error);
    if (!store) return false;
    // A damaged log is a failure of this command, not a log of some rows.
    if (store->LogDamaged()) {
        *error = QStringLiteral("the log %1 is damaged (%2); nothing more is written to it")
                     .arg(facts->path, store->LogDamage());
        return false;
    }
    try {
        // Counted here rather than through the store's count, which gives 0 for a log it
        // cannot read.
        facts->rows = CountRows(store->ADOConnection1);
        facts->firstDate = TestDateAt(store->ADOConnection1, QStringLiteral("asc"));
        facts->lastDate = TestDateAt(store->ADOConnection1, QStringLiteral("desc"));
    } catch (const std::exception& e) {
        *error = QStringLiteral("cannot read the log %1: %2")
                     .arg(facts->path, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

QString LogFactsText(const LogFacts& f) {
    return QStringLiteral("log:        %1\n"
                          "rows:       %2\n"
                          "first date: %3\n"
                          "last date:  %4\n"
                          "file size:  %5 bytes\n")
        .arg(f.path)
        .arg(f.rows)
        .arg(f.firstDate.isEmpty() ? QStringLiteral("-") : f.firstDate,
             f.lastDate.isEmpty() ? QStringLiteral("-") : f.lastDate)
        .arg(f.bytes);
}

} // namespace cli
