/*
 * Gives icons by entry kind and type text from the file name alone.
 */
#include "browser/PlainFileTypes.h"

#include <QFileInfo>

namespace browser {

QIcon PlainFileTypes::icon(const QFileInfo& info) const {
    // A root is also a directory, so it has to be tested first to get the drive icon.
    if (info.isRoot()) return icon(Drive);
    if (info.isDir()) return icon(Folder);
    return icon(File);
}

QString PlainFileTypes::type(const QFileInfo& info) const {
    if (info.isFile()) return TypeOfName(info.fileName());
    return QFileIconProvider::type(info);
}

QString PlainFileTypes::TypeOfName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // "data.csv" gives "CSV File"; ".profile" and "notes." give "File".
    if (dot <= 0 || dot == fileName.size() - 1) return QStringLiteral("File");
    return fileName.mid(dot + 1).toUpper() + QStringLiteral(" File");
}

} // namespace browser
