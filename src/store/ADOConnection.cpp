#include "store/ADOConnection.h"

#include "store/CustomADODataSet.h"
#include "store/DatabaseError.h"
#include "store/LogFile.h"
#include "store/Statement.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool NeedsQuotes(const QString& value) {
    return value.contains(u';') || value.contains(u'"') || value.startsWith(u' ') ||
           value.endsWith(u' ');
}

// Reads the value of one "Key=Value" pair starting at pos; a value may be quoted with double
// quotes, a doubled quote standing for one.
QString ReadValue(const QString& text, qsizetype& pos) {
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    QString value;
    if (pos < text.size() && text[pos] == u'"') {
        for (++pos; pos < text.size(); ++pos) {
            if (text[pos] == u'"') {
                if (pos + 1 < text.size() && text[pos + 1] == u'"') {
                    value += u'"';
                    ++pos;
                    continue;
                }
                ++pos;
                break;
            }
            value += text[pos];
        }
        while (pos < text.size() && text[pos] != u';')
            ++pos;
        return value;
    }
    while (pos < text.size() && text[pos] != u';')
        value += text[pos++];
    return value.trimmed();
}

// An encrypted database's salt; the plain header of an unencrypted one is the same in every
// file and tells nothing.
constexpr int kHeaderBytes = 16;

// Read through the database's own handle on the file: opening and closing a descriptor of our
// own on it would drop every lock this process holds on the file (POSIX record locks belong to
// the process and the file, and go with any close), and another program could then copy into
// the file or cut its write-ahead log short under this connection.
QByteArray FileHeader(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return {};
    QByteArray header(kHeaderBytes, '\0');
    const int rc = file->pMethods->xRead(file, header.data(), kHeaderBytes, 0);
    // A short read fills the rest with zeros, which no salt of a log is.
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return {};
    return header;
}

} // namespace

TADOConnection::TADOConnection(QObject* owner) : QObject(owner) {}

TADOConnection::~TADOConnection() {
    Disconnect();
    for (TCustomADODataSet* dataSet : std::as_const(dataSets_))
        dataSet->connection_ = nullptr;
}

QString TADOConnection::ConnectionStringFor(const QString& path) {
    if (!NeedsQuotes(path)) return QStringLiteral("Data Source=") + path;
    QString quoted = path;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return QStringLiteral("Data Source=\"") + quoted + u'"';
}

void TADOConnection::SetConnectionString(const QString& text) {
    if (text == connectionString_) return;
    Disconnect();
    connectionString_ = text;
}

