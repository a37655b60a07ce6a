#pragma once

#include "GridExport.h"

#include <QChar>
#include <optional>

namespace browser {

// Rows an XLSX sheet holds below its title row.
inline constexpr int MaxXlsxRows = 1048575;

// A reading's stored text read back as a number: leading blanks skipped, then the digits with
// `decimalPoint` as the separator (a sign in front allowed). Nothing when the text is not such a
// number.
std::optional<double> ReadingNumber(const QString& text, QChar decimalPoint);

// A number as a spreadsheet reads it from CSV: the shortest text that reads back to the same
// double, '.' as separator, no group separators.
QString CsvNumber(double value);

// Writes the grid as CSV (RFC 4180: comma-separated, CRLF after every record, a field quoted
// when it holds a comma, a quote or a line break, quotes doubled), UTF-8, any number of rows:
// the title row, then one record per data row. Integers and the readings of reading columns
// (read back with decimalPoint) are written as numbers, null values as empty fields, anything
// else as its text. Written to a temporary file and renamed over `path` when complete, so a
// failed or cancelled export leaves no partial file and keeps an earlier file of that name.
// Raises EExportError (or what rows.progress raises).
void ExportAsCsv(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                 QChar decimalPoint);

// The same cells as an XLSX workbook of one sheet, numbers as number cells, written in
// constant memory. At most MaxXlsxRows data rows; more are refused before anything is written.
void ExportAsXlsx(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                  QChar decimalPoint);

} // namespace browser
