/*
 * Describes the export kinds the records window offers and turns their "desc|pattern|" filters
 * into Qt file-dialog filters. It also picks the spreadsheet format and default extension from
 * what the operator chose, and words the refusals for logs too long for a sheet. SheetFilter is
 * passed through QtFileFilter for the dialog. The entry the operator picks then goes to
 * ExtensionOfEntry, whose result WithDefaultExtension adds to a bare name, and FormatFor decides
 * which writer takes the file.
 */
#include "records/ExportKinds.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace records {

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
    // Walks description/pattern pairs: "(*.xls)|*.xls|CSV (*.csv)|*.csv|" splits into five parts,
    // so i takes 0 and 2, and the trailing empty part is never read as a description.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "*.a;*.b" becomes "*.a *.b", and empty pieces between semicolons are dropped.
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ').trimmed();
        if (patterns.isEmpty()) continue;
        // A description that already ends in its patterns, as "(*.xls)" does, is shown once.
        const QString shown = QStringLiteral("(%1)").arg(patterns);
        // Both designed entries end in their own pattern, so SheetFilter comes out as
        // "(*.xls);;CSV (*.csv);;XLSX (*.xlsx)" rather than "(*.xls) (*.xls)" and so on.
        if (parts[i].trimmed().endsWith(shown)) {
            entries.append(parts[i].trimmed());
            continue;
        }
        entries.append(QStringLiteral("%1 (%2)").arg(parts[i], patterns));
    }
    return entries.join(QStringLiteral(";;"));
}

QString WithDefaultExtension(const QString& fileName, const QString& extension) {
    if (fileName.isEmpty() || extension.isEmpty()) return fileName;
    // The search for a dot starts after the last '/', so "/tmp/a.b/log" has no extension and
    // becomes "/tmp/a.b/log.xls".
    const qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in the name itself with something after it; "name." has no extension yet.
    if (dot >= nameStart && dot + 1 < fileName.size()) return fileName;
    // "log." with "xls" gives "log.xls", not "log..xls".
    if (fileName.endsWith(u'.')) return fileName + extension;
    return fileName + u'.' + extension;
}

QString SheetFilter() {
    return ExportKindFor(0).filter + QStringLiteral("CSV (*.csv)|*.csv|XLSX (*.xlsx)|*.xlsx|");
}

// "CSV (*.csv)" gives "csv": the text after the last "*." up to the first blank or ')'; an entry
// without "*." gives an empty extension, which WithDefaultExtension ignores.
QString ExtensionOfEntry(const QString& qtEntry) {
    const qsizetype star = qtEntry.lastIndexOf(QStringLiteral("*."));
    if (star < 0) return {};
    QString extension = qtEntry.mid(star + 2);
    const qsizetype end = extension.indexOf(QRegularExpression(QStringLiteral("[ )]")));
    return end < 0 ? extension : extension.left(end);
}

SheetFormat FormatFor(const QString& fileName, const QString& qtEntry) {
    auto named = [](const QString& extension, SheetFormat* format) {
        if (extension.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
            *format = SheetFormat::Csv;
        else if (extension.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
            *format = SheetFormat::Xlsx;
        else if (extension.compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
            *format = SheetFormat::Xls;
        else
            return false;
        return true;
    };
    // Xls is kept when neither the name nor the entry names a format. For example, "run.CSV" is
    // Csv whatever the entry, "run" under "XLSX (*.xlsx)" is Xlsx, and "run.txt" under "(*.xls)"
    // is Xls.
    SheetFormat format = SheetFormat::Xls;
    // Only the last path component counts, so a dot in a directory name is never taken for an
    // extension.
    const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0 && named(name.mid(dot + 1), &format)) return format;
    named(ExtensionOfEntry(qtEntry), &format);
    return format;
}

namespace {
QString RowsText(int rows) {
    // English grouping whatever the system locale, so 70000 is shown as "70,000" to match the
    // limits written in the texts.
    return QLocale(QLocale::English).toString(rows);
}
} // namespace

QString XlsRefusalText(int rows) {
    const QString head = QStringLiteral("The log holds %1 rows; an .xls file holds at most "
                                        "65,534, so nothing was written.\n")
                             .arg(RowsText(rows));
    // Above MaxXlsxRows an XLSX file cannot take the log either, so only CSV is named.
    if (rows > MaxXlsxRows)
        return head + QStringLiteral("To save the whole log, choose \"CSV (*.csv)\" in the save "
                                     "dialog: it takes any number of rows (an XLSX file holds "
                                     "at most 1,048,575).");
    return head + QStringLiteral("To save the whole log, choose \"CSV (*.csv)\" (any number of "
                                 "rows) or \"XLSX (*.xlsx)\" (up to 1,048,575 rows) in the save "
                                 "dialog.");
}

QString XlsxRefusalText(int rows) {
    return QStringLiteral("The log holds %1 rows; an XLSX file holds at most 1,048,575, so "
                          "nothing was written.\nChoose \"CSV (*.csv)\" in the save dialog: it "
                          "takes any number of rows.")
        .arg(RowsText(rows));
}

} // namespace records
