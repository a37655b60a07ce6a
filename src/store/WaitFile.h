#pragma once

#include "store/Drenavo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <deque>

namespace store {

// A reading that waited to be written, as the side file keeps it.
struct WaitingReading {
    QString volts, amps, watts;
    QString at; // the log's own date text
};

// The readings that wait in memory for the log, kept on disk as well in a small side file
// beside it (<log>-waiting-<pid>-<n>), so that a process killed or a machine that loses power
// while the log cannot take them (a full disk, a lock, a log copied over) loses none of them:
// the next program to open the log writes them in.
//
// The file is made, sized (PreallocatedBytes) and locked when the log opens, so that the
// readings still find room when the disk fills up afterwards; each reading is appended and
// synced before AppendReading returns. Its contents are encrypted with the log's password
// (AES-256-GCM, the key drawn from the password and a salt of the file's own), and it is
// readable by its owner only. A file whose owner process is gone (its lock is free) is
// another program's leftover: ReadLeftovers gives its readings, RemoveLeftovers removes it.
class WaitFile {
public:
    WaitFile() = default;
    ~WaitFile();
    WaitFile(const WaitFile&) = delete;
    WaitFile& operator=(const WaitFile&) = delete;

    // Makes and locks this process's file beside `logPath`. False (and Error() says why) when
    // it cannot: the readings then wait in memory only.
    bool Open(const QString& logPath, const QString& password);
    bool IsOpen() const { return fd_ >= 0; }
    const QString& Error() const { return error_; }
    QString Path() const { return path_; }

    // Appends one reading and syncs it. False when the file is full or cannot be written.
    bool Append(const WaitingReading& reading);
    // The oldest reading in it not yet marked is in the log now; marked and synced, so that a
    // program that dies after this is not written twice at the next start. (One that dies
    // between the log's commit and this mark leaves that one reading to be written again.)
    bool MarkOldestWritten();
    // Every reading in it is in the log now: it starts empty again.
    bool Clear();
    // Removes this process's file (at a clean end, nothing waiting).
    void Remove();
    int Count() const { return count_; }

    // The readings of the other processes' files beside `logPath` whose processes are gone, in
    // the order they were written; `files` gets their paths. A file that cannot be read with
    // this password is left alone and named in `errors`.
    static QList<WaitingReading> ReadLeftovers(const QString& logPath, const QString& password,
                                               QStringList* files, QStringList* errors);
    static void RemoveLeftovers(const QStringList& files);

    static constexpr qint64 PreallocatedBytes = 512 * 1024;

private:
    int fd_ = -1;
    QString path_;
    QString error_;
    QByteArray key_;
    QByteArray salt_;
    qint64 end_ = 0;              // where the next record goes
    std::deque<qint64> unmarked_; // where the records not yet marked written begin
    int count_ = 0;
};

} // namespace store
