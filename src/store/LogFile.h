#pragma once

#include <QString>

namespace store {

// What became of a request to make a new log file.
struct NewLog {
    enum Outcome { Created, AlreadyThere, Failed };
    Outcome outcome = Failed;
    QString error; // for Failed: what went wrong, naming the path
};

// Makes an empty encrypted log at path: the table Drenavo of readings and the table PowerCfg
// of settings, keyed with password, readable and writable by its owner only whatever the
// umask. Missing folders on the way are made. An existing file is never touched: it holds a
// user's log. The file is built under a temporary name and renamed only when complete, so an
// interrupted run never leaves a half-made file under the real name.
NewLog CreateLogFile(const QString& path, const QString& password);

// The database password setting (the environment's DRENAVO_DB_PASSWORD, else the settings
// file, else the built-in default).
QString LogPassword();

// What to say when that setting is empty: a log is always encrypted, and an empty key would
// make or open a file without encryption.
QString EmptyPasswordProblem();

} // namespace store
