/*
 * Writes the records grid's rows to a spreadsheet file. ExportGridRows first refuses logs longer
 * than the chosen format allows, then takes the visible columns from VisibleColumns and hands them
 * to ExportSnapshot. ExportSnapshot runs the export as a background job behind a progress box,
 * returns false on Cancel and raises EExportError on failure.
 */
#include "browser/RecordsExport.h"

#include "browser/JobProgress.h"
#include "browser/ReadingsModel.h"
#include "platform/MessageBoxes.h"
#include "records/BackgroundJob.h"
#include "records/LogColumns.h"
#include "records/LogExport.h"
#include "records/SheetExport.h"

#include <QHeaderView>
#include <QLocale>

namespace browser {

QList<records::ExportColumn> VisibleColumns(const TReadingsModel& model,
                                            const QHeaderView& titles) {
    QList<records::ExportColumn> columns;
    // Walks visual positions rather than logical ones, so the file follows the operator's column
    // order after columns are dragged; hidden sections are skipped.
    for (int visual = 0; visual < titles.count(); ++visual) {
        const int logical = titles.logicalIndex(visual);
        if (titles.isSectionHidden(logical)) continue;
        const GridColumn grid = model.Columns().value(logical);
        // FieldOf gives -1 for a grid column with no field in the table.
        columns << records::ExportColumnOf(grid.title, grid.fieldName, model.FieldOf(logical));
    }
    return columns;
}

bool ExportSnapshot(QWidget* parent, const TLogSnapshot& snapshot,
                    const QList<records::ExportColumn>& columns, const QString& path,
                    records::SheetFormat format) {
    // Taken once on this thread, before the job starts, and passed to the export by value.
    const QLocale hint = QLocale::system();
    records::BackgroundJob job([&](records::JobProgress& progress) {
        progress.SetTotal(snapshot.RowCount());
        records::ExportLog(snapshot, columns, path, format, hint, [&](int done) {
            progress.SetDone(done);
            progress.Check();
        });
    });
    RunWithProgress(parent, QStringLiteral("Writing %1").arg(path), job);
    if (job.WasCancelled()) return false;
    if (!job.Succeeded()) throw EExportError(job.Error());
    return true;
}

void ExportGridRows(QWidget* parent, const TReadingsModel& model, const QHeaderView& titles,
                    const QString& path, records::SheetFormat format) {
    const TLogSnapshot& snapshot = model.Snapshot();
    // Only Xls and Xlsx have a row limit here. A refusal returns before any file is opened, so
    // nothing is written.
    if (format == records::SheetFormat::Xls && snapshot.RowCount() > records::MaxExportRows) {
        platform::ShowWarningYes(records::XlsRefusalText(snapshot.RowCount()));
        return;
    }
    if (format == records::SheetFormat::Xlsx && snapshot.RowCount() > records::MaxXlsxRows) {
        platform::ShowWarningYes(records::XlsxRefusalText(snapshot.RowCount()));
        return;
    }
    ExportSnapshot(parent, snapshot, VisibleColumns(model, titles), path, format);
}

} // namespace browser
