/*
 * Exports the log to a file or a stream in one of three sheet formats. XLS reads through
 * SnapshotRows, which pages the snapshot by row index, while CSV and XLSX walk a LogCursor front
 * to back. The whole-log exports read every row of the table through the caller's connection, in
 * the grid's designed columns. OpenCursor wraps each cursor construction, so a log that cannot be
 * read comes out as EExportError.
 */
#include "records/LogExport.h"

#include "records/LogColumns.h"
#include "records/LogCursor.h"
#include "records/LogRows.h"
#include "store/ADOConnection.h"

#include <memory>

namespace records {

namespace {
// Opens the cursor, turning a log that cannot be read into a failed export.
template <typename... From> std::unique_ptr<LogCursor> OpenCursor(From&&... from) {
    // An EExportError passes through as it is; any other std::exception becomes one, with its
    // message behind a prefix.
    try {
        return std::make_unique<LogCursor>(std::forward<From>(from)...);
    } catch (const EExportError&) {
        throw;
    } catch (const std::exception& error) {
        throw EExportError(
            QStringLiteral("Reading the log failed: %1").arg(QString::fromUtf8(error.what())));
    }
}
} // namespace

void ExportLog(const TLogSnapshot& snapshot, const QList<records::ExportColumn>& columns,
               const QString& path, records::SheetFormat format, const QLocale& hint,
               const records::ExportProgress& progress) {
    // Declared before the source or cursor, so it is destroyed after them and outlives the read
    // transaction they hold on it.
    const auto connection = OwnConnection();
    switch (format) {
    case records::SheetFormat::Xls: {
        const SnapshotRows source(snapshot, *connection);
        records::ExportRows rows;
        // The lambdas capture source by reference, so rows is only good inside this block, where
        // ExportAsXls runs.
        rows.count = [&] { return source.RowCount(); };
        rows.value = [&](int row, int field) { return source.Value(row, field); };
        rows.progress = progress;
        records::ExportAsXls(path, columns, rows);
        break;
    }
    case records::SheetFormat::Csv: {
        const auto cursor = OpenCursor(snapshot, *connection);
        records::ExportAsCsv(path, columns, *cursor, hint, progress);
        break;
    }
    case records::SheetFormat::Xlsx: {
        const auto cursor = OpenCursor(snapshot, *connection);
        records::ExportAsXlsx(path, columns, *cursor, hint, progress);
        break;
    }
    }
}

void ExportWholeLogAsCsv(TADOConnection& connection, const QString& path, const QLocale& hint,
                         const records::ExportProgress& progress) {
    const auto cursor = OpenCursor(connection, QStringLiteral("Drenavo"));
    records::ExportAsCsv(path, DesignedExportColumns(cursor->Columns()), *cursor, hint, progress);
}

void ExportWholeLogAsCsv(TADOConnection& connection, QIODevice& out, const QString& name,
                         const QLocale& hint, const records::ExportProgress& progress) {
    const auto cursor = OpenCursor(connection, QStringLiteral("Drenavo"));
    records::WriteCsv(out, name, DesignedExportColumns(cursor->Columns()), *cursor, hint, progress);
}

} // namespace records
