#pragma once

#include "Drenavo.h"

#include <QObject>
#include <QString>
#include <memory>

class TADOConnection;
class TADOQuery;
class TADOTable;
class TRowCounter;

// The program's reading store: the connection to Table/Drenavo.mdb beside the executable, the
// configuration table and the query that writes readings.
class TDataModdulADO : public QObject {
    Q_OBJECT

public:
    // Runs DataModuleCreate; an error escaping it is shown with the application's error
    // report and construction completes all the same.
    explicit TDataModdulADO(QObject* owner = nullptr);
    ~TDataModdulADO() override;

    TADOConnection* ADOConnection1;
    TADOTable* ADOTableCfg;
    TADOQuery* ADOQuery1;

    // Connects to the database file; false on any error, nothing shown.
    bool ConnectDatabase();
    // Connects (a plain box tells when that failed) and opens the configuration table; an
    // error opening the table is raised to the caller.
    void DataModuleCreate();

    // The number of logged readings; 0 on any error, nothing shown. Exact, and cheap however
    // long the log is.
    int ReadingCount();
    // Writes one reading stamped with the time at which this call began (the record's own
    // TestDate is not used). True once the row is durably written; false on any error,
    // nothing shown.
    bool InsertReading(const TDrenavo& reading);

    // The folder whose Table/Drenavo.mdb is used; empty (the default) means the folder of the
    // running executable. For tests and tools.
    static void SetDatabaseFolder(const QString& folder);
    // A log file named on the command line (--db); empty (the default) means the usual place.
    static void SetDatabaseFile(const QString& path);
    static QString DatabasePath();
    // Points a connection of its own at the same log with the same password, e.g. for a worker
    // thread that reads the log beside the one that writes it. Does not connect.
    static void ConfigureConnection(TADOConnection& connection);

private:
    std::unique_ptr<TRowCounter> counter_;
};

extern TDataModdulADO* DataModdulADO;
