#include "store/LogCheck.h"

#include "store/DatabaseError.h"
#include "store/Statement.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace store {

// One check under way, shared by its thread and the object that started it.
struct TLogCheck::State {
    std::mutex mutex;
    TLogCheck* owner = nullptr; // null once the starter is gone: the verdict is dropped
    sqlite3* db = nullptr;      // the thread's connection while it reads, for an interrupt
    bool running = true;
    bool cancelled = false;
};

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
                TStatement(db, QStringLiteral("select max(rowid) from \"%1\"").arg(table))
                    .Step();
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

CheckVerdict CheckFile(const QString& path, const QString& password, TLogCheck::State& state) {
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
    // Only ever a reader: its close must never remove the write-ahead log. Were the file
    // replaced meanwhile, that would remove the -wal of the log now at the path, with the rows
    // the program has just written into it.
    int keepWal = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keepWal);
    {
        const std::lock_guard lock(state.mutex);
        if (state.cancelled) {
            sqlite3_close(db);
            return {CheckVerdict::Unknown, QStringLiteral("interrupted")};
        }
        state.db = db;
    }
    const CheckVerdict verdict = CheckDatabase(db);
    {
        const std::lock_guard lock(state.mutex);
        state.db = nullptr;
    }
    sqlite3_close(db);
    return verdict;
}

} // namespace

TLogCheck::TLogCheck(QObject* parent) : QObject(parent) {
    qRegisterMetaType<store::CheckVerdict>();
}

TLogCheck::~TLogCheck() {
    if (!current_) return;
    const std::lock_guard lock(current_->mutex);
    current_->owner = nullptr;
    current_->cancelled = true;
    if (current_->db != nullptr) sqlite3_interrupt(current_->db);
}

bool TLogCheck::Running() const {
    if (!current_) return false;
    const std::lock_guard lock(current_->mutex);
    return current_->running;
}

void TLogCheck::Interrupt() {
    if (!current_) return;
    const std::lock_guard lock(current_->mutex);
    current_->cancelled = true;
    if (current_->db != nullptr) sqlite3_interrupt(current_->db);
}

bool TLogCheck::WaitUntilIdle(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool TLogCheck::Start(const QString& path, const QString& password, quint64 tag) {
    if (Running()) return false;
    auto state = std::make_shared<State>();
    state->owner = this;
    current_ = state;
    // Detached: nobody waits for it, and it lets go of everything it holds by itself.
    std::thread([state, path, password, tag] {
        const CheckVerdict verdict = CheckFile(path, password, *state);
        const std::lock_guard lock(state->mutex);
        state->running = false;
        if (state->owner == nullptr) return;
        TLogCheck* owner = state->owner;
        // Queued to the owner's thread; dropped by Qt should the owner be gone by then.
        QMetaObject::invokeMethod(
            owner, [owner, verdict, tag] { emit owner->Finished(verdict, tag); },
            Qt::QueuedConnection);
    }).detach();
    return true;
}

} // namespace store
