/*
 * Maps an export kind number to its exporter, save-dialog filter and extension, converts the
 * pipe-separated filter into Qt's filter syntax, and adds a default extension to a chosen file
 * name that lacks one.
 */
#include "ExportKinds.h"

#include <QStringList>

namespace browser {

ExportKind ExportKindFor(int kind) {
    switch (kind) {
    case 0:
        return {QStringLiteral("xls"), QStringLiteral("(*.xls)|*.xls|"), QStringLiteral("xls")};
    case 1:
        return {QStringLiteral("html"), QStringLiteral("(*.HTML)|*.HTML|"), QStringLiteral("HTML")};
    case 2:
        return {QStringLiteral("text"), QStringLiteral("(*.txt)|*.txt|"), QStringLiteral("txt")};
    case 3:
        return {QString(), QStringLiteral("(*.xml)|*.xml|"), QStringLiteral("xml")};
    default:
        return {};
    }
}

QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Reads the parts in description/pattern pairs; the empty piece after the final '|' has no
    // partner, so "(*.xls)|*.xls|" splits into three parts and gives the single entry "(*.xls)
    // (*.xls)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ').trimmed();
        if (patterns.isEmpty()) continue;
        entries.append(QStringLiteral("%1 (%2)").arg(parts[i], patterns));
    }
    return entries.join(QStringLiteral(";;"));
}

QString WithDefaultExtension(const QString& fileName, const QString& extension) {
    if (fileName.isEmpty() || extension.isEmpty()) return fileName;
    // With no slash, lastIndexOf gives -1, so nameStart is 0 and a dot anywhere counts; a dot in a
    // folder name lies before nameStart and is ignored.
    const qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in the name itself with something after it; "name." has no extension yet.
    if (dot >= nameStart && dot + 1 < fileName.size()) return fileName;
    // A trailing dot is reused rather than doubled: "report." becomes "report.xls".
    if (fileName.endsWith(u'.')) return fileName + extension;
    return fileName + u'.' + extension;
}

} // namespace browser
