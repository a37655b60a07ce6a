/*
 * Holds the records grid's designed columns and matches them to a table's actual columns to build
 * export columns. The match is by field name in any case, and each column is flagged as a reading
 * or a date by its field name.
 */
#include "records/LogColumns.h"

namespace records {

const QList<LogColumn>& LogColumns() {
    // Built once, on the first call, and shared by every caller.
    static const QList<LogColumn> columns{
        {QStringLiteral("ID"), QStringLiteral("ID"), 60},
        {QStringLiteral("VolVal"), QStringLiteral("VolVal"), 100},
        {QStringLiteral("CurVal"), QStringLiteral("CurVal"), 100},
        {QStringLiteral("PowVal"), QStringLiteral("PowVal"), 100},
        {QStringLiteral("Date"), QStringLiteral("TestDate"), 200}};
    return columns;
}

bool IsReadingField(const QString& fieldName) {
    // Upper-casing makes "volval" and "VOLVAL" match alike.
    const QString field = fieldName.toUpper();
    return field == QLatin1String("VOLVAL") || field == QLatin1String("CURVAL") ||
           field == QLatin1String("POWVAL");
}

bool IsDateField(const QString& fieldName) {
    return fieldName.compare(QLatin1String("TestDate"), Qt::CaseInsensitive) == 0;
}

records::ExportColumn ExportColumnOf(const QString& title, const QString& fieldName, int field) {
    return {title, field, IsReadingField(fieldName), IsDateField(fieldName)};
}

QList<records::ExportColumn> DesignedExportColumns(const QStringList& tableColumns) {
    QList<records::ExportColumn> out;
    for (const LogColumn& column : LogColumns()) {
        int field = -1;
        // The first case-insensitive match wins. For a table whose fifth column is "TestDate", the
        // "Date" column gets field 4; a column missing from the table keeps -1 and exports as
        // blank cells.
        for (int i = 0; i < tableColumns.size() && field < 0; ++i)
            if (tableColumns[i].compare(column.fieldName, Qt::CaseInsensitive) == 0) field = i;
        out << ExportColumnOf(column.title, column.fieldName, field);
    }
    return out;
}

} // namespace records
