#pragma once

#include "records/ExportKinds.h"
#include "records/SheetExport.h"

#include <QLocale>

class TADOConnection;
class TLogSnapshot;

namespace records {

// Writes the rows of snapshot in the given columns to path in format, reading the log through
// a connection of its own (call it off the thread that polls): what "Excel" in the records
// window and `drenavo-cli export` both do once the file is chosen. CSV and XLSX read the log
// in one pass inside one read transaction; `hint` is the locale older rows may be written in.
// Raises EExportError, or what progress raises; an earlier file of that name is then kept.
void ExportLog(const TLogSnapshot& snapshot, const QList<records::ExportColumn>& columns,
               const QString& path, records::SheetFormat format, const QLocale& hint,
               const records::ExportProgress& progress = {});

// Every row of the log on connection as it stands when the export begins, in the records grid's
// designed columns, as CSV: `drenavo-cli export`. One pass over the log, without counting it
// first; progress is told the rows written now and then. Raises EExportError.
void ExportWholeLogAsCsv(TADOConnection& connection, const QString& path, const QLocale& hint,
                         const records::ExportProgress& progress = {});
// The same into `out`, open for writing (standard output), as it goes (see WriteCsv).
void ExportWholeLogAsCsv(TADOConnection& connection, QIODevice& out, const QString& name,
                         const QLocale& hint, const records::ExportProgress& progress = {});

} // namespace records
