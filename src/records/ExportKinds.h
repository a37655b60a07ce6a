#pragma once

#include <QString>

namespace records {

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

// Rows an XLSX sheet holds below its title row.
inline constexpr int MaxXlsxRows = 1048575;

// The files "Excel" can write: the designed worksheet stream (.xls, at most 65,534 rows), CSV and
// XLSX.
enum class SheetFormat { Xls, Csv, Xlsx };

// The save dialog's filter for kind 0: the designed "(*.xls)" entry first, then CSV and XLSX,
// as "desc|pattern|" pairs.
QString SheetFilter();
// The extension the dialog adds for a filter entry as QtFileFilter shows it ("CSV (*.csv)").
QString ExtensionOfEntry(const QString& qtEntry);
// The format a chosen file is written in: its own extension when that names one of the
// formats (any case), else the dialog entry the operator picked.
SheetFormat FormatFor(const QString& fileName, const QString& qtEntry);

// Why the .xls entry refuses a log of `rows` rows, naming the entries that take it: CSV and
// XLSX, or CSV alone for a log longer than an XLSX sheet.
QString XlsRefusalText(int rows);
// Why the XLSX entry refuses a log of `rows` rows, naming CSV.
QString XlsxRefusalText(int rows);

} // namespace records
