#pragma once

#include <QList>
#include <QObject>
#include <QString>

struct sqlite3;
class TCustomADODataSet;

// A connection to one encrypted database file. The connection string names the file only
// ("Data Source=<path>"); the password is given separately and is never part of any text
// the connection gives out.
class TADOConnection : public QObject {
    Q_OBJECT

public:
    explicit TADOConnection(QObject* owner = nullptr);
    ~TADOConnection() override;

    // "Data Source=<path>", with the path quoted when it holds a semicolon or a quote or
    // begins or ends with a blank.
    static QString ConnectionStringFor(const QString& path);

    QString ConnectionString() const { return connectionString_; }
    // A different string closes an open connection first.
    void SetConnectionString(const QString& text);
    // The file named by the connection string, empty when it names none.
    QString DataSource() const;

    void SetPassword(const QString& password) { password_ = password; }

    // Kept for the callers that switch it; there is no login dialog, the password is the
    // one given with SetPassword.
    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool on) { loginPrompt_ = on; }

    bool Connected() const { return db_ != nullptr; }
    // Connecting opens the existing file (it is never created), keys it, checks the key with
    // a first statement and switches to a write-ahead log with a full sync on every commit. A
    // file that holds no table (an empty file among them) is refused as not a database, and is
    // left as it was.
    // Raises EDatabaseError on failure and stays disconnected. Disconnecting closes the data
    // sets bound to this connection.
    void SetConnected(bool on);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // True when the file this connection has open is no longer the one at its path (deleted,
    // or replaced by another file), when it was overwritten in place (OverwrittenInPlace), or
    // when the connection could only read a file that can now be written. Costs a stat and a
    // read of the file's first bytes (and an access check while read-only); false when closed.
    bool Stale() const;
    // The file at the path is still the one open, but its first bytes are no longer the ones
    // found at connect: another file was copied over it (`cp backup.mdb log.mdb`). An encrypted
    // database begins with a salt of its own, which no write of this or another connection
    // changes.
    bool OverwrittenInPlace() const;
    // Closes the database and connects anew to the file at the path, for a connection found
    // Stale. The data sets keep the rows they hold. Raises EDatabaseError and stays
    // disconnected when the new connect fails.
    //
    // A file overwritten in place is let go of as Abandon does first.
    void Reconnect();
    // Closes a connection whose file was overwritten in place without writing into that file:
    // its write-ahead log, which belongs to the file that was overwritten, is not copied into
    // it but kept beside it as <path>-wal.overwritten (with the rows that had not yet gone into
    // the old file), so that the new file is not read through it.
    void Abandon();

    // Copies what the write-ahead log holds into the database file itself, so that the file
    // alone holds every committed row. Never waits: what another connection still reads or
    // writes is left for the next time. True when the file holds everything (and when there
    // is no write-ahead log); false when closed or on error.
    bool Checkpoint();

    // How long a statement waits for another connection's lock before it fails (ms); 1000
    // unless set. Applies to the open connection and to every later connect.
    int BusyTimeout() const { return busyTimeoutMs_; }
    void SetBusyTimeout(int ms);

    sqlite3* Handle() const { return db_; }
    // A transaction is open on the connection (begun and neither committed nor rolled back).
    bool InTransaction() const;
    // Grows with every successful connect, so that state kept about one session of the
    // connection is not taken for the next one.
    quint64 Session() const { return session_; }

private:
    friend class TCustomADODataSet;
    void Attach(TCustomADODataSet* dataSet);
    void Detach(TCustomADODataSet* dataSet);
    void Connect();
    void Disconnect();
    void CloseHandle();

    QString connectionString_;
    QString password_;
    bool loginPrompt_ = true;
    sqlite3* db_ = nullptr;
    quint64 session_ = 0;
    // The file the open database was found at, to tell when the path names another one.
    QByteArray fileName_;
    quint64 fileDevice_ = 0;
    quint64 fileInode_ = 0;
    bool readOnly_ = false;
    // The first bytes of the file at connect, to tell it was overwritten in place.
    QByteArray header_;
    // Long enough to ride out another connection's commit, short enough not to freeze the
    // window.
    int busyTimeoutMs_ = 1000;
    QList<TCustomADODataSet*> dataSets_;
};
