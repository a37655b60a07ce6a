#include "RecordsExport.h"

#include "ADOConnection.h"
#include "BackgroundJob.h"
#include "JobProgress.h"
#include "LogColumns.h"
#include "LogRows.h"
#include "MessageBoxes.h"
#include "ReadingsModel.h"
#include "SheetExport.h"

#include <QHeaderView>
#include <QLocale>

namespace browser {

QList<ExportColumn> VisibleColumns(const TReadingsModel& model, const QHeaderView& titles) {
    QList<ExportColumn> columns;
    for (int visual = 0; visual < titles.count(); ++visual) {
        const int logical = titles.logicalIndex(visual);
        if (titles.isSectionHidden(logical)) continue;
        const GridColumn grid = model.Columns().value(logical);
        columns << ExportColumn{grid.title, model.FieldOf(logical),
                                records::IsReadingField(grid.fieldName)};
    }
    return columns;
}

bool ExportSnapshot(QWidget* parent, const TLogSnapshot& snapshot,
                    const QList<ExportColumn>& columns, const QString& path, SheetFormat format) {
    const QChar point = QLocale::system().decimalPoint().front();
    records::BackgroundJob job([&](records::JobProgress& progress) {
        const auto connection = records::OwnConnection();
        const records::SnapshotRows source(snapshot, *connection);
        progress.SetTotal(source.RowCount());
        ExportRows rows;
        rows.count = [&] { return source.RowCount(); };
        rows.value = [&](int row, int field) { return source.Value(row, field); };
        rows.progress = [&](int done) {
            progress.SetDone(done);
            progress.Check();
        };
        switch (format) {
        case SheetFormat::Xls:
            ExportAsXls(path, columns, rows);
            break;
        case SheetFormat::Csv:
            ExportAsCsv(path, columns, rows, point);
            break;
        case SheetFormat::Xlsx:
            ExportAsXlsx(path, columns, rows, point);
            break;
        }
    });
    RunWithProgress(parent, QStringLiteral("Writing %1").arg(path), job);
    if (job.WasCancelled()) return false;
    if (!job.Succeeded()) throw EExportError(job.Error());
    return true;
}

void ExportGridRows(QWidget* parent, const TReadingsModel& model, const QHeaderView& titles,
                    const QString& path, SheetFormat format) {
    const TLogSnapshot& snapshot = model.Snapshot();
    if (format == SheetFormat::Xls && snapshot.RowCount() > MaxExportRows) {
        platform::ShowWarningYes(XlsRefusalText(snapshot.RowCount()));
        return;
    }
    if (format == SheetFormat::Xlsx && snapshot.RowCount() > MaxXlsxRows) {
        platform::ShowWarningYes(
            QStringLiteral("The log holds %1 rows; an XLSX file holds at most 1,048,575, so "
                           "nothing was written.\nChoose \"CSV (*.csv)\" in the save dialog: it "
                           "takes any number of rows.")
                .arg(QLocale(QLocale::English).toString(snapshot.RowCount())));
        return;
    }
    ExportSnapshot(parent, snapshot, VisibleColumns(model, titles), path, format);
}

} // namespace browser
