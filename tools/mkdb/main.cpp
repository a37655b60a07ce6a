// mkdb [--if-missing] PATH
// Creates the encrypted reading log the program ships with: the Drenavo table of readings and
// the PowerCfg table of settings, keyed with the database password setting. An existing file
// is never touched: it holds the user's log.
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <sqlite3.h>

namespace {

const char* const kSchema = "PRAGMA journal_mode=WAL;"
                            "create table Drenavo (ID integer, VolVal text, CurVal text,"
                            " PowVal text, TestDate text);"
                            "create table PowerCfg (ID integer primary key, Name text,"
                            " Value text);";

int Fail(const QString& text) {
    std::fprintf(stderr, "mkdb: %s\n", qPrintable(text));
    return 1;
}

// Builds the database in the (empty) file at path. Returns an error text, empty on success.
QString BuildDatabase(const QString& path, const QString& password) {
    sqlite3* db = nullptr;
    QString error;
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        const QByteArray key = password.toUtf8();
        char* message = nullptr;
        if (sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK ||
            sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK)
            error = QString::fromUtf8(message != nullptr ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
    } else {
        error = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    }
    if (sqlite3_close(db) != SQLITE_OK && error.isEmpty())
        error = QString::fromUtf8(sqlite3_errmsg(db));
    return error;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool ifMissing = args.removeAll(QStringLiteral("--if-missing")) > 0;
    if (args.size() != 1 || args.first().startsWith(QStringLiteral("--"))) {
        std::fprintf(stderr, "usage: mkdb [--if-missing] PATH\n");
        return 2;
    }
    const QFileInfo target(args.first());
    const QString path = target.absoluteFilePath();
    if (target.exists() || target.isSymLink()) {
        if (ifMissing) return 0;
        return Fail(QStringLiteral("%1 already exists and is left as it is").arg(path));
    }
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder)) return Fail(QStringLiteral("cannot create folder %1").arg(folder));

    // Built under a temporary name and renamed only when complete, so that an interrupted run
    // never leaves a half-made file under the real name.
    QTemporaryFile scratch(folder + QStringLiteral("/.mkdb-XXXXXX"));
    if (!scratch.open())
        return Fail(
            QStringLiteral("cannot create a file in %1: %2").arg(folder, scratch.errorString()));
    scratch.close();
    const QString error = BuildDatabase(
        scratch.fileName(), platform::ReadSetting(QStringLiteral("database/password"),
                                                  "DRENAVO_DB_PASSWORD", QStringLiteral("quilt")));
    if (!error.isEmpty()) return Fail(QStringLiteral("cannot create %1: %2").arg(path, error));

    // Rename never replaces an existing file: another run may have made it meanwhile.
    if (!QFile::rename(scratch.fileName(), path)) {
        if (ifMissing && QFileInfo::exists(path)) return 0;
        return Fail(QStringLiteral("cannot create %1: it appeared meanwhile or the folder "
                                   "refused the rename")
                        .arg(path));
    }
    scratch.setAutoRemove(false);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    return 0;
}
