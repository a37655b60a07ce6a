#pragma once

#include "records/ExportKinds.h"
#include "records/GridExport.h"
#include "records/XlsxExport.h"

#include <QLocale>

class QIODevice;
#include <string>

namespace records {

// A number as a spreadsheet reads it from CSV: the shortest text that reads back to the same
// double, '.' as separator, no group separators and no exponent (100000, not 1e+05).
QString CsvNumber(double value);
void AppendCsvNumber(std::string& out, double value);
void AppendCsvInteger(std::string& out, qint64 value);

// Writes the rows as CSV (RFC 4180: comma-separated, CRLF after every record, a field quoted
// when it holds a comma, a quote or a line break, quotes doubled), UTF-8, any number of rows:
// the title row, then one record per data row. Integers and reals are written as numbers, and
// so are the texts of reading columns that read back as numbers; the texts of date columns
// that read back as dates are written in ISO 8601 with their UTC offset; null values as empty
// fields; anything else as its text. `hint` is the locale the log's older rows may have been
// written in (see records::LoggedDate). Written to a temporary file and renamed over `path`
// when complete, so a failed or cancelled export leaves no partial file and keeps an earlier
// file of that name. Raises EExportError (or what progress raises).
void ExportAsCsv(const QString& path, const QList<ExportColumn>& columns, RowCursor& rows,
                 const QLocale& hint, const ExportProgress& progress = {},
                 const QList<QStringList>& preamble = {});
// The same CSV written into `out`, already open for writing (standard output for a pipe), as
// it goes: what is written stays written should the export fail. `name` names it in errors.
void WriteCsv(QIODevice& out, const QString& name, const QList<ExportColumn>& columns,
              RowCursor& rows, const QLocale& hint, const ExportProgress& progress = {},
              const QList<QStringList>& preamble = {});
void ExportAsCsv(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                 const QLocale& hint);

} // namespace records
