#pragma once

#include <QObject>
#include <QString>
#include <memory>

struct sqlite3;

namespace platform {
class WorkerThread;
}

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

// A look at what the next writes go through, in milliseconds on a log of any length: the
// schema, and each table's last rows (the path from its root to its last page). Damaged or
// Unknown as CheckDatabase; Sound says only that these pages read well, so the whole look
// still follows (on a thread of its own, TLogCheck) before the file counts as sound.
CheckVerdict CheckWritePath(sqlite3* db);

// The same check on a thread of its own with a connection of its own, so that a long log is
// looked through without holding up the thread that writes it. Nothing here waits for that
// thread unless asked to (WaitUntilIdle).
class TLogCheck : public QObject {
    Q_OBJECT
public:
    explicit TLogCheck(QObject* parent = nullptr);
    // Cuts a check still running short; its thread ends by itself and its verdict is dropped.
    ~TLogCheck() override;

    // Starts a check of the log at path unless one is running. `tag` comes back with the
    // verdict, to tell which connection of the caller's it was about.
    bool Start(const QString& path, const QString& password, quint64 tag);
    bool Running() const;
    // Cuts a running check short (its verdict is Unknown), without waiting for it.
    void Interrupt();
    // Waits at most `ms` for a check to end (after Interrupt, a few milliseconds unless the
    // machine is saturated). True when none runs.
    bool WaitUntilIdle(int ms) const;

signals:
    // On the thread that owns this object, once per check that was not cut short by this
    // object's end.
    void Finished(store::CheckVerdict verdict, quint64 tag);

private:
    std::unique_ptr<platform::WorkerThread> worker_;
};

} // namespace store

Q_DECLARE_METATYPE(store::CheckVerdict)
