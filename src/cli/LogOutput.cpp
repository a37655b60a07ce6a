/*
 * Writes the log out for the export and report commands. CSV goes in one pass straight from the
 * store's table, with progress counted against an estimate of the table's size. Xls and xlsx first
 * take a snapshot of the log, refuse it when it has more rows than the sheet holds, and export it
 * with the columns its rows name. The report paints the snapshot's rows into a PDF through
 * WritePdf, which leaves a file at the path only once painting and the commit succeed. Failures
 * end as one message in *error and a false result.
 */
#include "cli/LogOutput.h"

#include "cli/LogInfo.h"
#include "cli/ProgressLine.h"
#include "records/ExportKinds.h"
#include "records/GridExport.h"
#include "records/LogColumns.h"
#include "records/LogExport.h"
#include "records/LogRows.h"
#include "records/ReadingsReport.h"
#include "records/SheetExport.h"
#include "store/ADOConnection.h"
#include "store/DataModdulADO.h"
#include "store/Statement.h"
#include "widgets/Fonts.h"

#include <QFile>
#include <QLocale>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <unistd.h>

namespace cli {

namespace {

// The log's rows as they stand now, through the records window's own snapshot.
std::optional<TLogSnapshot> Snapshot(QString* error) {
    // The store stays open while the snapshot is taken; when it cannot be opened, *error keeps
    // what OpenStore put there.
    const std::unique_ptr<TDataModdulADO> store = OpenStore(error);
    if (!store) return std::nullopt;
    QString why;
    std::optional<TLogSnapshot> snapshot = records::TakeReadingsSnapshot(nullptr, &why);
    if (!snapshot)
        *error =
            QStringLiteral("cannot read the log %1: %2").arg(TDataModdulADO::DatabasePath(), why);
    return snapshot;
}

// About how many rows the log holds, from the ends of its table (no walk through it): what the
// progress line counts towards. -1 when it cannot tell.
qint64 RowsAbout(TADOConnection& connection) {
    // The count is max(rowid) - min(rowid) + 1, so rowids 5 to 104 give 100; deleted rows in
    // between count too, so it can run high. An empty table gives 0 and a failure to connect or
    // query gives -1; the progress line shows a total only above 0.
    try {
        connection.SetConnected(true);
        return TStatement::QueryNumber(
            connection.Handle(),
            QStringLiteral("select ifnull(max(rowid) - min(rowid) + 1, 0) from Drenavo"));
    } catch (const std::exception&) {
        return -1;
    }
}

bool WholeLogAsCsv(TDataModdulADO& store, const LogOptions& options, QString* error) {
    TADOConnection& connection = *store.ADOConnection1;
    // CSV on the terminal itself would tear the line apart, and say as much as it would.
    const bool show =
        ShowsProgress(options.quiet) && !(ToStandardOutput(options) && ::isatty(STDOUT_FILENO));
    ProgressLine line(show, RowsAbout(connection));
    // The CSV path has no count beforehand, so Finish shows the last figure the export reported.
    qint64 written = 0;
    const records::ExportProgress progress = [&](int done) {
        written = done;
        line.Update(done);
    };
    try {
        if (ToStandardOutput(options)) {
            QFile out;
            if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                *error =
                    QStringLiteral("cannot write to standard output: %1").arg(out.errorString());
                return false;
            }
            // Whatever the C stream already holds goes out first, ahead of the CSV written through
            // the QFile.
            std::fflush(stdout);
            records::ExportWholeLogAsCsv(connection, out, QStringLiteral("standard output"),
                                         QLocale::system(), progress);
        } else {
            records::ExportWholeLogAsCsv(connection, options.output, QLocale::system(), progress);
        }
    } catch (const std::exception& failure) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(options.output, QString::fromUtf8(failure.what()));
        // The message names options.output, which reads "-" for standard output; the unfinished
        // progress line is cleared when it goes.
        return false;
    }
    line.Finish(written);
    return true;
}

} // namespace

