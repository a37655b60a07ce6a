#include "store/LogCheck.h"

#include "platform/WorkerThread.h"
#include "platform/YieldToThePoll.h"
#include "store/DatabaseError.h"
#include "store/Statement.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace store {

namespace {

CheckVerdict VerdictOf(const EDatabaseError& error) {
    // A page that does not decrypt reads as "not a database".
    const int code = error.Code() & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return {CheckVerdict::Damaged, error.Message()};
    return {CheckVerdict::Unknown, error.Message()};
}

} // namespace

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
        return VerdictOf(error);
    }
}

CheckVerdict CheckWritePath(sqlite3* db) {
    try {
        QStringList tables;
        {
            TStatement schema(db, QStringLiteral("select name from sqlite_master where type = "
                                                 "'table' and name not like 'sqlite\\_%' "
                                                 "escape '\\'"));
            while (schema.Step())
                tables << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(schema.Handle(), 0)));
        }
        for (QString table : tables) {
            table.replace(u'"', QStringLiteral("\"\""));
            try {
                // A lone max() is looked up along the right edge of the table's tree.
                TStatement(db, QStringLiteral("select max(rowid) from \"%1\"").arg(table)).Step();
            } catch (const EDatabaseError& error) {
                // A table without rowids says nothing of the file; the whole look covers it.
                const CheckVerdict verdict = VerdictOf(error);
                if (verdict.kind == CheckVerdict::Damaged) return verdict;
            }
        }
        return {CheckVerdict::Sound, {}};
    } catch (const EDatabaseError& error) {
        return VerdictOf(error);
    }
}

namespace {

CheckVerdict CheckFile(const QString& path, const QString& password,
                       const platform::WorkerThread::Control& control) {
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
    // The look reads each page once: a cache of the default 2 MB only held that much more of
    // the program's memory for seconds every checkpoint, and the look took as long with 256 KB.
    sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    // Only ever a reader: its close must never remove the write-ahead log. Were the file
    // replaced meanwhile, that would remove the -wal of the log now at the path, with the rows
    // the program has just written into it.
    int keepWal = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keepWal);
    // An interrupt that came before this point cuts the check short at its first step.
    control.SetInterrupt([db] { sqlite3_interrupt(db); });
    const CheckVerdict verdict =
        control.Stopping() ? CheckVerdict{CheckVerdict::Unknown, QStringLiteral("interrupted")}
                           : CheckDatabase(db);
    control.SetInterrupt({});
    sqlite3_close(db);
    return verdict;
}

} // namespace

TLogCheck::TLogCheck(QObject* parent)
    : QObject(parent),
      worker_(std::make_unique<platform::WorkerThread>(this, QStringLiteral("logcheck"))) {
    qRegisterMetaType<store::CheckVerdict>();
}

TLogCheck::~TLogCheck() {
    // Nobody waits for it: it lets go of everything it holds by itself, and its verdict is
    // dropped.
    worker_->Stop(0);
}

bool TLogCheck::Running() const {
    return worker_->Running();
}

void TLogCheck::Interrupt() {
    worker_->RequestStop();
}

bool TLogCheck::WaitUntilIdle(int ms) const {
    return worker_->WaitUntil([this] { return !Running(); }, ms);
}

bool TLogCheck::Start(const QString& path, const QString& password, quint64 tag) {
    return worker_->Start([this, path, password, tag](const platform::WorkerThread::Control& c) {
        // A look through a long log takes seconds of a processor, every checkpoint of a run.
        platform::YieldToThePoll();
        const CheckVerdict verdict = CheckFile(path, password, c);
        c.Post([this, verdict, tag] { emit Finished(verdict, tag); });
    });
}

} // namespace store