QString TADOConnection::DataSource() const {
    const QString& text = connectionString_;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype equals = text.indexOf(u'=', pos);
        if (equals < 0) break;
        const QString key = text.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        const QString value = ReadValue(text, pos);
        ++pos; // the semicolon
        if (key.compare(QStringLiteral("Data Source"), Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

void TADOConnection::SetConnected(bool on) {
    if (on == Connected()) return;
    if (on)
        Connect();
    else
        Disconnect();
}

void TADOConnection::Connect() {
    const QString path = DataSource();
    if (path.isEmpty())
        throw EDatabaseError(QStringLiteral("The connection string names no database file"));
    if (password_.isEmpty()) throw EDatabaseError(store::EmptyPasswordProblem());
    // An absolute path can never be read as a URI.
    const QByteArray fileName = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // A file this process may not write is opened as unchanging. An ordinary read-only
    // connection would leave the shared-memory index and the write-ahead log behind with the
    // file's read-only mode, and they would keep the log unwritable even after the file
    // itself was made writable again.
    const bool readOnly = ::faccessat(AT_FDCWD, fileName.constData(), W_OK, AT_EACCESS) != 0 &&
                          (errno == EACCES || errno == EROFS);
    QByteArray target = fileName;
    int flags = SQLITE_OPEN_READWRITE;
    if (readOnly) {
        target = "file:" + fileName.toPercentEncoding("/") + "?immutable=1";
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(target.constData(), &db, flags, nullptr);
    try {
        if (rc != SQLITE_OK) TStatement::RaiseLastError(db);
        sqlite3_busy_timeout(db, busyTimeoutMs_);
        const QByteArray key = password_.toUtf8();
        if (sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK)
            TStatement::RaiseLastError(db);
        // A wrong key only shows when the first page is read. A file without a single table
        // (empty, or never made a database) is no log either: it would otherwise be taken for a
        // new database, and the switch to a write-ahead log below would write a header into it.
        if (TStatement::QueryNumber(db, QStringLiteral("select count(*) from sqlite_master")) == 0)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB)), SQLITE_NOTADB);
        if (!readOnly) {
            // Each commit is synced to the log before it returns: a row reported as written
            // survives a killed process or a power cut.
            TStatement(db, QStringLiteral("PRAGMA journal_mode=WAL")).Step();
            TStatement(db, QStringLiteral("PRAGMA synchronous=FULL")).Step();
        }
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    struct stat file {};
    if (::stat(fileName.constData(), &file) == 0) {
        fileDevice_ = quint64(file.st_dev);
        fileInode_ = quint64(file.st_ino);
    }
    // Read after the first statement: the header is on disk by now.
    header_ = FileHeader(db);
    fileName_ = fileName;
    readOnly_ = readOnly || sqlite3_db_readonly(db, "main") == 1;
    db_ = db;
    ++session_;
}

void TADOConnection::Disconnect() {
    if (db_ == nullptr) return;
    const QList<TCustomADODataSet*> dataSets = dataSets_;
    for (TCustomADODataSet* dataSet : dataSets)
        dataSet->Close();
    CloseHandle();
}

void TADOConnection::CloseHandle() {
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void TADOConnection::SetBusyTimeout(int ms) {
    busyTimeoutMs_ = ms;
    if (db_ != nullptr) sqlite3_busy_timeout(db_, ms);
}

bool TADOConnection::Stale() const {
    if (db_ == nullptr) return false;
    struct stat file {};
    if (::stat(fileName_.constData(), &file) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (quint64(file.st_dev) != fileDevice_ || quint64(file.st_ino) != fileInode_) return true;
    if (OverwrittenInPlace()) return true;
    // Checked with the effective identity, the one the database's own open is judged by.
    return readOnly_ && ::faccessat(AT_FDCWD, fileName_.constData(), W_OK, AT_EACCESS) == 0;
}

bool TADOConnection::OverwrittenInPlace() const {
    if (db_ == nullptr || header_.size() < kHeaderBytes) return false;
    // Another file at the path (deleted, renamed, replaced by a rename) is Stale's other case.
    struct stat file {};
    if (::stat(fileName_.constData(), &file) != 0 || quint64(file.st_dev) != fileDevice_ ||
        quint64(file.st_ino) != fileInode_)
        return false;
    // A file cut short or emptied in place counts too.
    const QByteArray now = FileHeader(db_);
    return !now.isEmpty() && now != header_;
}

void TADOConnection::Reconnect() {
    if (OverwrittenInPlace()) {
        Abandon();
    } else if (db_ != nullptr) {
        // The old file is closed first: closing checkpoints its write-ahead log into it and
        // removes that log, which would otherwise be taken for the new file's own.
        CloseHandle();
    }
    Connect();
}

void TADOConnection::Abandon() {
    if (db_ == nullptr) return;
    // Closing the last connection copies the write-ahead log into the file, which would write
    // the old file's pages into the new one and damage it, and this version of the database
    // has no switch to skip that copy. So every descriptor this process holds on the file is
    // pointed at /dev/null first: the copy goes nowhere. The log itself is moved aside before
    // the close, which would otherwise remove it by its name.
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (DIR* fds = ::opendir("/proc/self/fd"); fds != nullptr && nowhere >= 0) {
        while (const dirent* entry = ::readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            struct stat file {};
            if (fd == nowhere || fd == ::dirfd(fds) || ::fstat(fd, &file) != 0) continue;
            if (S_ISREG(file.st_mode) && quint64(file.st_dev) == fileDevice_ &&
                quint64(file.st_ino) == fileInode_)
                ::dup3(nowhere, fd, O_CLOEXEC);
        }
        ::closedir(fds);
    }
    if (nowhere >= 0) ::close(nowhere);
    const QByteArray wal = fileName_ + "-wal";
    if (::access(wal.constData(), F_OK) == 0)
        ::rename(wal.constData(), (wal + ".overwritten").constData());
    // The data sets keep the rows they hold, as for Reconnect.
    CloseHandle();
    ::unlink((fileName_ + "-shm").constData());
}

bool TADOConnection::Checkpoint() {
    if (db_ == nullptr) return false;
    int logFrames = 0;
    int copiedFrames = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                             &copiedFrames);
    return rc == SQLITE_OK && logFrames == copiedFrames;
}

void TADOConnection::Attach(TCustomADODataSet* dataSet) {
    if (!dataSets_.contains(dataSet)) dataSets_.append(dataSet);
}

void TADOConnection::Detach(TCustomADODataSet* dataSet) {
    dataSets_.removeAll(dataSet);
}

bool TADOConnection::InTransaction() const {
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}
