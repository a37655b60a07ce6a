#include "browser/GridSearch.h"

#include "browser/BusyWindow.h"
#include "browser/JobProgress.h"
#include "browser/ReadingsModel.h"
#include "browser/RowNumberDelegate.h"
#include "platform/Exception.h"
#include "records/BackgroundJob.h"
#include "records/LogCursor.h"
#include "records/LogRows.h"
#include "store/ADOConnection.h"

#include <QLocale>
#include <QWidget>

namespace browser {

namespace {
// Rows looked at between two looks at the Cancel button and the progress.
constexpr int kRowsPerStep = 4096;

// The searched columns of a row in their shown order, from `begin` to `end` (positions in
// `searched`): the first match, or -1.
int MatchInRow(const FindRequest& request, records::LogCursor& rows, int row,
               const QList<int>& searched, qsizetype begin, qsizetype end, const QList<int>& fields,
               const QList<records::ShownTexts::Kind>& kinds, const QList<bool>& numbered,
               const records::ShownTexts& shown) {
    for (qsizetype i = begin; i < end; ++i) {
        const int column = searched[i];
        QString text;
        if (numbered[column]) {
            text = QString::number(row);
        } else {
            // The value as the grid shows it: a text in the user's locale, a number as it reads.
            const records::StoredCell cell = rows.Cell(fields[column]);
            switch (cell.kind) {
            case records::CellKind::Integer:
                text = QString::number(cell.integer);
                break;
            case records::CellKind::Real:
                text = QString::number(cell.real, 'g', QLocale::FloatingPointShortest);
                break;
            case records::CellKind::Text:
                text = QString::fromUtf8(cell.text.data(), qsizetype(cell.text.size()));
                if (kinds[column] == records::ShownTexts::Kind::Reading)
                    text = shown.Reading(text);
                else if (kinds[column] == records::ShownTexts::Kind::Date)
                    text = shown.Date(text);
                break;
            default:
                break;
            }
        }
        if (CellMatches(text, request)) return column;
    }
    return -1;
}

} // namespace

CellPos FindInLog(const FindRequest& request, const TLogSnapshot& snapshot, int rowCount,
                  const QList<int>& columns, CellPos from, const QList<int>& fields,
                  const QList<records::ShownTexts::Kind>& kinds, const QList<bool>& numbered,
                  const records::ShownTexts& shown, TADOConnection& connection,
                  records::JobProgress& progress) {
    QList<int> searched;
    for (int column : columns)
        if (request.column < 0 || column == request.column) searched << column;
    rowCount = qMin(rowCount, snapshot.RowCount());
    if (request.text.isEmpty() || rowCount <= 0 || searched.isEmpty()) return {};
    // Where in the row the search starts: after the current cell's place among the searched
    // columns (from a column not searched, at the next searched one).
    int startRow = 0;
    qsizetype after = 0; // searched positions of the start row looked at last, on the way round
    if (from.row >= 0 && from.row < rowCount) {
        startRow = from.row;
        const qsizetype shownAt = columns.indexOf(from.column);
        after = 0;
        for (qsizetype i = 0; i < searched.size(); ++i)
            if (columns.indexOf(searched[i]) <= shownAt) after = i + 1;
    }
    // The rows in two runs, each in one read transaction: from the start row to the end, then
    // from the top round to the start row.
    progress.SetTotal(rowCount);
    qint64 looked = 0;
    const auto run = [&](int first, int last, bool wrapped) -> CellPos {
        records::LogCursor rows(snapshot, connection, first, last - first + 1);
        for (int row = first; row <= last && rows.Next(); ++row) {
            if (++looked % kRowsPerStep == 0) {
                progress.SetDone(looked);
                progress.Check();
            }
            qsizetype begin = 0, stop = searched.size();
            if (row == startRow && !wrapped) begin = after;
            if (row == startRow && wrapped) stop = after;
            const int column = MatchInRow(request, rows, row, searched, begin, stop, fields, kinds,
                                          numbered, shown);
            if (column >= 0) return {row, column};
        }
        return {};
    };
    if (const CellPos found = run(startRow, rowCount - 1, false); found.IsValid()) return found;
    return run(0, startRow, true);
}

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
            found = FindInLog(request, snapshot, rowCount, columns, from, fields, kinds, numbered,
                              shown, *connection, progress);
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
