#pragma once

#include <QFileIconProvider>

namespace browser {

// What the save dialog shows in its Type column and as each entry's icon, from the name alone:
// "CSV File", "Folder", and the style's file and folder icons. The stock provider asks the MIME
// database for each file, and the database keeps every description it read (each in every
// language it is translated to) and the icon theme it searched for the rest of the process, some
// hundreds of kilobytes for one look at a folder.
class PlainFileTypes : public QFileIconProvider {
public:
    using QFileIconProvider::icon; // the style's icons, made once and kept
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    // The Type column's text for a file name: its extension in capitals and " File", or "File".
    static QString TypeOfName(const QString& fileName);
};

} // namespace browser
