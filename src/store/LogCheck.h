#pragma once

#include <QObject>
#include <QString>
#include <mutex>
#include <thread>

struct sqlite3;

namespace store {

// What a look through every page of a log found.
struct CheckVerdict {
    enum Kind { Sound, Damaged, Unknown };
    Kind kind = Unknown;
    QString text; // Damaged: what is damaged; Unknown: why the file could not be judged
};

// Reads every page of the database open on `db` and checks its structure (PRAGMA quick_check).
// Damaged when a page cannot be decrypted or the structure is broken; Unknown when the file
// could not be read for another reason (gone, locked, interrupted), which says nothing of it.
// Reads the whole file: a tenth of a second to seconds on a million-row log.
CheckVerdict CheckDatabase(sqlite3* db);

// The same check on a thread of its own with a connection of its own, so that a long log is
// looked through without holding up the thread that writes it.
class TLogCheck : public QObject {
    Q_OBJECT
public:
    explicit TLogCheck(QObject* parent = nullptr);
    // Interrupts a check still running and waits for its thread.
    ~TLogCheck() override;

    // Starts a check of the log at path unless one is running. `tag` comes back with the
    // verdict, to tell which connection of the caller's it was about.
    bool Start(const QString& path, const QString& password, quint64 tag);
    bool Running() const;
    // Cuts a running check short (its verdict is Unknown) and waits the few milliseconds until
    // its thread has let go of the log: a reader holding the log keeps a checkpoint from
    // copying the rows written after it began.
    void Stop();

signals:
    // On the thread that owns this object, once per started check.
    void Finished(store::CheckVerdict verdict, quint64 tag);

private:
    void Join();
    CheckVerdict CheckFile(const QString& path, const QString& password);

    mutable std::mutex mutex_;
    std::thread thread_;
    bool running_ = false;
    bool cancelled_ = false;
    sqlite3* db_ = nullptr; // the worker's connection while it checks, for an interrupt
};

} // namespace store

Q_DECLARE_METATYPE(store::CheckVerdict)
