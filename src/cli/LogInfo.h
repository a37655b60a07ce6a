#pragma once

#include <QString>
#include <memory>

class TDataModdulADO;

namespace cli {

// What `drenavo-cli info` tells about the log.
struct LogFacts {
    QString path;
    qint64 rows = 0;
    QString firstDate; // TestDate of the first row written, as stored; empty for an empty log
    QString lastDate;
    qint64 bytes = 0;
    bool checked = false; // every page looked through, and found sound
};

// The store on its log (TDataModdulADO::DatabasePath()), connected. Nothing when the log cannot
// be opened; *error then names the file and the reason in one line, in place of the window's
// boxes.
std::unique_ptr<TDataModdulADO> OpenStore(QString* error);

// Reads the facts of the store's log (TDataModdulADO::DatabasePath()), and with `wholeCheck`
// looks through every page of the file for damage too. False with *error set when the log
// cannot be opened or read, or is damaged.
bool ReadLogFacts(LogFacts* facts, QString* error, bool wholeCheck = false);

QString LogFactsText(const LogFacts& facts);

} // namespace cli
