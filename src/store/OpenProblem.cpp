/*
 * Turns a log that failed to open into advice and shows the problems of a start-up. OpenAdvice
 * checks the file itself, from the plainest cause to the least plain, and uses the database's
 * reason only when no file check decides. TellOpenProblems picks one box per problem, by its kind.
 */
#include "store/OpenProblem.h"

#include "platform/ErrorReport.h"
#include "platform/MessageBoxes.h"

#include <QFile>
#include <QFileInfo>

namespace store {

namespace {

// Every database page size is a power of two from 512 bytes up, and a database file holds
// whole pages: a file of another length cannot be a log, whatever the password.
constexpr qint64 kSmallestPage = 512;

} // namespace

QString MissingLogAdvice(const QString& path) {
    return QStringLiteral("make one with drenavo-mkdb %1, or name another with --db").arg(path);
}

QString OpenAdvice(const QString& path, const QString& reason) {
    const QFileInfo file(path);
    if (!file.exists()) return QStringLiteral("there is no log there: ") + MissingLogAdvice(path);
    if (file.isDir()) return QStringLiteral("that is a folder, not a log");
    if (file.size() == 0) return QStringLiteral("the file is empty: it is not a log");
    // A plain database starts with this 16-byte header. When the file cannot be opened here, the
    // check falls through to the readability test below.
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("the file is a database without encryption, not a log");
    if (!file.isReadable()) return QStringLiteral("the file cannot be read: check its permissions");
    // Other database reasons get no advice; only the text that means either a wrong key or not a
    // database is narrowed further.
    if (!reason.contains(QStringLiteral("not a database"))) return {};
    // E.g. a 1000-byte file leaves 488 over 512, so no database has that length; 4096 bytes
    // divides evenly and falls through to the password case.
    if (file.size() % kSmallestPage != 0)
        return QStringLiteral("the file is not a log (its length is no whole number of database "
                              "pages)");
    return QStringLiteral("the password setting (DRENAVO_DB_PASSWORD, or password in "
                          "[database] of the settings file) is not this log's, or the file is "
                          "not a log");
}

void TellOpenProblems(const QList<OpenProblem>& problems) {
    for (const OpenProblem& problem : problems) {
        if (problem.kind == OpenProblem::Kind::CannotConnect)
            platform::ShowPlainMessage(QStringLiteral("connection database failed!"),
                                       problem.details);
        else
            platform::ShowErrorReport(problem.reason, problem.details);
    }
}

} // namespace store
