#pragma once

#include <QString>

namespace browser {

// What the records window offers for one export kind: the exporter's name (empty when the kind
// has none), the save dialog's filter as "description|pattern|" pairs and the extension added
// to a file name chosen without one.
struct ExportKind {
    QString exporter;
    QString filter;
    QString extension;

    bool HasExporter() const { return !exporter.isEmpty(); }
};

// 0 xls, 1 html, 2 text; 3 has a filter and an extension but no exporter; any other kind has
// nothing.
ExportKind ExportKindFor(int kind);

// "desc|pattern|" pairs as a Qt file-dialog filter: "desc (pattern)", pairs joined by ";;".
// Patterns separated by ';' become blank-separated, as Qt expects. A description without a
// pattern is dropped.
QString QtFileFilter(const QString& filter);

// The chosen file name with ".<extension>" appended when its last path component has no
// extension; a name that already has one, an empty name or an empty extension is returned as
// it is.
QString WithDefaultExtension(const QString& fileName, const QString& extension);

} // namespace browser
