#include "LogCheck.h"

#include "DatabaseError.h"
#include "Statement.h"

#include <QFile>
#include <QFileInfo>
#include <pthread.h>
#include <sched.h>
#include <sqlite3.h>

namespace store {

CheckVerdict CheckDatabase(sqlite3* db) {
    try {
        TStatement check(db, QStringLiteral("PRAGMA quick_check"));
        // Sound is one row "ok"; otherwise rows, or lines within a row, each naming a problem.
        QStringList problems;
        while (check.Step()) {
            const QString text = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(check.Handle(), 0)));
            for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
                if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("***")))
                    problems << line.trimmed();
        }
        if (problems.isEmpty()) return {CheckVerdict::Sound, {}};
        QString text = problems.first();
        if (problems.size() > 1)
            text += QStringLiteral(", and %1 more problems").arg(problems.size() - 1);
        return {CheckVerdict::Damaged, text};
    } catch (const EDatabaseError& error) {
        // A page that does not decrypt reads as "not a database".
        const int code = error.Code() & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            return {CheckVerdict::Damaged, error.Message()};
        return {CheckVerdict::Unknown, error.Message()};
    }
}

CheckVerdict TLogCheck::CheckFile(const QString& path, const QString& password) {
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return {CheckVerdict::Unknown, why};
    }
    const QByteArray key = password.toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    sqlite3_busy_timeout(db, 1000);
    {
        const std::lock_guard lock(mutex_);
        if (cancelled_) {
            sqlite3_close(db);
            return {CheckVerdict::Unknown, QStringLiteral("interrupted")};
        }
        db_ = db;
    }
    const CheckVerdict verdict = CheckDatabase(db);
    {
        const std::lock_guard lock(mutex_);
        db_ = nullptr;
    }
    sqlite3_close(db);
    return verdict;
}

TLogCheck::TLogCheck(QObject* parent) : QObject(parent) {
    qRegisterMetaType<store::CheckVerdict>();
}

TLogCheck::~TLogCheck() {
    Stop();
}

void TLogCheck::Stop() {
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (db_ != nullptr) sqlite3_interrupt(db_);
    }
    Join();
    const std::lock_guard lock(mutex_);
    cancelled_ = false;
}

void TLogCheck::Join() {
    if (thread_.joinable()) thread_.join();
}

bool TLogCheck::Running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

bool TLogCheck::Start(const QString& path, const QString& password, quint64 tag) {
    if (Running()) return false;
    Join();
    {
        const std::lock_guard lock(mutex_);
        running_ = true;
    }
    thread_ = std::thread([this, path, password, tag] {
        // Reading and decrypting every page of a long log takes a core for a second or more:
        // it gets the processor only when the poll and the windows leave it idle.
        const sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        const CheckVerdict verdict = CheckFile(path, password);
        {
            const std::lock_guard lock(mutex_);
            running_ = false;
        }
        // Queued to this object's thread; dropped by Qt if this object is gone by then.
        emit Finished(verdict, tag);
    });
    return true;
}

} // namespace store
