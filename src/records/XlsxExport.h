#pragma once

#include "records/ExportKinds.h"
#include "records/GridExport.h"

#include <QLocale>
#include <functional>

namespace records {

// Called now and then with the number of data rows written so far; it may raise (e.g.
// records::Cancelled) to stop the export, which then leaves no file behind.
using ExportProgress = std::function<void(int done)>;

// The cells of CSV (see ExportAsCsv) as an XLSX workbook of one sheet, numbers as number cells
// and dates as date cells shown with their date and time, written in constant memory while the
// rows are read ahead on a thread of their own (the cursor is used from there alone). At most
// MaxXlsxRows data rows; a longer log with a known count is refused before anything is written.
// Written to a temporary file and renamed over `path` when complete. Raises EExportError (or what
// progress raises).
void ExportAsXlsx(const QString& path, const QList<ExportColumn>& columns, RowCursor& rows,
                  const QLocale& hint, const ExportProgress& progress = {});
void ExportAsXlsx(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                  const QLocale& hint);

// The number format of the XLSX date cells.
inline constexpr const char* XlsxDateFormat = "yyyy-mm-dd hh:mm:ss";

} // namespace records
