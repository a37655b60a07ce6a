/*
 * Picks where the log lives. LookUpLogPlaceFacts reads the file system into a LogPlaceFacts, and
 * ChooseLogPlace decides from those facts alone, so the choice can be checked without touching any
 * folder.
 */
#include "store/LogPlace.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <unistd.h>

namespace store {

LogPlace ChooseLogPlace(const LogPlaceFacts& facts) {
    if (!facts.namedFile.isEmpty()) return {facts.namedFile, false};
    // With no user data folder known, the program folder is the only place left, even when
    // unwritable; nothing is made there.
    if (facts.tableFolderExists || facts.tableFolderCanBeMade || facts.userDataFolder.isEmpty())
        return {facts.programFolder + QStringLiteral("/Table/Drenavo.mdb"), false};
    return {facts.userDataFolder + QStringLiteral("/Drenavo/Table/Drenavo.mdb"), true};
}

LogPlaceFacts LookUpLogPlaceFacts(const QString& namedFile, const QString& programFolder) {
    LogPlaceFacts facts;
    facts.namedFile = namedFile;
    facts.programFolder = programFolder;
    const QFileInfo table(programFolder + QStringLiteral("/Table"));
    facts.tableFolderExists = table.isDir();
    // Judged with the effective identity, as the making of the folder would be.
    facts.tableFolderCanBeMade = !table.exists() && !table.isSymLink() &&
                                 ::faccessat(AT_FDCWD, QFile::encodeName(programFolder).constData(),
                                             W_OK | X_OK, AT_EACCESS) == 0;
    // This can be empty when Qt knows no such location, which sends the choice back to the program
    // folder.
    facts.userDataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return facts;
}

} // namespace store
