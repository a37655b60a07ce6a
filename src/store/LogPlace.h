#pragma once

#include <QString>

namespace store {

// What the choice of the log's place depends on.
struct LogPlaceFacts {
    QString namedFile;              // a log named by the command line or the settings; empty: none
    QString programFolder;          // the folder of the running executable
    bool tableFolderExists = false; // programFolder/Table is a folder
    bool tableFolderCanBeMade = false; // it is not there and programFolder is writable
    QString userDataFolder;            // the user's data folder ($XDG_DATA_HOME or its default)
};

struct LogPlace {
    QString path;
    // The place is the program's own choice where no log is delivered: a missing log is made
    // there (never replacing one).
    bool createIfMissing = false;
};

// A named log wins. Otherwise Table/Drenavo.mdb beside the executable is the place whenever that
// folder exists or can be made (a portable folder, the build tree); only a program installed
// where it cannot write keeps its log in Drenavo/Table/Drenavo.mdb of the user's data folder.
LogPlace ChooseLogPlace(const LogPlaceFacts& facts);

// Looks the facts up on this system for the given named file and program folder.
LogPlaceFacts LookUpLogPlaceFacts(const QString& namedFile, const QString& programFolder);

} // namespace store
