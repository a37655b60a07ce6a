/*
 * Makes new encrypted logs and supplies the password setting. CreateLogFile checks the password
 * and the target, then makes a scratch file in the target's folder with owner-only permissions.
 * BuildDatabase keys that file and writes both schemas into it. The scratch file is then renamed
 * to the real name. Any failure before the rename leaves the scratch file to QTemporaryFile's
 * auto-remove, so only a complete database ever appears under the log's name.
 */
#include "store/LogFile.h"

#include "platform/PathText.h"
#include "platform/Settings.h"
#include "store/KeptCount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sqlite3.h>

namespace store {

namespace {

// WAL is set first, while the file is still empty. Drenavo's ID is a plain column, not the rowid,
// so its rows are ordered by SQLite's own rowid.
const char* const kSchema = "PRAGMA journal_mode=WAL;"
                            "create table Drenavo (ID integer, VolVal text, CurVal text,"
                            " PowVal text, TestDate text);"
                            "create table PowerCfg (ID integer primary key, Name text,"
                            " Value text);";

// Builds the database in the (empty) file at path. Returns an error text, empty on success.
QString BuildDatabase(const QString& path, const QString& password) {
    sqlite3* db = nullptr;
    QString error;
    const QByteArray name = QFile::encodeName(path);
    // No SQLITE_OPEN_CREATE flag: the file must already exist, and the scratch file made by the
    // caller is that file.
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        const QByteArray key = password.toUtf8();
        char* message = nullptr;
        // The key is set before any statement, so the schema is written encrypted. The || chain
        // stops at the first failure. The text comes from sqlite3_exec's message when it has one;
        // otherwise, as when sqlite3_key failed, it comes from sqlite3_errmsg.
        if (sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK ||
            sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK ||
            sqlite3_exec(db, kKeptCountSchema, nullptr, nullptr, &message) != SQLITE_OK)
            error = QString::fromUtf8(message != nullptr ? message : sqlite3_errmsg(db));
        // Frees the message of whichever exec failed; sqlite3_free does nothing with a null
        // pointer.
        sqlite3_free(message);
    } else {
        error = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    }
    // Runs even when the open failed, because the open can still hand back a handle. A close error
    // is reported only when nothing failed earlier.
    if (sqlite3_close(db) != SQLITE_OK && error.isEmpty())
        error = QString::fromUtf8(sqlite3_errmsg(db));
    return error;
}

NewLog Failure(const QString& text) {
    return {NewLog::Failed, text};
}

} // namespace

NewLog CreateLogFile(const QString& path, const QString& password) {
    const QFileInfo target(path);
    const QString absolute = target.absoluteFilePath();
    // Checked before anything touches the file system.
    if (password.isEmpty()) return Failure(EmptyPasswordProblem());
    // isSymLink also catches a dangling link, for which exists() is false.
    if (target.exists() || target.isSymLink()) return {NewLog::AlreadyThere, {}};
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder))
        return Failure(QStringLiteral("cannot create folder %1").arg(folder));

    // The scratch file sits in the target's own folder, so the rename stays within one file
    // system; QTemporaryFile fills in the X's.
    QTemporaryFile scratch(folder + QStringLiteral("/.mkdb-XXXXXX"));
    if (!scratch.open())
        return Failure(
            QStringLiteral("cannot create a file in %1: %2").arg(folder, scratch.errorString()));
    // The contents are encrypted, but a log is its user's own; the database gives its
    // write-ahead files the same permissions.
    if (!scratch.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                QFile::WriteUser))
        return Failure(QStringLiteral("cannot restrict %1 to its owner: %2")
                           .arg(scratch.fileName(), scratch.errorString()));
    // Closes Qt's handle so that SQLite opens the file alone; the file itself stays until the
    // destructor, while auto-remove is still on.
    scratch.close();
    const QString error = BuildDatabase(scratch.fileName(), password);
    if (!error.isEmpty())
        return Failure(QStringLiteral("cannot create %1: %2").arg(absolute, error));

    // Rename never replaces an existing file: another run may have made it meanwhile.
    if (!QFile::rename(scratch.fileName(), absolute)) {
        // The target appeared meanwhile: the other run's log stands, and this scratch file is
        // removed on return.
        if (QFileInfo::exists(absolute)) return {NewLog::AlreadyThere, {}};
        return Failure(
            QStringLiteral("cannot create %1: the folder refused the rename").arg(absolute));
    }
    // The file now lives under the real name, so the destructor must not try to remove the scratch
    // name.
    scratch.setAutoRemove(false);
    return {NewLog::Created, {}};
}

QString LogPassword() {
    return platform::ReadSetting(QStringLiteral("database/password"), "DRENAVO_DB_PASSWORD",
                                 QStringLiteral("quilt"));
}

// Names the settings file's path in the text, so the user can find where to set the password.
QString EmptyPasswordProblem() {
    return QStringLiteral("the database password setting is empty: set DRENAVO_DB_PASSWORD, or "
                          "password in the [database] group of the settings file %1, to the "
                          "log's password (unset, it is the built-in default)")
        .arg(platform::QuotedPath(platform::SettingsFilePath()));
}

} // namespace store
