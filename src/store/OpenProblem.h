#pragma once

#include <QList>
#include <QString>

namespace store {

// What went wrong when the reading store opened its log, as a value the front end tells the way
// it tells things: the window with the designed boxes (TellOpenProblems), the command line in one
// line.
struct OpenProblem {
    enum class Kind {
        CannotConnect, // the log could not be opened (missing, wrong password, not a log...)
        ConfigTable,   // the log opened, but its configuration table did not
    };
    Kind kind = Kind::CannotConnect;
    QString reason;  // the database's own words
    QString details; // the log's path and the reason, for "Show Details..."
    QString advice;  // what to do about it, where that is plain; may be empty
};

// What to do about a log at `path` that did not open: make one where none is, tell an empty
// file, a plain (unencrypted) database and a file of a length no database has from a log keyed
// with another password; empty where nothing plain can be said. The database says "file is
// encrypted or is not a database" both for a wrong password and for other bytes of a database's
// length, so those two stay one case.
QString OpenAdvice(const QString& path, const QString& reason);

// How to come by a log at `path` where there is none.
QString MissingLogAdvice(const QString& path);

// The designed boxes for the problems of a start-up, in order: "connection database failed!"
// for a log that did not open, the application's error report (the database's text) for a
// configuration table that did not. For the window's start-up; nothing below a window calls it.
void TellOpenProblems(const QList<OpenProblem>& problems);

} // namespace store
