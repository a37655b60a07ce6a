#include "GridSearch.h"

#include "ADOConnection.h"
#include "BackgroundJob.h"
#include "BusyWindow.h"
#include "Exception.h"
#include "JobProgress.h"
#include "LogRows.h"
#include "ReadingsModel.h"
#include "RowNumberDelegate.h"

#include <QWidget>

namespace browser {

namespace {
// Cells looked at between two looks at the Cancel button and the progress.
constexpr int kCellsPerStep = 4096;
} // namespace

Searcher SnapshotSearcher(QWidget* window, const TReadingsModel& model,
                          const TRowNumberDelegate& numbers) {
    return [window, &model, &numbers](const FindRequest& request, int rowCount,
                                      const QList<int>& columns, CellPos from) -> CellPos {
        if (rowCount <= 0 || request.text.isEmpty()) return {};
        // What the worker needs of the grid, taken here: it must not touch the model.
        const TLogSnapshot snapshot = model.Snapshot();
        const int columnCount = model.columnCount();
        QList<int> fields(columnCount);
        QList<records::ShownTexts::Kind> kinds(columnCount);
        QList<bool> numbered(columnCount);
        const records::ShownTexts& shown = model.Shown();
        for (int column = 0; column < columnCount; ++column) {
            fields[column] = model.FieldOf(column);
            kinds[column] = records::ShownTexts::KindOf(model.Columns().value(column).fieldName);
            numbered[column] = !numbers.NumberText(model.index(0, column)).isNull();
        }
        rowCount = qMin(rowCount, snapshot.RowCount());

        CellPos found;
        records::BackgroundJob job([&](records::JobProgress& progress) {
            const auto connection = records::OwnConnection();
            const records::SnapshotRows rows(snapshot, *connection, 4096);
            const qint64 width = qMax<qsizetype>(1, columns.size());
            progress.SetTotal(qint64(rowCount) * width);
            qint64 looked = 0;
            const CellText text = [&](int row, int column) {
                if (++looked % kCellsPerStep == 0) {
                    progress.SetDone(looked);
                    progress.Check();
                }
                if (column < 0 || column >= columnCount) return QString();
                if (numbered[column]) return QString::number(row);
                return shown.Of(kinds[column], rows.Value(row, fields[column])).toString();
            };
            found = FindNext(request, rowCount, columns, from, text);
        });
        {
            const BusyWindow busy(window);
            RunWithProgress(window, QStringLiteral("Finding \"%1\"").arg(request.text), job);
        }
        if (job.WasCancelled()) return {};
        if (!job.Succeeded()) throw Exception(job.Error());
        return found;
    };
}

} // namespace browser