bool WritePdf(const QString& path, const QString& title,
              const std::function<int(QPdfWriter&)>& paint, QString* error) {
    // The writer would open the file itself only when the first page begins, and then say no
    // more than that painting failed; opened here, the file tells why it cannot be made.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        // The writer lives only in this block, so it is gone before the file is committed.
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("drenavo-cli"));
        if (!title.isEmpty()) pdf.setTitle(title);
        // A paint that gives 0 pages or fewer counts as a failure; returning before the commit
        // lets QSaveFile discard what was written, so the path keeps what it held.
        if (paint(pdf) <= 0) {
            *error = QStringLiteral("cannot write %1: nothing could be painted on it").arg(path);
            return false;
        }
    }
    // The PDF reaches the path only here; a failed commit is reported with the file's own reason.
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool WriteExport(const LogOptions& options, QString* error) {
    if (options.format == QLatin1String("csv")) {
        // CSV takes any number of rows: no count first, one pass over the log.
        const std::unique_ptr<TDataModdulADO> store = OpenStore(error);
        return store && WholeLogAsCsv(*store, options, error);
    }
    const std::optional<TLogSnapshot> snapshot = Snapshot(error);
    if (!snapshot) return false;
    const int count = snapshot->RowCount();
    // Xls is checked first: past its limit, the message also offers xlsx only while the count is
    // still within the XLSX limit.
    if (options.format == QLatin1String("xls") && count > records::MaxExportRows) {
        *error = QStringLiteral("the log holds %1 rows, more than an .xls sheet holds (%2); use "
                                "%3")
                     .arg(count)
                     .arg(records::MaxExportRows)
                     .arg(count > records::MaxXlsxRows ? QStringLiteral("--format csv")
                                                       : QStringLiteral("--format csv or xlsx"));
        return false;
    }
    if (options.format == QLatin1String("xlsx") && count > records::MaxXlsxRows) {
        *error = QStringLiteral("the log holds %1 rows, more than an XLSX sheet holds (%2); use "
                                "--format csv")
                     .arg(count)
                     .arg(records::MaxXlsxRows);
        return false;
    }
    try {
        QStringList tableColumns;
        {
            // A connection of its own, held only while the column names are read and released
            // before the export starts.
            const auto connection = records::OwnConnection();
            tableColumns = records::SnapshotRows(*snapshot, *connection).Columns();
        }
        const records::SheetFormat format = options.format == QLatin1String("xls")
                                                ? records::SheetFormat::Xls
                                                : records::SheetFormat::Xlsx;
        ProgressLine line(ShowsProgress(options.quiet), count);
        records::ExportLog(*snapshot, records::DesignedExportColumns(tableColumns), options.output,
                           format, QLocale::system(), [&](int done) { line.Update(done); });
        line.Finish(count);
    } catch (const std::exception& failure) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(options.output, QString::fromUtf8(failure.what()));
        return false;
    }
    return true;
}

bool WriteReport(const LogOptions& options, QString* error) {
    const std::optional<TLogSnapshot> snapshot = Snapshot(error);
    if (!snapshot) return false;
    try {
        const auto connection = records::OwnConnection();
        const records::SnapshotRows rows(*snapshot, *connection, 4096);
        // The faces the window's print uses, so that both give the same pages.
        RegisterFontSubstitutions();
        const records::BandedReport report = MakeReadingsReport();
        // Counted in rows, as the exports are: the pages painted carry their share of them.
        const qint64 count = rows.RowCount();
        // At least one page, so the division below never divides by zero: 10,000 rows over 4 pages
        // show 2,500 after the first page painted and 10,000 after the last.
        const int pages = std::max(1, report.PageCount(int(count)));
        ProgressLine line(ShowsProgress(options.quiet), count);
        const bool written = WritePdf(
            options.output, ReadingsReportTitle(rows),
            [&](QPdfWriter& pdf) {
                // Pages 0 to INT_MAX: the whole report.
                return report.Render(pdf, rows, 0, INT_MAX,
                                     [&](int painted) { line.Update(count * painted / pages); });
            },
            error);
        // Finish only on success; otherwise the line is cleared when it goes, before the caller
        // prints the error.
        if (written) line.Finish(count);
        return written;
    } catch (const std::exception& failure) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(options.output, QString::fromUtf8(failure.what()));
        return false;
    }
    return true;
}

} // namespace cli
